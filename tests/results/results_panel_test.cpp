// The results panel Vys_list as the operator sees it: its table, its buttons in the main
// window's button array, touching a row and the buttons' actions.
#include <QHeaderView>
#include <QScrollBar>
#include <QScroller>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// Stands in for result windows: showResultWindow shows nothing and returns 1, while
// showStoredResult records the kit name of each stored result it is asked to show, so the test can
// check which row Info opened.
struct NoWindows : ResultWindows {
    QStringList shown;
    int showResultWindow(const ResultView &) override { return 1; }
    void showStoredResult(const ResultRecord &r, const ReleasedVerdict &) override { shown << r.nazevKitu; }
};

// Counts each run and never calls the callback it is given, so pressing the selection button runs
// no print selection command.
struct NoSelection : PrintSelectionDialog {
    int runs = 0;
    void run(const QStringList &, const QDate &,
             const std::function<void(const PrintSelectionCommand &)> &) override { ++runs; }
};

// The panel in an 800x600 window over a results file holding the given rows of today.
struct PanelRig {
    TempFolder folder;
    Station station;
    ScriptedDialogs dialogs;
    test::AnsweringOperatorWindows reasons;
    RecordSets sets;
    NoWindows windows;
    NoSelection selection;
    std::unique_ptr<ResultsBrowser> browser;
    ButtonArray buttons;
    // Members are destroyed in reverse order, so panel, which has main as its Qt parent, is
    // deleted before main; the unique_ptr deletion detaches it from main first, and main then does
    // not delete it a second time.
    QWidget main;
    std::unique_ptr<ResultsPanel> panel;

    // Returns false if the record sets cannot be bound or a row cannot be appended. The station's
    // folder, method names and operator windows are set before prepareDatabases, which receives
    // that station.
    bool open(const std::vector<std::pair<QString, QString>> &kitsAndOperators)
    {
        station.programFolder = folder.path();
        fillMethodTable(station.methodNames);
        station.operatorWindows = &reasons;
        prepareDatabases(station, dialogs);
        if (!bindRecordSets(station, dialogs, sets))
            return false;
        const QDate today = QDate::currentDate();
        int i = 0;
        for (const auto &[kit, who] : kitsAndOperators) {
            ResultRecord r;
            // Row i is timed at 8:00:30 plus i minutes on today's date. For example, i = 79 gives
            // hour 8 + 1 and minute 19, so 9:19:30. The hour stays valid only while i is below
            // 960.
            r.datumMereni = QDateTime(today, QTime(8 + i / 60, i % 60, 30));
            r.nazevKitu = kit;
            r.uzivatelM = who;
            // Methods cycle through 1 to 14: i = 13 gives 14 and i = 14 gives 1 again.
            r.metoda = i % 14 + 1;
            r.nuklid = "Tc-99m";
            if (!sets.results.append(r))
                return false;
            ++i;
        }
        browser = std::make_unique<ResultsBrowser>(station, sets, dialogs, windows, selection);
        // The browser's printer check always reports false for these tests.
        browser->setPrinterCheck([] { return false; });
        main.resize(800, 600);
        panel = std::make_unique<ResultsPanel>(*browser, buttons, &main);
        main.show();
        return true;
    }
};

}  // namespace

