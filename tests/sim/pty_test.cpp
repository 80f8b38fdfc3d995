// The simulator as a program, over a real pseudo-terminal, through the Simulator helper that
// every end-to-end test uses. The client here is a plain file descriptor in raw mode.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "support/simulator.h"
#include "support/tempfolder.h"

using tessaly::test::Simulator;
using tessaly::test::SimulatorOptions;
using tessaly::test::TempFolder;

namespace {

// The station's side of the line, kept minimal: raw mode, write a frame, read up to CR.
class RawPort {
public:
    // Raw mode turns off echo and the line discipline's CR/NL translation, so each frame's CR and
    // each reply's CR pass unchanged. A failed open leaves fd_ at -1, which isOpen reports.
    explicit RawPort(const QString &path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~RawPort() { close(); }
    // Resetting fd_ to -1 makes a second call harmless, as when a test closes the port and the
    // destructor runs at the end of the scope.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool isOpen() const { return fd_ >= 0; }

    // The descriptor is non-blocking, so a write may take only part of the bytes or fail with
    // EAGAIN while the terminal's buffer is full. The loop then waits up to 100 ms for room and
    // retries for at most 5 s in total. True comes only when every byte went out.
    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        QElapsedTimer t;
        t.start();
        while (done < bytes.size() && t.elapsed() < 5000) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno != EAGAIN) {
                return false;
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
        return done == bytes.size();
    }

    // Reads until a CR arrives or `timeoutMs` passes; `error` tells whether the line failed.
    QByteArray readReply(int timeoutMs = 3000, bool *error = nullptr)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // The loop stops as soon as the bytes end with CR, so one CR-terminated reply is returned
        // as soon as it is complete. The wait is at least 1 ms, because a negative timeout would
        // make poll wait without limit.
        while (!got.endsWith('\r') && t.elapsed() < timeoutMs) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - t.elapsed())));
            // A hangup or error, as when the simulator removes the line, ends the read before it
            // tries to read from the descriptor.
            if (p.revents & (POLLHUP | POLLERR)) {
                if (error)
                    *error = true;
                break;
            }
            char buf[8192];
            // The read runs even after a poll that timed out. With nothing there it fails with
            // EAGAIN and the loop goes on until the time is up.
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, int(n));
            else if (n < 0 && errno != EAGAIN) {
                if (error)
                    *error = true;
                break;
            }
        }
        return got;
    }

    // The literal "write failed" cannot equal any expected reply, so a failed write shows up in
    // the test's message.
    QByteArray exchange(const QByteArray &frame, int timeoutMs = 3000)
    {
        if (!write(frame + '\r'))
            return "write failed";
        return readReply(timeoutMs);
    }

private:
    // -1 while the port is closed or could not be opened.
    int fd_ = -1;
};

} // namespace

TEST(SimulatorOverPty, AddressStartPollAndSpectrum)
{
    TempFolder folder;
    // 5 s of counting take 1.25 s: long enough for a poll to find the MCA counting on a loaded
    // machine too.
    Simulator sim(folder.path(), {.script = QStringLiteral("s1:Tc-99m=900"), .speed = 4});
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    // The simulator publishes its pseudo-terminal as a symlink named COM1 in the folder, and
    // linkPath is what the tests open.
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("COM1"))).isSymLink());
    RawPort port(sim.linkPath());
    ASSERT_TRUE(port.isOpen());

    // The address query answers with the simulator's address, 01 unless the options give another
    // one.
    EXPECT_EQ(port.exchange("#GA"), "!GA01\r");
    EXPECT_EQ(port.exchange("#01CRES;0"), "!01CRES;OK\r");
    EXPECT_EQ(port.exchange("#01CST;0;5"), "!01CST;OK\r");
    EXPECT_TRUE(sim.waitForLogLine(QStringLiteral("acquisition 1 started, script entry 1 \"s1\": Tc-99m=900, 5 s"), 1000));
    // counting records how many polls saw "!01GS;0100". The loop runs until "0000" and fails after
    // 100 polls, each followed by 50 ms.
    int counting = 0, polls = 0;
    QByteArray gs;
    do {
        gs = port.exchange("#01GS");
        counting += gs == "!01GS;0100\r";
        ASSERT_LT(++polls, 100) << gs.toStdString();
        QTest::qWait(50);
    } while (gs != "!01GS;0000\r");
    EXPECT_GT(counting, 0);
    // Split on ';', the reply gives "!01GXT", "1024", "0", … and index 5 is the real time "5".
    // There is one '|' per channel.
    const QByteArray spectrum = port.exchange("#01GXT;2,-1");
    EXPECT_TRUE(spectrum.startsWith("!01GXT;1024;0;")) << spectrum.left(40).toStdString();
    EXPECT_EQ(spectrum.count('|'), 1024);
    EXPECT_EQ(spectrum.split(';').value(5), "5"); // the preset's real time, not the 1.25 s it took

    // frames() lists what the simulator received, without CRs: the three set-up frames, one or
    // more GS polls and the spectrum read last.
    const QStringList frames = sim.frames();
    ASSERT_GE(frames.size(), 5);
    EXPECT_EQ(frames.mid(0, 4), QStringList({"#GA", "#01CRES;0", "#01CST;0;5", "#01GS"}));
    EXPECT_EQ(frames.last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_TRUE(sim.waitForFrame(QStringLiteral("#01GXT;2,-1"), 1000, 3));
}

