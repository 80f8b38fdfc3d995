// The whole program started as the operator's PC starts it: a real process on the offscreen
// platform, a program folder with its files, what it showed read from the test log.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <csignal>

#include "stationfiles.h"
#include "support/simulator.h"
#include "support/pgserver.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

struct Station {
    test::TempFolder dir;
    QProcess process;

    // `extraEnvironment`: "NAME=value" set, "NAME" taken away.
    void start(const QStringList &extraEnvironment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TESSALY_TEST_LOG", dir.file("shown.log"));
        for (const QString &item : extraEnvironment) {
            if (item.contains(u'='))
                env.insert(item.section(u'=', 0, 0), item.section(u'=', 1));
            else
                env.remove(item);
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(test::stationProgram(), {"--data-dir", dir.path()});
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }
    // A program folder with valid files (MCA.CFG as given).
    void writeFiles(const QByteArray &mcaCfg = test::kMcaCfg)
    {
        dir.write("MCA.CFG", mcaCfg);
        dir.write("OPAK.CFG", test::kOpakCfg);
        dir.write("NUKLIDY.DAT", test::kNuklidyDat);
        dir.write("uzivatel.txt", test::kUzivatelTxt);
        dir.write("MANUAL.html", test::kManualHtml);
    }
    // The station's own log once it holds `text` (or the program ended, or 15 s passed).
    QByteArray stationLogOnce(const char *text)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000 && !dir.read("tessaly.log").contains(text)
               && process.state() != QProcess::NotRunning)
            QTest::qWait(50);
        return dir.read("tessaly.log");
    }
    QString shown() const { return QString::fromUtf8(dir.read("shown.log")); }
    // Waits until the log holds `text` or the program ended.
    bool waitShown(const QString &text, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (shown().contains(text))
                return true;
            if (process.state() == QProcess::NotRunning)
                return shown().contains(text);
            QTest::qWait(50);
        }
        return false;
    }
    ~Station()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

}  // namespace

TEST(StationStart, ValidFolderStartsWithoutAnyMessageAndKeepsRunning)
{
    Station s;
    s.writeFiles();
    test::Simulator sim(s.dir.path());
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    s.start();

    // The MCA is addressed, reset and configured, then the link watch asks once a second.
    EXPECT_TRUE(sim.waitForFrame("#01CRES;0", 15000)) << sim.frames().join(" ").toStdString();
    EXPECT_TRUE(sim.waitForFrame("#01SN;RINV=1"));
    const int configured = int(sim.frames().size());
    EXPECT_TRUE(sim.waitForFrame("#GA", 5000, configured)) << sim.frames().join(" ").toStdString();

    // The records: the two files in the program folder, or the tables (and the trail's) on the
    // server that DATABAZE.CFG names, and then no file.
    const bool onServer = test::testsOnServer();
    const auto recordsThere = [&] {
        return onServer ? test::serverValue(s.dir.serverDatabase(),
                                            "SELECT count(*) FROM information_schema.tables WHERE "
                                            "table_name IN ('kit', 'result', 'trail')") == "3"
                        : QFileInfo(s.dir.file("kit.db")).exists();
    };
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000 && !recordsThere())
        QTest::qWait(50);
    QTest::qWait(1500);
    EXPECT_EQ(s.process.state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo(s.dir.file("SPEKTRA")).isDir());
    EXPECT_TRUE(recordsThere());
    EXPECT_EQ(s.dir.exists("kit.db"), !onServer);
    EXPECT_EQ(s.dir.exists("Results.db"), !onServer);
    EXPECT_EQ(s.shown(), QString());
    EXPECT_EQ(s.dir.read("MCA.CFG"), test::kMcaCfg);  // read, not rewritten

    // Everything the station made there (the databases with their -wal and -shm files, its log,
    // SPEKTRA) can be written by the station's group, whatever the umask it was started under.
    const QStringList written = {"MCA.CFG", "OPAK.CFG", "NUKLIDY.DAT", "uzivatel.txt",
                                 "MANUAL.html", "COM1", "DATABAZE.CFG"};
    QDirIterator it(s.dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList made;
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (f.isSymLink() || written.contains(f.fileName()))
            continue;
        if (f.fileName() == "audit.key") {
            // The trail's key: made once, read by the station's group, written by nobody.
            EXPECT_EQ(f.permissions() & (QFileDevice::WriteGroup | QFileDevice::ReadOther), 0);
            EXPECT_TRUE(f.permissions() & QFileDevice::ReadGroup);
            continue;
        }
        made << f.fileName();
        EXPECT_TRUE(f.permissions() & QFileDevice::WriteGroup) << f.filePath().toStdString();
    }
    EXPECT_TRUE(made.contains("tessaly.log") && made.contains("SPEKTRA")) << made.join(" ").toStdString();
}