TEST(ResultsPanel, ListsTodayTouchesRowsAndRunsItsButtons)
{
    const char *kits[] = {"MAA Rotop", "DTPA", "Nanocoll – žlutý štítek", "HMPAO Ceretec"};
    const char *who[] = {"Nováková", "Dvořák", "Šťastná", "Nováková"};
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 0; i < 4; ++i)
        rows.emplace_back(QString::fromUtf8(kits[i]), QString::fromUtf8(who[i]));
    PanelRig rig;
    ASSERT_TRUE(rig.open(rows));
    Station &station = rig.station;
    ScriptedDialogs &dialogs = rig.dialogs;
    RecordSets &sets = rig.sets;
    NoWindows &windows = rig.windows;
    NoSelection &selection = rig.selection;
    ButtonArray &buttons = rig.buttons;
    ResultsPanel &panel = *rig.panel;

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
    // The position is relative to main, the panel's parent.
    EXPECT_EQ(panel.pos(), QPoint(8, 64));
    QTableView *grid = panel.grid();
    EXPECT_EQ(grid->objectName(), "Grid_v");
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_TRUE(grid->isColumnHidden(ColId));
    EXPECT_TRUE(grid->isColumnHidden(ColNuklid));
    EXPECT_FALSE(grid->isColumnHidden(ColKit));
    EXPECT_EQ(grid->columnWidth(ColKit), 206);
    EXPECT_EQ(grid->columnWidth(ColMetoda), 40);
    // A freshly shown list starts on its first row.
    EXPECT_EQ(grid->currentIndex().row(), 0);

    // A touch on the third row makes its result current; Info shows it.
    QTest::qWait(20);
    const QRect cell = grid->visualRect(grid->model()->index(2, ColKit));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(station.currentResult);
    EXPECT_EQ(station.currentResult->nazevKitu, QString::fromUtf8(kits[2]));
    // The test wires the array's clicked index to the panel's actions itself, after the touch, so
    // the touch on the row is checked without any button action.
    buttons.connect(&buttons, &ButtonArray::clicked, &panel, [&](int index) {
        switch (index) {
        case 20: panel.info(); break;
        case 21: panel.selection(); break;
        case 22: panel.remove(); break;
        case 23: panel.print(); break;
        }
    });
    ASSERT_TRUE(buttons.press(20));
    // Exactly one result was shown, and it is the one touched on the third row, not the first row
    // that was current at the start.
    EXPECT_EQ(windows.shown, QStringList({QString::fromUtf8(kits[2])}));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    ASSERT_TRUE(buttons.press(21));
    EXPECT_EQ(selection.runs, 1);

    if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty())
        panel.grab().save(QString::fromLocal8Bit(dir) + "/vys_list.png");

    // The scripted dialogs expect a question and then a box. The answer 1 is given to the
    // question, so the current record is deleted and the row count drops from 4 to 3.
    dialogs.expect("question", "Chcete zrušit záznam");
    dialogs.expect("box", "Sestava je uložena do souboru");
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(buttons.press(22));
    EXPECT_EQ(sets.results.count(), 3);
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(grid->currentIndex().row(), 0);  // a fresh list starts on its first row

    ASSERT_TRUE(buttons.press(23));
    ASSERT_FALSE(dialogs.shown.isEmpty());
    // With the printer check returning false, the last dialog shown by Print must mention the
    // REPORTS text.
    EXPECT_TRUE(dialogs.shown.back().text.contains("REPORTS"));
}

// A finger swiped up over a long list scrolls it (the station has no mouse wheel and a thin
// scroll bar); a touch without a swipe still chooses a row.
TEST(ResultsPanel, AFingerSwipeScrollsALongList)
{
    // Eighty rows are far more than the viewport can show, so the list has room to scroll.
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 0; i < 80; ++i)
        rows.emplace_back(QStringLiteral("Kit %1").arg(i + 1), QString::fromUtf8("Nováková"));
    PanelRig rig;
    ASSERT_TRUE(rig.open(rows));
    rig.panel->showResults();
    QTableView *grid = rig.panel->grid();
    ASSERT_EQ(grid->model()->rowCount(), 80);
    QTest::qWait(20);
    QWidget *surface = grid->viewport();
    ASSERT_EQ(grid->verticalScrollBar()->value(), 0);
    const int x = surface->width() / 2;
    // The drag starts 20 px above the viewport's bottom and moves up 25 px every 15 ms over 12
    // steps, 300 px in all. This is paced like a finger swipe so the scroller registers the
    // gesture.
    QPoint at(x, surface->height() - 20);
    QTest::mousePress(surface, Qt::LeftButton, {}, at);
    for (int step = 0; step < 12; ++step) {
        QTest::qWait(15);
        at.ry() -= 25;
        QTest::mouseMove(surface, at);
    }
    QTest::qWait(15);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
    // The scroller may move the list after the release, so the check waits up to 3000 ms for the
    // bar to leave 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->verticalScrollBar()->value() > 0; }, 3000))
        << "the list did not follow the finger";
    // Once the list has come to rest, a plain touch chooses the row under the finger.
    QTest::qWaitFor([&] { return QScroller::scroller(surface)->state() == QScroller::Inactive; }, 5000);
    // The row at y = 10 is read after scrolling has stopped, so it is the row the plain touch will
    // land on.
    const QModelIndex under = grid->indexAt(QPoint(x, 10));
    ASSERT_TRUE(under.isValid());
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(x, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->currentIndex().row() == under.row(); }, 2000))
        << grid->currentIndex().row() << " instead of " << under.row();
    // A row above 0 shows both that the list stayed scrolled and that the touch chose a row
    // scrolled into view.
    EXPECT_GT(under.row(), 0);
}
