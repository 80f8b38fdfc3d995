// The station as the operator uses it: the real program on this test's screen (800 x 600, or a
// larger screen it scales itself to), the simulated MCA behind it, every control pressed by a
// touch at the centre of where it is drawn. Each window opened from the main window is walked:
// a window of its own, borderless, centred, at its size, kept on top, every field reachable.
#include <QAbstractButton>
#include <QAccessible>
#include <algorithm>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/filedialog.h"
#include "core/screenscale.h"
#include "core/station.h"
#include "store/database.h"
#include "kits/kitpanel.h"
#include "store/kitcatalogue.h"
#include "results/reportjob.h"
#include "results/resultsbrowser.h"
#include "results/resultspanel.h"
#include "measurement/questionwindow.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "shell/stationhost.h"
#include "stationharness.h"

using namespace tessaly;
using tessaly::test::StationHarness;

namespace {

const char *const kKits[] = {"KIT A1", "KIT A2", "KIT A3", "KIT B1", "KIT B2", "KIT B3"};

// The catalogue the station finds at its start; KIT B3 uses a method of four limits.
void writeKits(StationHarness &h)
{
    Station st;
    st.programFolder = h.dir.path();
    test::ScriptedDialogs quiet;
    prepareDatabases(st, quiet);
    KitCatalogue kits;
    ASSERT_TRUE(kits.open(st.kitDatabasePath));
    for (int i = 0; i < 6; ++i) {
        KitRecord k;
        k.id = i + 1;
        k.nazevKitu = QString::fromLatin1(kKits[i]);
        k.metoda = i == 5 ? 10 : i % 3 + 1;
        k.cistota = 90;
        k.nuklid = 0;
        ASSERT_TRUE(kits.insert(k));
    }
}

KitPanel &kitPanel(StationHarness &h)
{
    return *qobject_cast<KitPanel *>(h.main().panel(PanelId::Hlavni));
}

// Where assistive technology (a screen reader, a qualification script) is told that a cell of
// a table or list stands, in screen coordinates.
QRect reportedCell(QAbstractItemView *view, int row, int column)
{
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
    if (!table || !table->tableInterface())
        return {};
    QAccessibleInterface *cell = table->tableInterface()->cellAt(row, column);
    return cell ? cell->rect() : QRect();
}

QString placedOnScreen(const QWidget *w)
{
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    return w->screen()->geometry().contains(r) ? QString() : QStringLiteral("off the screen");
}

}  // namespace

