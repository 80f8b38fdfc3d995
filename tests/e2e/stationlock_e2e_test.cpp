// One station per program folder, as the operator's PC meets it: the real program started
// twice on one folder, and the restore tool run beside it.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "stationfiles.h"
#include "store/audittrail.h"
#include "store/backup.h"
#include "store/database.h"
#include "support/pgserver.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

struct RunningStation {
    test::TempFolder dir;
    QProcess process;
    ~RunningStation()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

QProcessEnvironment offscreen(const QString &shownLog)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TESSALY_TEST_LOG", shownLog);
    return env;
}

}  // namespace

// One station per program folder: a second start on it stops before touching a file, and the
// restore tool refuses to put a backup back under it; once the station is gone (even killed),
// the restore goes ahead and writes itself into the trail.
TEST(StationLock, ASecondStartAndARestoreStopAtARunningStation)
{
    RunningStation s;
    s.dir.write("MCA.CFG", test::kMcaCfg);
    s.dir.write("OPAK.CFG", test::kOpakCfg);
    s.dir.write("NUKLIDY.DAT", test::kNuklidyDat);
    s.dir.write("uzivatel.txt", test::kUzivatelTxt);
    s.dir.write("MANUAL.html", test::kManualHtml);
    test::Simulator sim(s.dir.path());
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    s.process.setProcessEnvironment(offscreen(s.dir.file("shown.log")));
    s.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    s.process.start(test::stationProgram(), {"--data-dir", s.dir.path()});
    ASSERT_TRUE(s.process.waitForStarted(10000));
    QElapsedTimer up;
    up.start();
    while (up.elapsed() < 20000 && !s.dir.read("tessaly.log").contains("main window usable")
           && s.process.state() == QProcess::Running)
        QTest::qWait(50);
    ASSERT_TRUE(s.dir.read("tessaly.log").contains("main window usable"));

    QProcess second;
    second.setProcessEnvironment(offscreen(s.dir.file("second.log")));
    second.start(test::stationProgram(), {"--data-dir", s.dir.path()});
    const auto secondShown = [&] { return QString::fromUtf8(s.dir.read("second.log")); };
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000 && !secondShown().contains("box") && second.state() != QProcess::NotRunning)
        QTest::qWait(50);
    EXPECT_TRUE(secondShown().contains(QString::fromUtf8("už běží stanice Tessaly (proces %1")
                                           .arg(s.process.processId())))
        << secondShown().toStdString();
    second.kill();
    second.waitForFinished(5000);
    // The second start touched nothing: the running station's log has no second start in it.
    EXPECT_EQ(s.dir.read("tessaly.log").count("starts; program folder"), 1);
    EXPECT_EQ(s.process.state(), QProcess::Running);
    if (test::testsOnServer())
        return;  // on a server the records are not files to restore

    const BackupReport backup = backupDatabases(s.dir.path(), s.dir.file("zaloha"));
    ASSERT_TRUE(backup.ok) << backup.error.toStdString();
    const auto restore = [&](QString *said) {
        QProcess p;
        p.start(QStringLiteral(TESSALY_BINARY_DIR "/tessaly-restore"),
                {"--data-dir", s.dir.path(), s.dir.file("zaloha")});
        EXPECT_TRUE(p.waitForFinished(30000));
        *said = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
        return p.exitCode();
    };
    QString said;
    EXPECT_EQ(restore(&said), 1);
    EXPECT_TRUE(said.contains(QString::fromUtf8("Obnova odmítnuta"))) << said.toStdString();
    EXPECT_TRUE(QDir(s.dir.file("BACKUP")).entryList({"pred-obnovou_*"}, QDir::Dirs).isEmpty());

    // Killed, the station leaves its lock file behind; nobody holds it any more.
    s.process.kill();
    s.process.waitForFinished(5000);
    EXPECT_EQ(restore(&said), 0) << said.toStdString();
    AuditTrail trail;
    ASSERT_TRUE(trail.open(s.dir.file(kAuditDatabaseFile), false));
    QVector<TrailRow> rows;
    ASSERT_TRUE(trail.readAll(&rows));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last().event, "backup_restored");
    EXPECT_EQ(rows.last().recordId, "zaloha");
    EXPECT_TRUE(trail.verify().intact);
}