TEST(SimulatorOverPty, FaultsSwitchedWhileItRuns)
{
    TempFolder folder;
    Simulator sim(folder.path());
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    RawPort port(sim.linkPath());
    EXPECT_EQ(port.exchange("#GA"), "!GA01\r");

    // While silence is on, no reply comes within 400 ms, so exchange returns an empty array.
    ASSERT_TRUE(sim.setFault(QStringLiteral("silence")));
    EXPECT_EQ(port.exchange("#GA", 400), "");
    ASSERT_TRUE(sim.clearFaults());
    EXPECT_EQ(port.exchange("#GA"), "!GA01\r");

    // garbage*1 spoils one reply, which has no '!'. The next GS is answered normally.
    ASSERT_TRUE(sim.faultOnce(QStringLiteral("garbage")));
    EXPECT_FALSE(port.exchange("#01GS").contains('!'));
    EXPECT_EQ(port.exchange("#01GS"), "!01GS;0000\r");

    // A reply in pieces arrives whole, spread over the gaps.
    ASSERT_TRUE(sim.setFault(QStringLiteral("pieces:150")));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(port.exchange("#01GS"), "!01GS;0000\r");
    // Pieces 150 ms apart need at least two gaps, 300 ms, and 280 leaves slack for timer jitter.
    EXPECT_GE(t.elapsed(), 280);
    // The reply comes at once, its CR 2 s later: a read of 1 s has the one without the other.
    ASSERT_TRUE(sim.setFault(QStringLiteral("late-cr:2000")));
    // Clearing by name leaves late-cr on and takes off only pieces.
    ASSERT_TRUE(sim.clearFaults(QStringLiteral("pieces")));
    // The 1000 ms read times out with the reply but no CR. The later read of 5000 ms gets the CR
    // alone.
    EXPECT_EQ(port.exchange("#01GS", 1000), "!01GS;0000");
    EXPECT_EQ(port.readReply(5000), "\r");
    ASSERT_TRUE(sim.clearFaults());

    // busy*1 refuses one start. The next frame gets its normal reply.
    ASSERT_TRUE(sim.setFault(QStringLiteral("busy*1")));
    EXPECT_EQ(port.exchange("#01CST;0;1"), "!01CST;busy\r");
    EXPECT_EQ(port.exchange("#01GS"), "!01GS;0000\r");

    QString answer;
    // An unknown fault name is refused through the control channel, with the reason in the answer
    // text.
    EXPECT_FALSE(sim.control(QStringLiteral("fault unplug"), &answer));
    EXPECT_TRUE(answer.contains(QLatin1String("unknown fault"))) << answer.toStdString();

    // A flood without CR is dropped, and the line goes on working.
    EXPECT_TRUE(port.write(QByteArray(100 * 1024, 'x')));
    // The leading CR ends the overlong line, so "#GA" is read as a fresh frame. The log reports
    // 100 × 1024 = 102400 bytes.
    EXPECT_EQ(port.exchange("\r#GA"), "!GA01\r");
    EXPECT_TRUE(sim.logLines().filter(QStringLiteral("overlong line of 102400 bytes")).size() == 1);
}

