// Ways out of the whole program that do not pass its exit dialog: the system stopping the station
// (SIGTERM at a shutdown of the PC, SIGHUP when the session goes, SIGINT). Each switches the
// detector's high voltage off first, as "Návrat do Windows" does, and a silent MCA cannot hold
// the ending.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <csignal>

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

    bool start()
    {
        dir.write("MCA.CFG", test::kMcaCfg);
        dir.write("OPAK.CFG", test::kOpakCfg);
        dir.write("uzivatel.txt", test::kUzivatelTxt);
        if (!test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")))
            return false;
        sim = std::make_unique<test::Simulator>(dir.path());
        if (!sim->isReady())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TESSALY_TEST_LOG", dir.file("shown.log"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(test::stationProgram(), {"--data-dir", dir.path()});
        if (!process.waitForStarted(10000) || !sim->waitForFrame("#01SN;RINV=1", 15000))
            return false;
        return sim->waitForFrame("#GA", 5000, int(sim->frames().size()));
    }
    // Sends `signal` and waits for the program to end.
    bool endWith(int signal, int timeoutMs)
    {
        ::kill(pid_t(process.processId()), signal);
        QElapsedTimer t;
        t.start();
        while (process.state() != QProcess::NotRunning && t.elapsed() < timeoutMs)
            QTest::qWait(50);
        return process.state() == QProcess::NotRunning;
    }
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
