// The results panel Vys_list as the operator sees it: its table, its buttons in the main
// window's button array, touching a row and the buttons' actions.
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/buttonarray.h"
#include "core/resultwindows.h"
#include "store/database.h"
#include "store/recordsets.h"
#include "results/resultsbrowser.h"
#include "results/resultspanel.h"
#include "support/scripteddialogs.h"
#include "support/scriptedoperators.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

struct NoWindows : ResultWindows {
    QStringList shown;
    int showResultWindow(const ResultView &) override { return 1; }
    void showStoredResult(const ResultRecord &r, const ReleasedVerdict &) override { shown << r.nazevKitu; }
};

struct NoSelection : PrintSelectionDialog {
    int runs = 0;
    void run(const QStringList &, const QDate &,
             const std::function<void(const PrintSelectionCommand &)> &) override { ++runs; }
};

}  // namespace

TEST(ResultsPanel, ListsTodayTouchesRowsAndRunsItsButtons)
{
    TempFolder folder;
    Station station;
    station.programFolder = folder.path();
    fillMethodTable(station.methodNames);
    ScriptedDialogs dialogs;
    test::AnsweringOperatorWindows reasons;
    station.operatorWindows = &reasons;
    prepareDatabases(station, dialogs);
    RecordSets sets;
    ASSERT_TRUE(bindRecordSets(station, dialogs, sets));
    const QDate today = QDate::currentDate();
    const char *kits[] = {"MAA Rotop", "DTPA", "Nanocoll – žlutý štítek", "HMPAO Ceretec"};
    const char *who[] = {"Nováková", "Dvořák", "Šťastná", "Nováková"};
    for (int i = 0; i < 4; ++i) {
        ResultRecord r;
        r.datumMereni = QDateTime(today, QTime(8 + i, 15, 30));
        r.nazevKitu = QString::fromUtf8(kits[i]);
        r.uzivatelM = QString::fromUtf8(who[i]);
        r.metoda = i + 1;
        r.nuklid = "Tc-99m";
        ASSERT_TRUE(sets.results.append(r));
    }
    NoWindows windows;
    NoSelection selection;
    ResultsBrowser browser(station, sets, dialogs, windows, selection);
    browser.setPrinterCheck([] { return false; });
    ButtonArray buttons;
    QWidget main;
    main.resize(800, 600);
    ResultsPanel panel(browser, buttons, &main);
    main.show();

    // Buttons 20 to 23 in the main window's array, named and described for assistive tools.
    const std::pair<int, const char *> captions[] = {{20, "Info"}, {21, "Výběr"}, {22, "Zruš"}, {23, "Tisk"}};
    for (const auto &[index, caption] : captions) {
        QAbstractButton *b = buttons.button(index);
        ASSERT_TRUE(b) << index;
        EXPECT_EQ(b->text(), QString::fromUtf8(caption));
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(caption));
    }
    EXPECT_EQ(buttons.button(20)->toolTip(), "Výběr záznamu z databáze výsledků");
    EXPECT_EQ(buttons.button(22)->toolTip(), "Vymazání záznamu z databáze");

    panel.showResults();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.pos(), QPoint(8, 64));
    QTableView *grid = panel.grid();
    EXPECT_EQ(grid->objectName(), "Grid_v");
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_TRUE(grid->isColumnHidden(ColId));
    EXPECT_TRUE(grid->isColumnHidden(ColNuklid));
    EXPECT_FALSE(grid->isColumnHidden(ColKit));
    EXPECT_EQ(grid->columnWidth(ColKit), 206);
    EXPECT_EQ(grid->columnWidth(ColMetoda), 40);
    EXPECT_EQ(grid->currentIndex().row(), 0);

    // A touch on the third row makes its result current; Info shows it.
    QTest::qWait(20);
    const QRect cell = grid->visualRect(grid->model()->index(2, ColKit));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(station.currentResult);
    EXPECT_EQ(station.currentResult->nazevKitu, QString::fromUtf8(kits[2]));
    buttons.connect(&buttons, &ButtonArray::clicked, &panel, [&](int index) {
        switch (index) {
        case 20: panel.info(); break;
        case 21: panel.selection(); break;
        case 22: panel.remove(); break;
        case 23: panel.print(); break;
        }
    });
    ASSERT_TRUE(buttons.press(20));
    EXPECT_EQ(windows.shown, QStringList({QString::fromUtf8(kits[2])}));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    ASSERT_TRUE(buttons.press(21));
    EXPECT_EQ(selection.runs, 1);

    if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty())
        panel.grab().save(QString::fromLocal8Bit(dir) + "/vys_list.png");

    dialogs.expect("question", "Chcete zrušit záznam");
    dialogs.expect("box", "Sestava je uložena do souboru");
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(buttons.press(22));
    EXPECT_EQ(sets.results.count(), 3);
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(grid->currentIndex().row(), 0);  // a fresh list starts on its first row

    ASSERT_TRUE(buttons.press(23));
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_TRUE(dialogs.shown.back().text.contains("REPORTS"));
}
