// "Záloha" on the results panel, touched where the operator sees it: a backup of the databases
// into the folder the operator names, its progress window and "Zrušit", and the no-rights
// window for nobody logged in. The daily copy: into BACKUP/, and holding nothing up while it
// runs (touches act at once, a purity test runs and stores its result, nothing acts later).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include "core/station.h"
#include "core/stationlog.h"
#include "kits/kitpanel.h"
#include "spectrum/acquisition.h"
#include "results/backupwindow.h"
#include "store/backup.h"
#include "store/kitcatalogue.h"
#include "store/database.h"
#include "store/resultstore.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "shell/stationhost.h"
#include "stationharness.h"
#include "support/qtwarnings.h"

using namespace tessaly;
using tessaly::test::StationHarness;

namespace {

// A copy paced by the test: it stops between two parts of its first file (copied a page a part)
// until let go, so that the test acts while the copy is surely under way.
struct HeldCopy {
    std::atomic<bool> holding{false}, letGo{false};
    BackupOptions options()
    {
        BackupOptions o;
        o.pagesPerPart = 1;
        o.betweenParts = [this] {
            holding = true;
            while (!letGo)
                QThread::msleep(2);
        };
        return o;
    }
};

int resultCount(const QString &path)
{
    ResultStore results;
    return results.open(path) ? results.count() : -1;
}

}  // namespace

TEST(Station, ZalohaOnTheResultsPanelBacksUpTheDatabasesForAChosenOperatorOnly)
{
    StationHarness h;
    {
        Station st;
        st.programFolder = h.dir.path();
        test::ScriptedDialogs quiet;
        prepareDatabases(st, quiet);
        ResultStore results;
        ASSERT_TRUE(results.open(st.resultsDatabasePath));
        ResultRecord r;
        r.nazevKitu = QStringLiteral("KIT A1");
        ASSERT_TRUE(results.append(r));
    }
    ASSERT_TRUE(h.start());
    h.chooseOperator(0);
    h.touch(h.button(19));  // "Výsledky měření"
    QWidget *panel = h.main().panel(PanelId::Vys_list);
    ASSERT_TRUE(panel && panel->isVisible());
    auto *zaloha = panel->findChild<QPushButton *>(QStringLiteral("Zaloha"));
    ASSERT_TRUE(zaloha);
    EXPECT_EQ(zaloha->text(), QString::fromUtf8("Záloha"));
    ASSERT_TRUE(h.reaches(zaloha));
    // Every button of the panel whole and inside it, none over another.
    const auto buttons = panel->findChildren<QPushButton *>();
    for (const QPushButton *b : buttons) {
        EXPECT_TRUE(panel->rect().contains(b->geometry())) << b->text().toStdString();
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << b->text().toStdString();
        for (const QPushButton *o : buttons)
            if (o != b)
                EXPECT_FALSE(b->geometry().intersects(o->geometry())) << b->text().toStdString();
    }
    StationHarness::screenshot(&h.program().host(), QStringLiteral("results-panel-backup"));

    test::TempFolder stick;
    const QString target = stick.file(QStringLiteral("Zaloha_stanice"));
    h.dialogs.saveNames = {target};
    h.dialogs.expect("box", QString::fromUtf8("je uložena do složky"));
    h.touch(zaloha);
    const BackupCheck check = checkBackup(target);
    EXPECT_TRUE(check.ok) << check.problems.join(u'|').toStdString();
    EXPECT_EQ(check.files, QStringList({"kit.db", "Results.db", "audit.db"}));
    ASSERT_FALSE(h.dialogs.shown.isEmpty());
    EXPECT_EQ(h.dialogs.shown.back().icon, MessageIcon::Information);
    EXPECT_TRUE(h.dialogs.shown.back().text.contains(QDir::toNativeSeparators(target)))
        << h.dialogs.shown.back().text.toStdString();
    ResultStore copy;
    ASSERT_TRUE(copy.open(QDir(target).filePath(kResultDatabaseFile)));
    EXPECT_EQ(copy.count(), 1);

    // Nobody logged in: the no-rights window, and no file window is asked for.
    h.station().ops.currentOperator = 0;
    h.dialogs.saveNames = {stick.file(QStringLiteral("bez_prav"))};
    QString opened;
    h.whenWindowOpens([&](QWidget *w) {
        opened = w->objectName();
        h.touch(w->findChild<QWidget *>(QStringLiteral("Command1")));
    });
    h.touch(zaloha);
    ASSERT_TRUE(h.waitWindowHandled());
    EXPECT_EQ(opened, "Form12");
    EXPECT_EQ(h.dialogs.saveNames.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(stick.file(QStringLiteral("bez_prav"))));
}

