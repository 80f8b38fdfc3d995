// Ways out of the whole program that do not pass its exit dialog: the system stopping the station
// (SIGTERM at a shutdown of the PC, SIGHUP when the session goes, SIGINT), a message waiting for
// the operator meanwhile, the display gone. Each switches the detector's high voltage off first,
// as "Návrat do Windows" does, and neither a silent MCA nor an unplugged adapter holds the ending.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <unistd.h>
#include <utility>
#include <vector>

#include "stationfiles.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

// build/tessaly on a program folder with its files, the simulator on COM1, started and past its
// start-up (the link watch asks once a second).
struct RunningStation {
    test::TempFolder dir;
    std::unique_ptr<test::Simulator> sim;
    QProcess process;
    std::vector<std::pair<QString, QString>> environment;  // added to the program's
    test::SimulatorOptions simOptions;                     // the MCA, healthy by default

    // `withManual` false: the program lays the manual out and says so in a message first.
    bool start(bool withManual = true)
    {
        if (!launch(withManual))
            return false;
        if (!withManual)
            return QTest::qWaitFor([this] { return dir.read("shown.log").contains("Byly do ní vloženy"); }, 15000);
        if (!sim->waitForFrame("#01SN;RINV=1", 15000))
            return false;
        return sim->waitForFrame("#GA", 5000, int(sim->frames().size()));
    }
    // Started as start() does, then waits until the program has shown a message containing
    // `text` (it waits for the operator's Ok from then on).
    bool startUntilShown(const QByteArray &text)
    {
        return launch(true)
            && QTest::qWaitFor([&] { return dir.read("shown.log").contains(text); }, 15000);
    }
    // The folder's files, the simulator on COM1 and the program started on them.
    bool launch(bool withManual)
    {
        dir.write("MCA.CFG", test::kMcaCfg);
        dir.write("OPAK.CFG", test::kOpakCfg);
        dir.write("uzivatel.txt", test::kUzivatelTxt);
        if (withManual)
            dir.write("MANUAL.html", test::kManualHtml);
        if (!test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")))
            return false;
        sim = std::make_unique<test::Simulator>(dir.path(), simOptions);
        if (!sim->isReady())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TESSALY_TEST_LOG", dir.file("shown.log"));
        for (const auto &[name, value] : environment)
            env.insert(name, value);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(test::stationProgram(), {"--data-dir", dir.path()});
        return process.waitForStarted(10000);
    }
    // Sends `signal` and waits for the program to end.
    bool endWith(int signal, int timeoutMs)
    {
        ::kill(pid_t(process.processId()), signal);
        QElapsedTimer t;
        t.start();
        while (process.state() != QProcess::NotRunning && t.elapsed() < timeoutMs)
            QTest::qWait(50);
        tookMs = t.elapsed();
        return process.state() == QProcess::NotRunning;
    }
    qint64 tookMs = 0;
    ~RunningStation()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

}  // namespace

TEST(StationEnding, StopSignalsSwitchTheHighVoltageOffAndEndTheProgram)
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        RunningStation s;
        ASSERT_TRUE(s.start()) << (s.sim ? s.sim->frames().join(" ").toStdString() : "");
        const int before = int(s.sim->frames().size());
        ASSERT_TRUE(s.endWith(signal, 15000));
        EXPECT_EQ(s.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(s.process.exitCode(), 0);
        const QStringList frames = s.sim->frames().mid(before);
        EXPECT_TRUE(frames.contains("#01SN;HV=0")) << frames.join(" ").toStdString();
        // Nothing after the high voltage went off: the link was closed with it.
        EXPECT_EQ(frames.last(), QString("#01SN;HV=0")) << frames.join(" ").toStdString();
        EXPECT_EQ(s.dir.read("shown.log"), QByteArray()) << "no message held the ending";
    }
}

TEST(StationEnding, SilentMcaCannotHoldTheEnding)
{
    RunningStation s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.sim->setFault("silence"));
    // One watch query has failed (the address is "00" now) and the next one waits.
    QTest::qWait(6500);
    const int before = int(s.sim->frames().size());
    // The waiting query is given up and the frame goes out to the address the MCA last
    // answered to; the answer never comes and the program ends by the exchange's own limit
    // (5 s), well inside a system's shutdown timeout.
    ASSERT_TRUE(s.endWith(SIGTERM, 20000));
    EXPECT_EQ(s.process.exitCode(), 0);
    EXPECT_TRUE(s.sim->frames().mid(before).contains("#01SN;HV=0"))
        << s.sim->frames().join(" ").toStdString();
}