// A kit-list row and a method-list entry are where they are reported: touching there chooses
// that very row, and Start measures the kit in the orange row. Where assistive technology
// listens, the reported places are the screen's own pixels (the toolkit's bridge passes them on
// unscaled).
TEST(Station, ListRowsAreWhereTheyAreReportedAndStartMeasuresTheTouchedKit)
{
    StationHarness h;
    writeKits(h);
    ASSERT_TRUE(h.start());
    if (assistiveTechnologyListens())
        EXPECT_EQ(h.program().host().devicePixelRatioF(), 1.0);
    h.chooseOperator(0);
    ASSERT_EQ(h.station().ops.operatorName, "Novak");
    KitPanel &panel = kitPanel(h);
    QTableWidget *grid = panel.grid();
    ASSERT_TRUE(h.reaches(grid));

    for (int row : {5, 0, 3, 4}) {
        SCOPED_TRACE(kKits[row]);
        const QRect reported = reportedCell(grid, row, 1);
        ASSERT_FALSE(reported.isEmpty());
        EXPECT_EQ(reported, QRect(grid->viewport()->mapToGlobal(grid->visualItemRect(grid->item(row, 1)).topLeft()),
                                  grid->visualItemRect(grid->item(row, 1)).size()));
        h.touchAt(reported.center());
        EXPECT_EQ(grid->currentRow(), row);
        EXPECT_EQ(panel.currentKit().nazevKitu, QString::fromLatin1(kKits[row]));
    }
    h.touch(h.button(3));  // Start
    EXPECT_TRUE(h.main().isPanelShown(PanelId::Mer_P));
    EXPECT_EQ(panel.currentKit().nazevKitu, "KIT B2");
    h.touch(h.button(8));  // Zavřít
    ASSERT_TRUE(h.main().isPanelShown(PanelId::Hlavni));

    // "Vyber" on KIT B3, "Výběr" back: row 1 is the orange row and the kit that Start takes.
    h.touchAt(reportedCell(grid, 5, 1).center());
    h.touch(h.button(7));
    EXPECT_EQ(panel.field(0)->text(), "KIT B3");
    h.touch(h.button(7));
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(panel.currentKit().nazevKitu, "KIT A1");

    // The method list: the entry reported as "CHROMATOGRAFIE III" is the one chosen, and the
    // choice leaves the method-number field as it was.
    h.touch(h.button(7));  // Vyber: KIT A1, method 1
    h.touch(h.button(5));  // Změň
    ASSERT_EQ(panel.mode(), KitPanel::Mode::Editing);
    QComboBox *methods = panel.methodList();
    ASSERT_TRUE(h.reaches(methods));
    h.touch(methods);
    ASSERT_TRUE(QTest::qWaitFor([&] { return methods->view()->isVisible(); }, 3000));
    QTest::qWait(300);  // the drop-down's opening effect
    const QRect entry = reportedCell(methods->view(), 3, 0);
    ASSERT_FALSE(entry.isEmpty());
    h.touchAt(entry.center());
    EXPECT_EQ(methods->currentText(), "CHROMATOGRAFIE III");
    EXPECT_EQ(panel.field(1)->text(), "1");
    EXPECT_FALSE(panel.field(3)->isHidden());  // the method's second limit is laid out
    h.touch(h.button(3));  // Zpět
    EXPECT_EQ(panel.mode(), KitPanel::Mode::Browsing);
}

// While a kit is changed the keyboard panel lies over the lower part of the panel: every field
// of a four-limit method, the method list and every button of the panel stay above it.
TEST(Station, KitEditorFieldsStayAboveTheKeyboard)
{
    StationHarness h;
    writeKits(h);
    ASSERT_TRUE(h.start());
    h.chooseOperator(0);
    KitPanel &panel = kitPanel(h);
    h.touchAt(reportedCell(panel.grid(), 5, 1).center());  // KIT B3, four limits
    h.touch(h.button(7));
    h.touch(h.button(5));  // Změň: the keyboard comes up
    ASSERT_TRUE(h.main().isPanelShown(PanelId::klav));
    StationHarness::screenshot(&h.program().host(), QStringLiteral("kit-editor-keyboard"));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(panel.field(i)->isHidden());
        EXPECT_TRUE(h.reaches(panel.field(i)));
        h.touch(panel.field(i));
        EXPECT_EQ(panel.inputField(), i);
    }
    EXPECT_TRUE(h.reaches(panel.methodList()));
    EXPECT_TRUE(h.reaches(panel.nuclideList()));
    for (int b = 3; b <= 7; ++b)
        EXPECT_TRUE(h.reaches(h.button(b))) << b;
}