// The station's daily copy: into BACKUP/<date> of its program folder, once a day.
TEST(Station, TheDailyBackupGoesIntoTheProgramFoldersBackupFolder)
{
    StationHarness h;
    ASSERT_TRUE(h.start());
    const QDate day(2026, 12, 13);
    const auto dailyCopy = [&] {
        EXPECT_TRUE(h.program().dailyBackupTick(day));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !h.program().dailyBackupRunning(); }, 60000));
    };
    dailyCopy();
    ASSERT_TRUE(h.program().lastDailyBackup());
    EXPECT_TRUE(h.program().lastDailyBackupMade());
    const QString folder = h.dir.file(kBackupFolderName + QStringLiteral("/2026-12-13"));
    const BackupCheck check = checkBackup(folder);
    EXPECT_TRUE(check.ok) << check.problems.join(u'|').toStdString();
    EXPECT_EQ(check.files, QStringList({"kit.db", "Results.db", "audit.db"}));
    const QDateTime written = QFileInfo(QDir(folder).filePath(kBackupManifestName)).lastModified();
    dailyCopy();
    EXPECT_FALSE(h.program().lastDailyBackupMade());
    EXPECT_EQ(QFileInfo(QDir(folder).filePath(kBackupManifestName)).lastModified(), written);
    EXPECT_EQ(h.dialogs.count("box"), 0) << h.dialogs.texts().join(u'|').toStdString();
}