// The station draws in its own font with its own font rules, and says so in its log; where the
// PC's administrator has named font rules of their own, those are kept and the window still
// comes up whole.
TEST(StationStart, ScreenFontSetUpIsLoggedAndAnAdministratorsFontRulesAreKept)
{
    const struct {
        QStringList environment;
        const char *logged;
    } cases[] = {
        {{}, "screen font: DejaVu Sans, the station's font rules"},
        {{"FONTCONFIG_FILE=/etc/fonts/fonts.conf"},
         "screen font: the PC's font rules: the PC's own font rules are named"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        Station s;
        s.writeFiles();
        test::Simulator sim(s.dir.path());
        ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
        s.start(c.environment);
        const QByteArray log = s.stationLogOnce("main window usable");
        EXPECT_TRUE(log.contains("main window usable")) << log.toStdString();
        EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
        EXPECT_EQ(s.shown(), QString());
    }
}

// The scale of the 800 x 600 station on the PC's screen: looked up with a short-lived
// application at the first start, then taken from the user's cache folder without that cost;
// a screen changed since makes the program start again at once at the new scale, and a cache
// line that cannot be read is looked up again.
TEST(StationStart, ScreenScaleIsRememberedAndAChangedScreenIsLookedUpAgain)
{
    test::TempFolder cache;
    test::TempFolder screens;
    const auto screen = [&](int w, int h) {
        screens.write("screen.json",
                      QStringLiteral("{ \"synchronousWindowSystemEvents\": true, \"windowFrameMargins\": false,"
                                     " \"screens\": [ { \"name\": \"Touch\", \"x\": 0, \"y\": 0,"
                                     " \"width\": %1, \"height\": %2, \"logicalDpi\": 96,"
                                     " \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }")
                          .arg(w)
                          .arg(h)
                          .toUtf8());
    };
    const QString platform = "offscreen:configfile=" + screens.file("screen.json");
    const auto startOnce = [&](const char *expected) {
        SCOPED_TRACE(expected);
        Station s;
        s.writeFiles();
        test::Simulator sim(s.dir.path());
        ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
        s.start({"XDG_CACHE_HOME=" + cache.path(), "QT_QPA_PLATFORM=" + platform, "QT_SCALE_FACTOR"});
        const QByteArray log = s.stationLogOnce("main window usable");
        EXPECT_TRUE(log.contains("main window usable")) << log.toStdString();
        EXPECT_TRUE(log.contains(QByteArray("screen scale: ") + expected)) << log.toStdString();
    };
    const QString remembered = cache.file("tessaly/screen-scale");

    screen(1280, 1024);
    startOnce("1.6 (looked up on the screen)");
    EXPECT_TRUE(QFile(remembered).exists());
    startOnce("1.6 (remembered from the last start)");
    screen(800, 600);
    startOnce("1 (started again: the screen changed since the last start)");
    startOnce("1 (remembered from the last start)");
    QString lines = QString::fromUtf8(cache.read("tessaly/screen-scale"));
    EXPECT_EQ(lines.count(u'\n'), 1) << lines.toStdString();  // one line for the one display
    cache.write("tessaly/screen-scale", lines.replace(" 1\n", " jedna\n").toUtf8());
    screen(1024, 768);
    startOnce("1.28 (looked up on the screen)");
}

// A start that ended on a port that cannot be opened shows why and waits for the operator; told
// to end by the system meanwhile (the PC shutting down), the program ends at once: its high
// voltage was never on, and no second window holds the way out.
TEST(StationStart, AStartEndedOnThePortEndsWhenTheSystemSaysSo)
{
    Station s;
    QByteArray cfg = test::kMcaCfg;
    cfg.replace("[RS-232]\r\n1\r\n", "[RS-232]\r\n40\r\n");  // no such port on the PC
    ASSERT_NE(cfg, test::kMcaCfg);
    s.writeFiles(cfg);
    s.start();
    ASSERT_TRUE(s.waitShown("program bude ukoncen")) << s.shown().toStdString();
    ::kill(pid_t(s.process.processId()), SIGTERM);
    EXPECT_TRUE(s.process.waitForFinished(4000)) << s.shown().toStdString();
    const QStringList boxes = s.shown().split(u'\n').filter(QRegularExpression("^box\t"));
    EXPECT_EQ(boxes.size(), 1) << s.shown().toStdString();
}

TEST(StationStart, DamagedFilesGetTheirMessages)
{
    {
        SCOPED_TRACE("garbage NUKLIDY.DAT ends the start");
        Station s;
        s.dir.write("MCA.CFG", test::kMcaCfg);
        s.dir.write("OPAK.CFG", test::kOpakCfg);
        s.dir.write("NUKLIDY.DAT", QByteArray("\x00\x01garbage\xff\r\n\r\n", 14));
        s.dir.write("uzivatel.txt", test::kUzivatelTxt);
        s.dir.write("MANUAL.html", test::kManualHtml);
        test::Simulator sim(s.dir.path());
        ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
        s.start();
        EXPECT_TRUE(s.waitShown("Nastala chyba v procedure MAIN, program bude ukoncen. (ERR :"));
        EXPECT_TRUE(s.shown().contains("NUKLIDY.DAT")) << s.shown().toStdString();
        EXPECT_EQ(s.shown().count('\n'), 1);  // one message
    }
    {
        SCOPED_TRACE("garbage MCA.CFG is reported and written anew");
        Station s;
        s.dir.write("MCA.CFG", QByteArray("\xff\xfe\x00garbage", 10));
        s.dir.write("OPAK.CFG", test::kOpakCfg);
        s.dir.write("NUKLIDY.DAT", test::kNuklidyDat);
        s.dir.write("uzivatel.txt", test::kUzivatelTxt);
        s.dir.write("MANUAL.html", test::kManualHtml);
        s.start();
        EXPECT_TRUE(s.waitShown("Nastala chyba při čtení souboru MCA.CFG.\\nMCA je nutné nakonfirovat !"));
        EXPECT_EQ(s.process.state(), QProcess::Running);
    }
}