// Every window the operator can open from the main window.
TEST(Station, EveryWindowOpensAsItsOwnWindowCentredAndWholeOnTheScreen)
{
    StationHarness h;
    writeKits(h);
    ASSERT_TRUE(h.start());
    StationHost &host = h.program().host();
    EXPECT_TRUE(host.isWindow());
    EXPECT_EQ(h.main().size(), QSize(800, 600));
    // On any screen the 800 x 600 layout is scaled to fill it as far as its proportions allow,
    // unless assistive technology listens: then it keeps its own pixels.
    const QScreen *screen = host.screen();
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    const double fit = std::min(pixels.width() / 800.0, pixels.height() / 600.0);
    EXPECT_NEAR(host.scale(), assistiveTechnologyListens() ? 1.0 : fit, 0.01);
    EXPECT_EQ(placedOnScreen(&h.main()).toStdString(), "");
    StationHarness::screenshot(&host, QStringLiteral("main-window"));
    EXPECT_EQ(h.splashFaults().toStdString(), "");

    auto expectWindow = [&](QWidget *w, const char *name, QSize size, const QString &shot) {
        EXPECT_EQ(w->objectName(), QString::fromLatin1(name));
        EXPECT_EQ(StationHarness::placementFaults(w, size, true).toStdString(), "") << name;
        StationHarness::screenshot(w, shot);
    };
    auto touchNamed = [&](QWidget *w, const char *child) {
        QWidget *c = w->findChild<QWidget *>(QString::fromLatin1(child));
        ASSERT_TRUE(c) << child;
        EXPECT_TRUE(h.reaches(c)) << child;
        h.touch(c);
    };

    // Nobody chosen yet: the results button gives the no-rights window.
    h.whenWindowOpens([&](QWidget *w) {
        expectWindow(w, "Form12", {473, 249}, QStringLiteral("no-rights"));
        touchNamed(w, "Command1");
    });
    h.touch(h.button(19));
    ASSERT_TRUE(h.waitWindowHandled());

    h.whenWindowOpens([&](QWidget *w) {
        expectWindow(w, "Form10", {473, 250}, QStringLiteral("operator"));
        EXPECT_TRUE(h.reaches(w->findChild<QComboBox *>()));
        touchNamed(w, "Command1");
    });
    h.touch(h.button(18));
    ASSERT_TRUE(h.waitWindowHandled());
    ASSERT_EQ(h.station().ops.currentOperator, 1);
    StationHarness::screenshot(&host, QStringLiteral("kit-list"));

    // The service panel; "Info HW" and its RS-232 dialog.
    h.touch(h.button(2));
    ASSERT_TRUE(h.main().isPanelShown(PanelId::Graf_P));
    StationHarness::screenshot(&host, QStringLiteral("service-panel"));
    QWidget *info = nullptr;
    h.whenWindowOpens([&](QWidget *w) {
        info = w;
        expectWindow(w, "Form_info", {776, 537}, QStringLiteral("info-hw"));
    });
    h.touch(h.button(17));
    ASSERT_TRUE(h.waitWindowHandled());
    ASSERT_TRUE(info);
    h.whenWindowOpens([&](QWidget *w) {
        EXPECT_EQ(w->objectName(), "frm_port");
        EXPECT_EQ(StationHarness::placementFaults(w, {}, true).toStdString(), "");
        for (QComboBox *list : w->findChildren<QComboBox *>())
            EXPECT_TRUE(h.reaches(list)) << list->objectName().toStdString();
        StationHarness::screenshot(w, QStringLiteral("rs232"));
        touchNamed(w, "cmdStorno");
    });
    touchNamed(info, "Command1_6");  // RS232
    ASSERT_TRUE(h.waitWindowHandled());
    EXPECT_TRUE(info->isVisible());
    touchNamed(info, "Command1_0");  // Ok
    EXPECT_FALSE(info->isVisible());

    // The repeated-measurement window: every field takes the touch meant for it.
    h.whenWindowOpens([&](QWidget *w) {
        expectWindow(w, "Frm_opak", {774, 536}, QStringLiteral("repeated-measurement"));
        for (const char *field : {"Text_cas", "Text_hod", "Text_min", "Text_sec", "Text_stop"}) {
            auto *f = w->findChild<QLineEdit *>(QString::fromLatin1(field));
            ASSERT_TRUE(f) << field;
            EXPECT_TRUE(h.reaches(f)) << field;
            h.touch(f);
            EXPECT_TRUE(f->hasFocus()) << field;
        }
        touchNamed(w, "Command1_0");  // Návrat
    });
    h.touch(h.button(13));
    ASSERT_TRUE(h.waitWindowHandled());

    // The results browser and its print selection window.
    h.touch(h.button(19));
    ASSERT_TRUE(h.main().isPanelShown(PanelId::Vys_list));
    StationHarness::screenshot(&host, QStringLiteral("results"));
    h.whenWindowOpens([&](QWidget *w) {
        expectWindow(w, "Form11", {666, 505}, QStringLiteral("print-selection"));
        touchNamed(w, "tlZavrit");
    });
    h.touch(h.button(21));
    ASSERT_TRUE(h.waitWindowHandled());

    // The exit question, answered "back to the program".
    h.whenWindowOpens([&](QWidget *w) {
        expectWindow(w, "Form2", {338, 186}, QStringLiteral("exit"));
        touchNamed(w, "Command1_0");
    });
    h.touch(h.button(0));
    ASSERT_TRUE(h.waitWindowHandled());
    EXPECT_TRUE(host.isVisible());
}