// The daily copy holds nothing up. While it is under way (held half-way through kit.db by the
// test) a touch on the operator button opens the operator window at once and a purity test runs
// to its stored result; once the copy has ended nothing acts that was not touched then. The
// result is in the records and in the next day's copy (this one holds the moment it began at).
TEST(Station, TouchesActAtOnceAndAPurityTestStoresItsResultWhileTheDailyCopyRuns)
{
    test::HarnessOptions o;
    o.realDialogs = true;
    o.simulatorScript = QStringLiteral("bg:;bg:;bg:;s1:Tc-99m=100;s2:Tc-99m=900");
    StationHarness h(o);
    {
        Station st;
        st.programFolder = h.dir.path();
        test::ScriptedDialogs quiet;
        prepareDatabases(st, quiet);
        KitCatalogue kits;
        ASSERT_TRUE(kits.open(st.kitDatabasePath));
        KitRecord k;
        k.id = 1;
        k.nazevKitu = QStringLiteral("KIT A1");
        k.metoda = 1;
        k.cistota = 90;
        ASSERT_TRUE(kits.insert(k));
    }
    ASSERT_TRUE(h.start());
    HeldCopy held;
    h.program().setBackupOptions(held.options());
    const QDate day(2026, 12, 13);
    const QString folder = h.dir.file(kBackupFolderName + QStringLiteral("/2026-12-13"));
    const QString part = QDir(folder).filePath(kKitDatabaseFile + QStringLiteral(".part"));
    ASSERT_TRUE(h.program().dailyBackupTick(day));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.holding.load(); }, 30000));
    EXPECT_FALSE(h.program().dailyBackupTick(day)) << "one daily copy at a time";

    // The operator button touched during the copy: its window is there at once.
    bool openedDuringCopy = false;
    QString opened;
    h.whenWindowOpens([&](QWidget *w) {
        opened = w->objectName();
        openedDuringCopy = h.program().dailyBackupRunning() && QFileInfo::exists(part);
        if (auto *list = w->findChild<QComboBox *>())
            list->setCurrentIndex(0);
        h.touch(w->findChild<QWidget *>(QStringLiteral("Command1")));
    });
    h.touch(h.button(18));
    ASSERT_TRUE(h.waitWindowHandled());
    EXPECT_TRUE(openedDuringCopy) << opened.toStdString();
    EXPECT_EQ(h.station().ops.operatorName, "Novak");

    // A purity test from the kit list to its stored result, the copy still held.
    auto *panel = qobject_cast<KitPanel *>(h.main().panel(PanelId::Hlavni));
    ASSERT_TRUE(panel);
    QTableWidget *grid = panel->grid();
    const QRect cell = grid->visualItemRect(grid->item(0, 1));
    h.touchAt(grid->viewport()->mapToGlobal(cell.center()));
    h.touch(h.button(3));
    ASSERT_TRUE(h.main().isPanelShown(PanelId::Mer_P));
    h.answerEveryWindow([&](QWidget *w) {
        const auto buttons = w->findChildren<QAbstractButton *>();
        const bool counting = std::any_of(buttons.cbegin(), buttons.cend(), [](QAbstractButton *b) {
            return b->isVisible() && b->text() == QStringLiteral("STOP");
        });
        if (!counting) {
            EXPECT_TRUE(h.touchButton(w, {"START", "Start", "Ok", "OK"})) << w->objectName().toStdString();
        }
    });
    h.touch(h.button(9));
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.station().currentResult.has_value(); }, 60000));
    QTest::qWait(300);
    h.stopAnswering();
    ASSERT_TRUE(h.station().currentResult.has_value());
    const int id = h.station().currentResult->id;
    EXPECT_TRUE(h.program().dailyBackupRunning() && !held.letGo) << "the copy ended before the test let it go";
    EXPECT_EQ(resultCount(h.station().resultsDatabasePath), 1);

    // The copy let go: nothing opens and nothing changes that nobody touched.
    const bool measuringShown = h.main().isPanelShown(PanelId::Mer_P);
    QStringList late;
    h.answerEveryWindow([&](QWidget *w) {
        late << w->objectName() + u'/' + w->windowTitle();
        w->close();
    });
    held.letGo = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.program().dailyBackupRunning(); }, 60000));
    QTest::qWait(1000);
    h.stopAnswering();
    EXPECT_TRUE(late.isEmpty()) << late.join(u',').toStdString();
    EXPECT_EQ(h.main().isPanelShown(PanelId::Mer_P), measuringShown);
    EXPECT_EQ(h.station().ops.operatorName, "Novak");
    ASSERT_TRUE(h.program().lastDailyBackupMade());
    const BackupCheck check = checkBackup(folder);
    EXPECT_TRUE(check.ok) << check.problems.join(u'|').toStdString();
    const int inCopy = resultCount(QDir(folder).filePath(kResultDatabaseFile));

    // The next day's copy holds it, whatever this one held.
    h.program().setBackupOptions({});
    ASSERT_TRUE(h.program().dailyBackupTick(day.addDays(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.program().dailyBackupRunning(); }, 60000));
    ASSERT_TRUE(h.program().lastDailyBackupMade());
    const QString next = h.dir.file(kBackupFolderName + QStringLiteral("/2026-12-14"));
    EXPECT_TRUE(checkBackup(next).ok);
    ResultStore copy;
    ASSERT_TRUE(copy.open(QDir(next).filePath(kResultDatabaseFile)));
    EXPECT_TRUE(copy.read(id).has_value()) << "the result is missing from the next copy";
    EXPECT_EQ(inCopy, 0) << "the copy holds the moment it began at";
}

// "Záloha" opens its progress window; "Zrušit" touched there stops the copy at once and
// nothing of it is left in the folder chosen.
TEST(Station, ZrusitStopsTheOperatorsBackup)
{
    StationHarness h;
    ASSERT_TRUE(h.start());
    h.dialogs.expect("box", QString::fromUtf8("Záloha databází byla přerušena"));
    h.chooseOperator(0);
    h.touch(h.button(19));  // "Výsledky měření"
    QWidget *panel = h.main().panel(PanelId::Vys_list);
    ASSERT_TRUE(panel && panel->isVisible());
    auto *zaloha = panel->findChild<QPushButton *>(QStringLiteral("Zaloha"));
    ASSERT_TRUE(zaloha);
    HeldCopy held;
    h.program().setBackupOptions(held.options());
    test::TempFolder stick;
    const QString target = stick.file(QStringLiteral("Zaloha_stanice"));
    h.dialogs.saveNames = {target};
    QString title, faults;
    bool heldWhenTouched = false;
    h.whenWindowOpens([&](QWidget *w) {
        EXPECT_EQ(w->objectName(), kBackupProgressName);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.holding.load(); }, 30000));
        QTest::qWait(250);  // the window shows where the copy stands
        title = w->windowTitle();
        faults = StationHarness::placementFaults(w, {}, true);
        StationHarness::screenshot(w, QStringLiteral("backup-progress"));
        heldWhenTouched = held.holding && !held.letGo;
        EXPECT_TRUE(h.touchButton(w, {QString::fromUtf8("Zrušit")}));
        held.letGo = true;
    });
    h.touch(zaloha);
    ASSERT_TRUE(h.waitWindowHandled());
    EXPECT_TRUE(heldWhenTouched);
    EXPECT_EQ(title, QString::fromUtf8("Záloha databází"));
    EXPECT_EQ(faults.toStdString(), "");
    EXPECT_FALSE(QFileInfo::exists(target));
    ASSERT_FALSE(h.dialogs.shown.isEmpty());
    EXPECT_TRUE(h.dialogs.shown.back().text.contains(QString::fromUtf8("přerušena")))
        << h.dialogs.shown.back().text.toStdString();
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->objectName() == kBackupProgressName);
}