TEST(SimulatorOverPty, StationClosesAndReopensThePort)
{
    TempFolder folder;
    Simulator sim(folder.path());
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    for (int round = 0; round < 3; ++round) {
        // Each round's port is closed by its destructor before the next round opens the link
        // again.
        RawPort port(sim.linkPath());
        EXPECT_EQ(port.exchange("#GA"), "!GA01\r") << "round " << round;
    }
    RawPort port(sim.linkPath());
    EXPECT_TRUE(port.write("#01GS\r"));
    port.close(); // the reply to a port closed meanwhile is lost, as on a real line
    // The pause gives the simulator time for the frame written before the close, so the new
    // descriptor's exchange expects only its own reply.
    QTest::qWait(100);
    RawPort again(sim.linkPath());
    EXPECT_EQ(again.exchange("#GA"), "!GA01\r") << sim.logLines().join(QLatin1Char('\n')).toStdString();
}

TEST(SimulatorOverPty, VanishesAndComesBackLikeAnUnpluggedAdapter)
{
    TempFolder folder;
    Simulator sim(folder.path());
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    RawPort port(sim.linkPath());
    EXPECT_EQ(port.exchange("#GA"), "!GA01\r");

    ASSERT_TRUE(sim.vanish());
    EXPECT_FALSE(QFileInfo::exists(sim.linkPath()));
    bool failed = false;
    // The write's result is not checked, because it may already fail on the vanished line. Only
    // the read's error flag is tested.
    port.write("#GA\r");
    port.readReply(500, &failed);
    EXPECT_TRUE(failed);

    ASSERT_TRUE(sim.appear());
    // The old descriptor stays broken, so the reappeared line needs a fresh open through the link.
    RawPort fresh(sim.linkPath());
    EXPECT_EQ(fresh.exchange("#GA"), "!GA01\r") << sim.logLines().join(QLatin1Char('\n')).toStdString();

    // The vanish fault: the line goes after the second reply.
    ASSERT_TRUE(sim.setFault(QStringLiteral("vanish:2")));
    EXPECT_EQ(fresh.exchange("#GA"), "!GA01\r");
    EXPECT_EQ(fresh.exchange("#01GS"), "!01GS;0000\r");
    // qWaitFor keeps the event loop running and checks for up to 2 s whether the link has gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sim.linkExists(); }, 2000));
}

TEST(SimulatorOverPty, PacesRepliesAtTheBaudRate)
{
    TempFolder folder;
    Simulator sim(folder.path(), {.baud = 38400});
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    RawPort port(sim.linkPath());
    QElapsedTimer t;
    t.start();
    const QByteArray spectrum = port.exchange("#01GXT;0", 5000);
    const qint64 elapsed = t.elapsed();
    ASSERT_EQ(spectrum.count('|'), 1024);
    // 8N1 takes 10 bits per byte. About 2070 bytes × 10 / 38400 bits per second gives about 540
    // ms. The 0.9 factor leaves 10% slack below that bound.
    const double wireMs = spectrum.size() * 10.0 * 1000.0 / 38400; // about 540 ms
    // Never sooner than the wire allows; how much later depends on the machine's load.
    EXPECT_GE(elapsed, wireMs * 0.9);
}