// Every way out the system takes, with the line to the MCA healthy, silent or unplugged: the
// high voltage goes off where the port is open, nothing is shown, and the program ends within a
// few seconds (its last exchange is bounded at 3 s, whatever the MCA does).
TEST(StationEnding, EachStopSignalEndsSoonWithTheLineHealthySilentOrUnplugged)
{
    enum class Line { Silent, Unplugged };
    const struct {
        int signal;
        Line line;
    } cases[] = {
        {SIGTERM, Line::Silent},    {SIGHUP, Line::Silent},    {SIGINT, Line::Silent},
        {SIGTERM, Line::Unplugged}, {SIGHUP, Line::Unplugged}, {SIGINT, Line::Unplugged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.line == Line::Silent ? " silent" : " unplugged"));
        RunningStation s;
        ASSERT_TRUE(s.start()) << (s.sim ? s.sim->frames().join(" ").toStdString() : "");
        const int before = int(s.sim->frames().size());
        ASSERT_TRUE(c.line == Line::Silent ? s.sim->setFault("silence") : s.sim->vanish());
        // Ended well inside a shutdown's patience (the bound leaves room for a loaded machine;
        // the program's own limits add up to 4.5 s).
        ASSERT_TRUE(s.endWith(c.signal, 8000)) << "still running after " << s.tookMs << " ms";
        EXPECT_EQ(s.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(s.process.exitCode(), 0);
        if (c.line == Line::Silent)
            EXPECT_TRUE(s.sim->frames().mid(before).contains("#01SN;HV=0"))
                << s.sim->frames().mid(before).join(" ").toStdString();
        EXPECT_EQ(s.dir.read("shown.log"), QByteArray()) << "nothing shown on the way out";
    }
}

// Told to end while a message waits for the operator (the first start's message about the laid
// out files, before the port is opened): the message does not hold the ending and nothing
// further is shown.
TEST(StationEnding, AMessageWaitingForTheOperatorDoesNotHoldTheEnding)
{
    RunningStation s;
    ASSERT_TRUE(s.start(false));
    ASSERT_TRUE(s.endWith(SIGTERM, 8000)) << "still running after " << s.tookMs << " ms";
    EXPECT_EQ(s.process.exitCode(), 0);
    const QStringList shown = QString::fromUtf8(s.dir.read("shown.log")).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(shown.size(), 1) << shown.join(" | ").toStdString();
    EXPECT_TRUE(s.sim->frames().isEmpty()) << "the port was never opened, the MCA never asked";
}

// Told to end while a message waits with the port open: the MCA answers its address but not the
// reset (its replies carry another address), so the start-up says so and waits for Ok. The
// ending neither waits for that Ok nor forgets the high voltage.
TEST(StationEnding, AMessageWaitingWithThePortOpenDoesNotHoldTheEnding)
{
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        RunningStation s;
        s.simOptions.faults = {QStringLiteral("wrong-address")};
        ASSERT_TRUE(s.startUntilShown("POZOR, chyba při komunikaci s MCA !"))
            << s.dir.read("shown.log").toStdString()
            << (s.sim ? s.sim->frames().join(" ").toStdString() : "");
        const int before = int(s.sim->frames().size());
        ASSERT_TRUE(s.endWith(signal, 8000)) << "still running after " << s.tookMs << " ms";
        EXPECT_EQ(s.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(s.process.exitCode(), 0);
        EXPECT_TRUE(s.sim->frames().mid(before).contains("#01SN;HV=0"))
            << s.sim->frames().join(" ").toStdString();
        const QStringList shown = QString::fromUtf8(s.dir.read("shown.log")).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(shown.size(), 1) << "only the waiting message, nothing on the way out: "
                                   << shown.join(" | ").toStdString();
    }
}

// The display connection breaks (the X server is gone): the toolkit ends the process itself,
// and the high voltage still goes off first. On a private Xvfb where one is installed.
TEST(StationEnding, TheDisplayGoneStillSwitchesTheHighVoltageOff)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString display = QString(":%1").arg(90 + ::getpid() % 400);
    server.start(xvfb, {display, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted(5000));
    const QString socket = "/tmp/.X11-unix/X" + display.mid(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000));

    RunningStation s;
    s.environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}};
    ASSERT_TRUE(s.start()) << (s.sim ? s.sim->frames().join(" ").toStdString() : "");
    const int before = int(s.sim->frames().size());
    server.kill();
    server.waitForFinished(5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.process.state() == QProcess::NotRunning; }, 8000));
    const QStringList frames = s.sim->frames().mid(before);
    EXPECT_TRUE(frames.contains("#01SN;HV=0")) << frames.join(" ").toStdString();
    EXPECT_EQ(frames.last(), QString("#01SN;HV=0")) << frames.join(" ").toStdString();
}