// A disk without room for the daily copy (its free space as the test gives it, not the real
// disk's): no copy is started, and the station says so in its message window once a day, not
// while an action is under way, and in tessaly.log every time. A copy that leaves no room for
// the next one is made and warned of a day ahead.
TEST(Station, TheDailyCopyIsNotStartedOnADiskItWouldFillAndThatIsTold)
{
    StationHarness h;
    ASSERT_TRUE(h.start());
    test::QtWarningsFail warnings;
    warnings.expect(QString::fromUtf8("Denní záloha databází se nezdařila"));
    warnings.expect(QString::fromUtf8("příští denní záloha"));
    // The two warnings this case is about, on the screen.
    h.dialogs.expect("box", QString::fromUtf8("nebyla pořízena, na disku pro ni není místo"));
    h.dialogs.expect("box", QString::fromUtf8("příští denní záloha"));
    startStationLog(h.dir.path());
    const auto dailyCopy = [&](const QDate &day) {
        EXPECT_TRUE(h.program().dailyBackupTick(day));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !h.program().dailyBackupRunning(); }, 60000));
    };
    BackupOptions full;
    full.freeSpace = [](const QString &) { return 100 * kMegabyte; };
    h.program().setBackupOptions(full);
    const QDate day(2026, 12, 13);
    const int boxes = h.dialogs.count("box");

    holdLinkQuiet(h.station().link);  // an action under way
    dailyCopy(day);
    ASSERT_TRUE(h.program().lastDailyBackup());
    EXPECT_TRUE(h.program().lastDailyBackup()->diskShort);
    EXPECT_FALSE(QFileInfo::exists(h.dir.file(kBackupFolderName + QStringLiteral("/2026-12-13"))));
    QTest::qWait(2500);
    EXPECT_EQ(h.dialogs.count("box"), boxes) << "told in the middle of an action";
    releaseLinkQuiet(h.station().link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.dialogs.count("box") == boxes + 1; }, 5000));
    const test::ShownMessage told = h.dialogs.shown.back();
    EXPECT_EQ(told.icon, MessageIcon::Warning);
    for (const char *part : {"Denní záloha databází do složky BACKUP nebyla pořízena, na disku pro ni "
                             "není místo.", "je volných jen 100 MB", "Záloha nebyla pořízena.",
                             "STANICE.CFG"})
        EXPECT_TRUE(told.text.contains(QString::fromUtf8(part))) << told.text.toStdString();

    // The next hour's look, the same day: in the log again, not on the screen.
    dailyCopy(day);
    QTest::qWait(2500);
    EXPECT_EQ(h.dialogs.count("box"), boxes + 1);
    const QString log = QString::fromUtf8(h.dir.read(QString::fromLatin1(kLogFileName)));
    EXPECT_EQ(log.count(QString::fromUtf8("Denní záloha databází se nezdařila")), 2) << log.toStdString();

    // Room for the next day's copy but not for the one after it: made, and warned of.
    std::atomic<int> reads{0};
    BackupOptions tight;
    tight.freeSpace = [&reads](const QString &) {
        return ++reads == 1 ? 100000 * kMegabyte : 200 * kMegabyte;
    };
    h.program().setBackupOptions(tight);
    dailyCopy(day.addDays(1));
    EXPECT_TRUE(h.program().lastDailyBackupMade());
    EXPECT_TRUE(checkBackup(h.dir.file(kBackupFolderName + QStringLiteral("/2026-12-14"))).ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.dialogs.count("box") == boxes + 2; }, 5000));
    EXPECT_TRUE(h.dialogs.shown.back().text.contains(QString::fromUtf8("příští denní záloha")))
        << h.dialogs.shown.back().text.toStdString();
    stopStationLog();
}