TEST(SimulatorOverPty, LinkAndOptionsChecks)
{
    {
        TempFolder folder; // a real file named COM1 is never replaced
        folder.write(QStringLiteral("COM1"), "keep me");
        Simulator sim(folder.path());
        EXPECT_FALSE(sim.isReady());
        EXPECT_TRUE(sim.errorText().contains(QLatin1String("not a link"))) << sim.errorText().toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("COM1")), "keep me");
    }
    {
        // The stale link points at a pseudo-terminal that does not exist. The simulator must
        // replace it and then remove its own link when it is destroyed.
        TempFolder folder; // a stale link from an earlier run is replaced, and removed at the end
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/pts/no-such-pty"), folder.file(QStringLiteral("COM1"))));
        {
            // Address 07 changes the address query's reply to "!GA07".
            Simulator sim(folder.path(), {.address = QStringLiteral("07"), .linkName = QStringLiteral("COM1")});
            ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
            RawPort port(sim.linkPath());
            EXPECT_EQ(port.exchange("#GA"), "!GA07\r");
        }
        EXPECT_FALSE(QFileInfo(folder.file(QStringLiteral("COM1"))).isSymLink());
    }
    {
        TempFolder folder;
        // An unknown nuclide in the script stops the start-up, and errorText says why.
        Simulator sim(folder.path(), {.script = QStringLiteral("s1:Xx-1=5")});
        EXPECT_FALSE(sim.isReady());
        EXPECT_TRUE(sim.errorText().contains(QLatin1String("unknown nuclide"))) << sim.errorText().toStdString();
    }
    QProcess help;
    // The help text must name the options, the fault names and the section on rates, and the
    // program must exit with 0.
    help.start(tessaly::test::simulatorProgram(), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char *word : {"--script", "--speed", "--baud", "--log", "--seed", "silence", "vanish", "appear", "WHAT A RATE MEANS"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
    // An unknown option makes the program exit with code 2.
    EXPECT_EQ(QProcess::execute(tessaly::test::simulatorProgram(), {QStringLiteral("--no-such-option")}), 2);

    TempFolder folder;
    ASSERT_TRUE(Simulator::writeNuklidyDat(folder.file(QStringLiteral("NUKLIDY.DAT"))));
    // The file starts with one record, 1, Tc-99m, 126.6 and 153.4, with one value per CRLF-ended
    // line.
    EXPECT_TRUE(folder.read(QStringLiteral("NUKLIDY.DAT")).startsWith("1\r\nTc-99m\r\n126.6\r\n153.4\r\n"));
}

TEST(SimulatorOverPty, QSerialPortOpensTheLinkAsTheStationDoes)
{
    TempFolder folder;
    Simulator sim(folder.path(), {.script = QStringLiteral("Tc-99m=500"), .speed = 20, .baud = 115200});
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    for (int round = 0; round < 2; ++round) { // opened, closed and opened again, as a port reset does
        QSerialPort port;
        port.setPortName(sim.linkPath());
        port.setBaudRate(115200);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        // The reply is collected in 100 ms waits until it ends with CR, giving up after 5 s.
        auto exchange = [&](const QByteArray &frame) {
            port.write(frame + '\r');
            QByteArray reply;
            QElapsedTimer t;
            t.start();
            while (!reply.endsWith('\r') && t.elapsed() < 5000) {
                port.waitForReadyRead(100);
                reply += port.readAll();
            }
            return reply;
        };
        EXPECT_EQ(exchange("#GA"), "!GA01\r") << "round " << round;
        EXPECT_EQ(exchange("#01CST;0;1"), "!01CST;OK\r");
        // At speed 20 a 1 s preset lasts about 50 ms, so the 100 ms wait lets counting end before
        // the spectrum is read.
        QTest::qWait(100);
        const QByteArray spectrum = exchange("#01GXT;2,-1");
        EXPECT_EQ(spectrum.count('|'), 1024);
        EXPECT_TRUE(spectrum.startsWith("!01GXT;1024;0;")) << spectrum.left(40).toStdString();
        // Closing and opening again in the next round is the same sequence as a port reset.
        port.close();
    }
}

TEST(SimulatorOverPty, ScriptFileAndScriptControl)
{
    TempFolder folder;
    const QString script = folder.write(QStringLiteral("script.txt"),
                                        "# background, then the strip\nbg: Tc-99m=2\ns1: Tc-99m=900 # lower part\ns2: Tc-99m=100\n");
    Simulator sim(folder.path(), {.extraArguments = {QStringLiteral("--script-file"), script}});
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    EXPECT_TRUE(sim.status().contains(QLatin1String("script entry 1 of 3"))) << sim.status().toStdString();
    // Skipping moves the next start to entry 2, so the start below runs s1.
    ASSERT_TRUE(sim.skipScriptEntry());
    EXPECT_TRUE(sim.status().contains(QLatin1String("script entry 2 of 3")));
    RawPort port(sim.linkPath());
    EXPECT_EQ(port.exchange("#01CST;0;1"), "!01CST;OK\r");
    EXPECT_TRUE(sim.waitForLogLine(QStringLiteral("script entry 2 \"s1\": Tc-99m=900, 1 s"), 1000));

    // A new script replaces the old one and starts again at its first entry.
    ASSERT_TRUE(sim.setScript(QStringLiteral("a:Cs-137=10")));
    EXPECT_TRUE(sim.status().contains(QLatin1String("script entry 1 of 1")));
    QString answer;
    EXPECT_FALSE(sim.control(QStringLiteral("script a:Xx-1=5"), &answer));
    EXPECT_TRUE(answer.contains(QLatin1String("unknown nuclide"))) << answer.toStdString();
    // The status reports the new peak channel with one decimal.
    ASSERT_TRUE(sim.setPeakChannel(600));
    EXPECT_TRUE(sim.status().contains(QLatin1String("Cs-137 at channel 600.0")));
    // An unknown control command is refused, and no answer text is asked for.
    EXPECT_FALSE(sim.control(QStringLiteral("no-such-command")));
}