// The test log of TESSALY_TEST_LOG holds every window the operator was shown, the no-rights
// window too.
TEST(Station, TheNoRightsWindowIsInTheTestLog)
{
    test::TempFolder logDir;
    const QString log = logDir.file(QStringLiteral("shown.log"));
    qputenv("TESSALY_TEST_LOG", QFile::encodeName(log));
    test::HarnessOptions o;
    o.realDialogs = true;
    StationHarness h(o);
    const bool started = h.start();
    qunsetenv("TESSALY_TEST_LOG");
    ASSERT_TRUE(started);
    h.whenWindowOpens([&](QWidget *w) {
        EXPECT_EQ(w->objectName(), "Form12");
        h.touch(w->findChild<QWidget *>(QStringLiteral("Command1")));
    });
    h.touch(h.button(10));  // help, before anybody is chosen
    ASSERT_TRUE(h.waitWindowHandled());
    EXPECT_EQ(QString::fromUtf8(logDir.read(QStringLiteral("shown.log"))),
              QString::fromUtf8("message\tPozor\tNa vybranou funkci nemáte oprávnění !\n"));
}

// A purity test from the kit list to the stored result with the station's real windows: each
// window of the measurement opens as its own window, centred, on top, and is answered by a
// touch on its button.
TEST(Station, APurityTestWalksItsWindowsByTouch)
{
    test::HarnessOptions o;
    o.realDialogs = true;
    // Three background counts (the background dialog's default), then the two strip parts.
    o.simulatorScript = QStringLiteral("bg:;bg:;bg:;s1:Tc-99m=100;s2:Tc-99m=900");
    StationHarness h(o);
    writeKits(h);
    ASSERT_TRUE(h.start());
    h.chooseOperator(0);
    KitPanel &panel = kitPanel(h);
    h.touchAt(reportedCell(panel.grid(), 0, 1).center());  // KIT A1, chromatography I
    h.touch(h.button(3));
    ASSERT_TRUE(h.main().isPanelShown(PanelId::Mer_P));
    StationHarness::screenshot(&h.program().host(), QStringLiteral("measuring-panel"));

    QStringList seen;
    h.answerEveryWindow([&](QWidget *w) {
        const QString name = w->objectName();
        seen << name;
        EXPECT_EQ(StationHarness::placementFaults(w, {}, true).toStdString(), "")
            << name.toStdString();
        StationHarness::screenshot(w, QStringLiteral("measurement-%1-%2").arg(seen.size()).arg(name));
        // The acquisition window (its one button STOP) is left to run; every other window is
        // answered by its button that goes on.
        const auto buttons = w->findChildren<QAbstractButton *>();
        const bool counting = std::any_of(buttons.cbegin(), buttons.cend(), [](QAbstractButton *b) {
            return b->isVisible() && b->text() == QStringLiteral("STOP");
        });
        if (!counting)
            EXPECT_TRUE(h.touchButton(w, {"START", "Start", "Ok", "OK"})) << name.toStdString();
    });
    h.touch(h.button(9));
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.station().currentResult.has_value(); }, 60000));
    h.stopAnswering();
    EXPECT_TRUE(seen.contains("Form8")) << seen.join(", ").toStdString();
    EXPECT_TRUE(seen.contains("Form9")) << seen.join(", ").toStdString();
    EXPECT_TRUE(seen.contains("Form7")) << seen.join(", ").toStdString();
    ASSERT_TRUE(h.station().currentResult.has_value());
    EXPECT_EQ(h.station().currentResult->nazevKitu.trimmed(), "KIT A1");
    EXPECT_EQ(h.station().currentResult->uzivatelM, "Novak");
    // The lower part counted 100/s and the upper 900/s, background taken off: 90 % pure.
    EXPECT_NEAR(h.station().currentResult->spod1, 100.0, 20.0);
    EXPECT_NEAR(h.station().currentResult->horn1, 900.0, 60.0);

    // The stored result shown again from the results list.
    h.touch(h.button(19));
    h.whenWindowOpens([&](QWidget *w) {
        EXPECT_EQ(StationHarness::placementFaults(w, {}, true).toStdString(), "");
        StationHarness::screenshot(w, QStringLiteral("stored-result"));
        EXPECT_TRUE(h.touchButton(w, {"Ok", "OK", QString::fromUtf8("Zavřít")}));
    });
    h.touch(h.button(20));
    ASSERT_TRUE(h.waitWindowHandled());
    // Deleting it asks first; "Ne" keeps it.
    h.whenWindowOpens([&](QWidget *w) {
        EXPECT_EQ(StationHarness::placementFaults(w, {}, true).toStdString(), "");
        StationHarness::screenshot(w, QStringLiteral("delete-result"));
        EXPECT_TRUE(h.touchButton(w, {"Ne"}));
    });
    h.touch(h.button(22));
    ASSERT_TRUE(h.waitWindowHandled());
    EXPECT_TRUE(h.station().currentResult.has_value());

    // The save window of the repeated-measurement window: the toolkit's file dialog, in Czech
    // where its texts are installed, whole and centred on the screen, on top.
    installCzechToolkitTexts(*qApp);
    h.touch(h.button(2));
    h.whenWindowOpens([&](QWidget *opak) {
        h.whenWindowOpens([&](QWidget *w) {
            EXPECT_EQ(w->objectName(), "CommonDialog");
            EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            const QRect screen = w->screen()->availableGeometry();
            EXPECT_TRUE(screen.contains(w->frameGeometry()));
            EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 2);
            QTest::qWait(200);
            StationHarness::screenshot(w, QStringLiteral("save-series"));
            EXPECT_TRUE(h.touchButton(w, {QString::fromUtf8("Zrušit"), "Cancel"}));
        });
        h.touch(opak->findChild<QWidget *>(QStringLiteral("Command1_3")));  // Uložení dat
        h.touch(opak->findChild<QWidget *>(QStringLiteral("Command1_0")));  // Návrat
    });
    h.touch(h.button(13));
    ASSERT_TRUE(h.waitWindowHandled());

    // The automatic calibration with its question and its result message.
    QStringList calibrationWindows;
    h.touch(h.button(2));
    h.answerEveryWindow([&](QWidget *w) {
        calibrationWindows << w->windowTitle();
        if (!w->isVisible())
            return;  // a progress message already replaced by the next step
        EXPECT_EQ(StationHarness::placementFaults(w, {}, true).toStdString(), "");
        StationHarness::screenshot(w, QStringLiteral("calibration-%1").arg(calibrationWindows.size()));
        if (w->windowTitle() == QString::fromUtf8("Výsledek KALIBRACE")) {
            // It opens where the status window was: a touch that lands at once, meant for the
            // status window's Ok, leaves the result open until it has been seen.
            for (QWidget *other : QApplication::topLevelWidgets())
                EXPECT_FALSE(other != w && other->isVisible()
                             && other->windowTitle() == QStringLiteral("Informace"))
                    << "the status window gave way to the result";
            // (Judged only when the touch surely landed within the pause: on a machine this slow
            // the window may have been open longer than that before the test's touch.)
            QPointer<QWidget> result = w;
            auto *question = qobject_cast<QuestionWindow *>(w);
            ASSERT_TRUE(question);
            const bool heldBefore = question->pressesHeld();
            EXPECT_TRUE(h.touchButton(w, {"Ok"}));
            if (heldBefore && result && question->pressesHeld())
                EXPECT_TRUE(result->isVisible()) << "a touch meant for the window before closed the result";
            if (!result || !result->isVisible())
                return;  // the touch came after the pause and answered the result
            QTest::qWait(700);
        }
        EXPECT_TRUE(h.touchButton(w, {"START", "Ok", "OK"})) << w->windowTitle().toStdString();
    });
    h.touch(h.button(14));
    h.stopAnswering();
    EXPECT_EQ(calibrationWindows.value(0), "kalibrace MCA");
    EXPECT_TRUE(calibrationWindows.contains(QString::fromUtf8("Výsledek KALIBRACE")))
        << calibrationWindows.join(", ").toStdString();

    // The operator manual.
    QFile::copy(QStringLiteral(TESSALY_SOURCE_DIR "/data/MANUAL.html"), h.dir.file("MANUAL.html"));
    h.whenWindowOpens([&](QWidget *w) {
        EXPECT_EQ(w->objectName(), "Napoveda");
        EXPECT_EQ(StationHarness::placementFaults(w, {}, false).toStdString(), "");
        StationHarness::screenshot(w, QStringLiteral("help"));
        h.touch(w->findChild<QWidget *>(QStringLiteral("tlaZavrit")));
    });
    h.touch(h.button(10));
    ASSERT_TRUE(h.waitWindowHandled());
}

