// One program folder used by two accounts of the station's group: the folder was started first
// by another account (an administrator trying the station, or the simulator run by a member of
// the group) and that start was killed, so the databases and their -wal/-shm files are that
// account's. This account then starts the station, adds a kit and runs a purity test: nothing
// is refused and the result is stored.
//
// Run by tests/install/shared_group_test.sh as root: it makes the two accounts and the group,
// lays out the folder as the second account, starts and kills the program there as that
// account, then runs this case as the first account with TESSALY_SHARED_FOLDER naming the
// folder. Without that variable the case has no folder to work on and is skipped.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/station.h"
#include "kits/kitcommands.h"
#include "kits/kitpanel.h"
#include "purityrun.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "store/resultstore.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"

namespace tessaly {
namespace {

TEST(SharedGroup, TheFirstAccountStoresAfterTheSecondAccountsStart)
{
    const QString folder = qEnvironmentVariable("TESSALY_SHARED_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "needs a folder prepared by another account (tests/install/shared_group_test.sh)";

    // What the other account's start left: databases that are not this account's own.
    const QString results = databasePath(folder, kResultDatabaseFile);
    const QString kitsFile = databasePath(folder, kKitDatabaseFile);
    for (const QString &f : {results, kitsFile}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0) << f.toStdString();
        ASSERT_NE(st.st_uid, ::getuid()) << "made by this account: " << f.toStdString();
        EXPECT_TRUE(st.st_mode & S_IWGRP) << "not group-writable: " << f.toStdString();
    }

    test::SimulatorOptions o;
    o.script = QStringLiteral("bg:Tc-99m=20;s1:Tc-99m=100;s2:Tc-99m=900");
    o.speed = 40;
    o.natural = 0;
    test::Simulator sim(folder, o);
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();

    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    StationProgram program(folder, &dialogs, &platform);
    ASSERT_TRUE(program.start()) << dialogs.texts().join(u'|').toStdString();
    // The start-up's probe found every file writable: nothing was said.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    Station &st = program.station();
    ASSERT_TRUE(st.link.mcaConnected());
    st.ops.currentOperator = 1;
    st.ops.operatorName = QStringLiteral("Novak");

    // A kit stored into the other account's catalogue, with its trail row.
    {
        KitCatalogue kits;
        ASSERT_TRUE(kits.open(kitsFile));
        kits.setTrail(st.trail);
        const KitChangeOutcome added =
            KitCommands(kits).save(test::firstKit(QString::fromUtf8("Pertechnetát"), 1, 85), true, {});
        ASSERT_TRUE(added.done) << added.text.toStdString();
    }
    MainWindow &main = program.mainWindow();
    auto *kitPanel = qobject_cast<KitPanel *>(main.panel(PanelId::Hlavni));
    ASSERT_NE(kitPanel, nullptr);
    kitPanel->fillKitList();

    const QString verdict = test::runPurityTest(main, dialogs).verdict;
    EXPECT_EQ(verdict, QString::fromUtf8("Vzorek VYHOVUJE !"));
    for (const QString &text : dialogs.texts())
        EXPECT_FALSE(text.contains(QStringLiteral("NEBYL"))) << text.toStdString();
    ResultStore stored;
    ASSERT_TRUE(stored.open(results));
    EXPECT_EQ(stored.count(), 1);
    const auto row = stored.read(1);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->uzivatelM, QStringLiteral("Novak"));
}

}  // namespace
}  // namespace tessaly