// One verdict through the whole station: a background above an empty part cannot be evaluated;
// after "Opakovat měření" and "Zpět" in the background window (the background kept) the same
// parts still cannot be, and the window shows the value with its uncertainty and the reason.
TEST(Station, ZpetKeepsTheBackgroundWithItsCountsAndTheVerdictStaysNelze)
{
    test::HarnessOptions o;
    o.realDialogs = true;
    o.simulatorScript = QStringLiteral("bg:Tc-99m=500;bg:Tc-99m=500;bg:Tc-99m=500;s1:;"
                                       "s2:Tc-99m=1250;s3:;s4:Tc-99m=1250");
    StationHarness h(o);
    writeKits(h);
    ASSERT_TRUE(h.start());
    h.chooseOperator(0);
    KitPanel &panel = kitPanel(h);
    h.touchAt(reportedCell(panel.grid(), 0, 1).center());  // KIT A1, chromatography I
    h.touch(h.button(3));
    ASSERT_TRUE(h.main().isPanelShown(PanelId::Mer_P));

    int backgroundWindows = 0;
    struct Shown { QString verdict, value, note; };
    QVector<Shown> results;
    const auto label = [](QWidget *w, const char *name) {
        auto *l = w->findChild<QLabel *>(QLatin1String(name));
        return l && l->isVisible() ? l->text() : QString();
    };
    h.answerEveryWindow([&](QWidget *w) {
        const QString name = w->objectName();
        if (name == QLatin1String("Form8")) {
            // The first pass measures the background; the second keeps it.
            EXPECT_TRUE(h.touchButton(w, {++backgroundWindows == 1 ? "Start" : QString::fromUtf8("Zpět")}));
            return;
        }
        if (name == QLatin1String("Vysl")) {
            results.append({label(w, "verdict"), label(w, "value_result1"), label(w, "note")});
            StationHarness::screenshot(w, QStringLiteral("nelze-pass-%1").arg(results.size()));
            EXPECT_TRUE(h.touchButton(w, {results.size() == 1 ? QString::fromUtf8("Opakovat měření") : "Ok"}));
            return;
        }
        const auto buttons = w->findChildren<QAbstractButton *>();
        const bool counting = std::any_of(buttons.cbegin(), buttons.cend(), [](QAbstractButton *b) {
            return b->isVisible() && b->text() == QStringLiteral("STOP");
        });
        if (!counting) {
            EXPECT_TRUE(h.touchButton(w, {"START", "Start", "Ok", "OK"})) << name.toStdString();
        }
    });
    h.touch(h.button(9));
    EXPECT_TRUE(QTest::qWaitFor([&] { return results.size() == 2 && !h.station().link.linkBusy(); }, 90000));
    h.stopAnswering();
    EXPECT_EQ(backgroundWindows, 2);
    ASSERT_EQ(results.size(), 2);
    for (const Shown &r : results) {
        EXPECT_EQ(r.verdict, QString::fromUtf8("Vzorek NELZE VYHODNOTIT !"));
        EXPECT_TRUE(r.value.contains(QString::fromUtf8(" ± "))) << r.value.toStdString();
        EXPECT_TRUE(r.note.startsWith(QString::fromUtf8("Pozadí je vyšší"))) << r.note.toStdString();
    }
    // Both rows stored, the second with the first one's background.
    ASSERT_TRUE(h.station().currentResult.has_value());
    EXPECT_EQ(h.station().currentResult->id, 2);
}

// "Tisk" of a long list on the real station: the progress window shows the pages done while the
// clock and the link watch go on ticking, and "Zrušit" touched where it shows stops the report;
// nothing is left in REPORTS and the operator is told so.
TEST(Station, ALongReportShowsItsPagesWhileTheClockRunsAndZrusitStopsIt)
{
    StationHarness h;
    writeKits(h);
    {
        // 20 000 results of today (1 112 pages): longer than two ticks of the clock anywhere.
        const QString name = QStringLiteral("long-report-fill");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(h.dir.file("Results.db"));
            ASSERT_TRUE(db.open());
            db.transaction();
            QSqlQuery q(db);
            q.prepare("INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, "
                      "Spod_1, Spod_2, Horn_1, Horn_2, Cistota, Necistota, Pozadi) "
                      "VALUES (?,?,'Novak','KIT A1',1,'Tc-99m',10,0,90,0,90,5,0.5)");
            for (int i = 0; i < 20000; ++i) {
                q.bindValue(0, i + 1);
                q.bindValue(1, QDateTime(QDate::currentDate(), QTime(0, 0, 1)).addSecs(i * 4)
                                   .toString("yyyy-MM-dd HH:mm:ss"));
                ASSERT_TRUE(q.exec());
            }
            db.commit();
        }
        QSqlDatabase::removeDatabase(name);
    }
    ASSERT_TRUE(h.start());
    h.chooseOperator(0);
    h.touch(h.button(19));
    ASSERT_TRUE(h.main().isPanelShown(PanelId::Vys_list));
    auto *results = qobject_cast<ResultsPanel *>(h.main().panel(PanelId::Vys_list));
    ASSERT_TRUE(results);
    // The list's first part at once, the rest from the event loop.
    QElapsedTimer listing;
    listing.start();
    while (!results->browser().listingDone() && listing.elapsed() < 30000)
        QTest::qWait(10);
    ASSERT_EQ(results->browser().model().resultCount(), 20000);
    results->browser().setPrinterCheck([] { return false; });

    int ticks = 0;
    const auto counting = QObject::connect(&h.main(), &MainWindow::secondTick, [&] { ++ticks; });
    QStringList pages;
    int ticksWhileOpen = 0;
    h.whenWindowOpens([&](QWidget *w) {
        auto *progress = qobject_cast<ReportProgressWindow *>(w);
        ASSERT_TRUE(progress) << w->objectName().toStdString();
        EXPECT_EQ(StationHarness::placementFaults(w, {}, true).toStdString(), "");
        const int ticksAtOpen = ticks;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000 && progress->isVisible() &&
               (ticks - ticksAtOpen < 2 || progress->pageText().section(' ', 1, 1).toInt() < 3)) {
            if (pages.isEmpty() || pages.last() != progress->pageText())
                pages << progress->pageText();
            QTest::qWait(20);
        }
        ticksWhileOpen = ticks - ticksAtOpen;
        StationHarness::screenshot(w, QStringLiteral("report-progress"));
        ASSERT_TRUE(h.reaches(progress->cancelButton()));
        h.touch(progress->cancelButton());
    });
    h.dialogs.expect("box", "Tisk sestavy byl zrušen, soubor nebyl uložen.");
    h.touch(h.button(23));
    ASSERT_TRUE(h.waitWindowHandled(90000));
    QObject::disconnect(counting);
    EXPECT_GE(ticksWhileOpen, 2) << pages.join(" | ").toStdString();
    ASSERT_FALSE(pages.isEmpty());
    for (const QString &p : pages)
        EXPECT_TRUE(p.startsWith("Strana ") && p.endsWith(" / 1112")) << p.toStdString();
    EXPECT_TRUE(h.dialogs.texts().contains("Tisk sestavy byl zrušen, soubor nebyl uložen."))
        << h.dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(QDir(h.dir.file("REPORTS")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(h.main().isPanelShown(PanelId::Vys_list));
}
