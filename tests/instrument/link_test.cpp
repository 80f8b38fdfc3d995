// The link against the MCA simulator over a real pseudo-terminal: start-up, exchanges, the
// link watch, faults on the line, the device vanishing and coming back.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <algorithm>
#include <climits>
#include <memory>
#include <unistd.h>
#include <vector>

#include "instrument/mcalink.h"
#include "instrument/replycollector.h"
#include "instrument/serialline.h"
#include "ptypeer.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"
#include "support/linkstate.h"

namespace tessaly {
namespace {

using test::ScriptedDialogs;
using test::Simulator;
using test::SimulatorOptions;
using test::TempFolder;

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        station.programFolder = folder.path();
        station.dialogs = &dialogs;
        station.settings.portNumber = 1;
        station.settings.portSettings = QStringLiteral("115200,n,8,1");
        station.settings.highVoltage = 650.75f;
        station.settings.minCurrent = 5;
        station.settings.gain = 1000;
        station.settings.lld = 20;
        station.settings.uld = 1000;
        station.settings.measureTime = 10;
        link = std::make_unique<McaLink>(station, dialogs);
    }

    static SimulatorOptions withFaults(const QStringList &faults)
    {
        SimulatorOptions o;
        o.faults = faults;
        return o;
    }

    // Starts the simulator and opens the port on it.
    std::unique_ptr<Simulator> startSimulator(SimulatorOptions options = SimulatorOptions())
    {
        auto sim = std::make_unique<Simulator>(folder.path(), options);
        EXPECT_TRUE(sim->isReady()) << sim->errorText().toStdString();
        QString error;
        EXPECT_TRUE(link->openPort(1, station.settings.portSettings, &error))
            << error.toStdString();
        return sim;
    }

    TempFolder folder;
    Station station;
    ScriptedDialogs dialogs;
    std::unique_ptr<McaLink> link;
};

// --- Start-up ------------------------------------------------------------------------------

TEST_F(LinkTest, StartupAddressesResetsAndConfiguresInOrder)
{
    SimulatorOptions options;
    options.address = "07";
    Simulator sim(folder.path(), options);
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    QSignalSpy icon(link.get(), &McaLink::connectedChanged);
    int writes = 0;

    const McaStartup r = connectMca(station, *link, [&] { ++writes; });

    EXPECT_TRUE(r.portOpened) << r.portError.toStdString();
    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(station.link.mcaConnected());
    EXPECT_EQ(writes, 0);  // the port came from MCA.CFG: nothing to write
    EXPECT_EQ(station.link.mcaAddress(), QString("07"));
    EXPECT_EQ(sim.frames(), QStringList({"#GA", "#07CRES;0", "#07SN;RINV=1",
                                         "#07SN;HV=1302;MI=5;ZES=1000;LLD=20;ULD=1000", "#07GN;HW"}));
    EXPECT_EQ(station.link.mcaSerial(), QString("SIM-0001"));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(" | ").toStdString();
    ASSERT_EQ(icon.size(), 2);
    EXPECT_FALSE(icon[0][0].toBool());
    EXPECT_TRUE(icon[1][0].toBool());
    EXPECT_EQ(link->statusText(), QString::fromUtf8("Stav: Data přijata."));
}

TEST_F(LinkTest, EveryHardwareReplyNamesTheMcaThatGaveIt)
{
    // The serial number goes into every result and trail row: asked at the end of the start-up,
    // and taken again from any later hardware reply (the information window's "HW info"), so an
    // MCA changed meanwhile is named by its own number, and one that gives none is not named.
    test::PtyPeer peer(folder.path());
    QByteArray hardware = "!01GN;HW;HV=1300;MI=5;FW=1.2;SER=MCA-4711\r";
    peer.onFrame = [&](const QByteArray &frame) {
        if (frame.startsWith("#01GN;HW"))
            peer.send(hardware);
        else
            peer.answerAsMca(frame);
    };
    const McaStartup r = connectMca(station, *link, {});
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(peer.frames.last(), QByteArray("#01GN;HW\r"));
    EXPECT_EQ(station.link.mcaSerial(), QString("MCA-4711"));

    const std::pair<QByteArray, QString> replies[] = {
        {"!01GN;HW;HV=1300;SER=B-2\r", "B-2"},  // another MCA on the line
        {"!01GN;HW;HV=1300;MI=5\r", ""},        // one that gives no serial
        {"!01GN;HW;SER=AB CD\r", ""},           // nor one that is no serial
        {"!01GN;HW;sn=0815\r", "0815"},
    };
    for (const auto &[reply, serial] : replies) {
        hardware = reply;
        EXPECT_TRUE(link->sendMcaCommand(QStringLiteral("GN;HW"))) << reply.constData();
        EXPECT_EQ(station.link.mcaSerial(), serial) << reply.constData();
    }
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

TEST_F(LinkTest, StartupWithoutPortFallsBackToCom1AndWritesSettings)
{
    Simulator sim(folder.path());
    ASSERT_TRUE(sim.isReady());
    station.settings.portNumber = 0;
    station.settings.portSettings.clear();
    QList<std::pair<int, QString>> written;

    const McaStartup r = connectMca(station, *link, [&] {
        written.append({station.settings.portNumber, station.settings.portSettings});
    });

    EXPECT_TRUE(r.portOpened);
    EXPECT_TRUE(r.connected);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].first, 1);
    EXPECT_EQ(written[0].second, QString("115200,n,8,1"));
    EXPECT_EQ(link->port().portPath(), folder.file("COM1"));
}

TEST_F(LinkTest, StartupWithSilentMcaSaysNothing)
{
    Simulator sim(folder.path(), withFaults({"silence"}));
    ASSERT_TRUE(sim.isReady());
    LinkStateTestAccess::setAddress(station.link, QStringLiteral("05"));

    QElapsedTimer t;
    t.start();
    const McaStartup r = connectMca(station, *link, {});

    EXPECT_TRUE(r.portOpened);
    EXPECT_FALSE(r.connected);
    EXPECT_FALSE(station.link.mcaConnected());
    EXPECT_EQ(station.link.mcaAddress(), QString("00"));
    EXPECT_EQ(station.link.replyBuffer(), QString("ERR"));
    EXPECT_EQ(link->connectionShown(), std::optional<bool>(false));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(sim.frames(), QStringList({"#GA"}));
    EXPECT_GE(t.elapsed(), ReplyCollector::kExchangeLimitMs);
    EXPECT_LT(t.elapsed(), ReplyCollector::kExchangeLimitMs + 1500);
}

TEST_F(LinkTest, StartupStopsAfterAFailedReset)
{
    Simulator sim(folder.path());
    ASSERT_TRUE(sim.isReady());
    dialogs.expect("box", "POZOR, chyba při komunikaci s MCA !");
    // The MCA answers the address query, then falls silent.
    QObject::connect(link.get(), &McaLink::connectedChanged, [&](bool up) {
        if (up)
            sim.setFault("silence");
    });

    const McaStartup r = connectMca(station, *link, {});

    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(station.link.mcaConnected());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, QString("box"));
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(dialogs.shown[0].text, QString::fromUtf8("POZOR, chyba při komunikaci s MCA !"));
    QTest::qWait(300);
    EXPECT_EQ(sim.frames(), QStringList({"#GA", "#01CRES;0"}));
}

TEST_F(LinkTest, PortThatCannotBeOpenedIsReportedNotReplaced)
{
    // COM1 links to an adapter that is not plugged in: a clear error, not another port.
    ASSERT_TRUE(QFile::link(folder.file("ttyUSB-unplugged"), folder.file("COM1")));
    const McaStartup r = connectMca(station, *link, {});
    EXPECT_FALSE(r.portOpened);
    EXPECT_TRUE(r.portError.contains("COM1")) << r.portError.toStdString();
    EXPECT_FALSE(r.connected);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    QFile::remove(folder.file("COM1"));

    Simulator sim(folder.path());
    ASSERT_TRUE(sim.isReady());
    const std::pair<const char *, const char *> unsupported[] = {
        {"115200,n,4,1", "4 datové bity"}, {"115200,n,8,1.5", "1,5 stop bitu"},
        {"115200,q,8,1", "parita"}};
    for (const auto &[settings, why] : unsupported) {
        QString error;
        EXPECT_FALSE(link->openPort(1, settings, &error)) << settings;
        EXPECT_TRUE(error.contains(QString::fromUtf8(why))) << error.toStdString();
        EXPECT_FALSE(link->port().isOpen());
    }
    QString error;
    EXPECT_TRUE(link->openPort(1, "9600,e,7,2", &error)) << error.toStdString();
    EXPECT_TRUE(link->openPort(1, "115200,m,8,1", &error)) << error.toStdString();
    EXPECT_TRUE(link->sendMcaCommand("GA"));
}

TEST(PortOpenFailure, PermissionDeniedTellsWhatToDoABusyPortSaysSoOtherFailuresGiveTheSystemsText)
{
    struct Case {
        QSerialPort::SerialPortError error;
        const char *user;
        bool lacksGroup;
        std::vector<const char *> says;
    };
    const Case cases[] = {
        {QSerialPort::PermissionError, "stanice", true,
         {"COM2 (/dev/ttyUSB0) nelze otevřít", "přístup odepřen (Permission denied)",
          "skupiny dialout", "sudo usermod -aG dialout stanice", "znovu přihlásí"}},
        {QSerialPort::PermissionError, "", true, {"usermod -aG dialout <uživatel>"}},
        // In the group already: the refusal is another program holding the port.
        {QSerialPort::PermissionError, "stanice", false,
         {"COM2 (/dev/ttyUSB0) nelze otevřít: port je obsazen jiným programem (Permission denied)"}},
        {QSerialPort::DeviceNotFoundError, "stanice", true,
         {"COM2 (/dev/ttyUSB0) nelze otevřít: Permission denied"}},
        {QSerialPort::OpenError, "stanice", false, {"nelze otevřít: Permission denied"}},
    };
    for (const Case &c : cases) {
        const QString text = portOpenFailure(2, "/dev/ttyUSB0", c.error, "Permission denied",
                                             c.user, c.lacksGroup);
        SCOPED_TRACE(text.toStdString());
        for (const char *part : c.says)
            EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
        EXPECT_EQ(text.contains("dialout"), c.error == QSerialPort::PermissionError && c.lacksGroup);
        EXPECT_EQ(text.contains("obsazen"), c.error == QSerialPort::PermissionError && !c.lacksGroup);
    }
}

// A port refused because a killed program of another account left its lock file behind: the
// message names the file, its account and how it goes, not "another program holds it".
TEST(PortOpenFailure, AStaleLockFileIsNamedWithItsAccount)
{
    TempFolder locks;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);  // a process number nobody runs now
    const QString device = "/dev/ttyUSB9";
    locks.write("LCK..ttyUSB9", QByteArray::number(child) + "\ntessaly\nstanice-1\n");
    const auto stale = staleSerialLock(device, {locks.path() + "/none", locks.path()});
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->file, locks.file("LCK..ttyUSB9"));
    EXPECT_EQ(stale->pid, child);
    EXPECT_FALSE(stale->account.isEmpty());
    const QString text = portOpenFailure(1, device, QSerialPort::PermissionError,
                                         "Permission error while locking the device", "stanice",
                                         false, stale);
    EXPECT_TRUE(text.contains("port blokuje zámek " + stale->file)) << text.toStdString();
    EXPECT_TRUE(text.contains("účtu " + stale->account)) << text.toStdString();
    EXPECT_TRUE(text.contains("sudo rm " + stale->file)) << text.toStdString();
    EXPECT_FALSE(text.contains("obsazen")) << text.toStdString();

    // A lock whose program runs is a port really in use; a folder without a lock has nothing.
    locks.write("LCK.._srv_stanice_COM1", QByteArray::number(::getpid()) + "\n");
    EXPECT_FALSE(staleSerialLock("/srv/stanice/COM1", {locks.path()}).has_value());
    EXPECT_FALSE(staleSerialLock("/dev/ttyUSB0", {locks.path()}).has_value());
}

TEST_F(LinkTest, PortWithoutPermissionSaysSoAtStartup)
{
    // The simulator's pseudo-terminal with every permission taken away, as a serial device is
    // to an account outside the group dialout.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which opens any device whatever its permissions; "
                        "the message itself is checked by PortOpenFailure";
    Simulator sim(folder.path());
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    const QString device = QFileInfo(folder.file("COM1")).canonicalFilePath();
    ASSERT_TRUE(QFile::setPermissions(device, {})) << device.toStdString();
    const McaStartup r = connectMca(station, *link, {});
    EXPECT_FALSE(r.portOpened);
    EXPECT_TRUE(r.portError.contains("skupiny dialout")) << r.portError.toStdString();
}

// --- Exchanges -----------------------------------------------------------------------------

TEST_F(LinkTest, ExchangeFillsTheLinkStateAndTheSpectrum)
{
    SimulatorOptions options;
    options.script = "s:Cs-137=500";
    options.speed = 50;
    auto sim = startSimulator(options);
    ASSERT_TRUE(link->sendMcaCommand("GA"));
    EXPECT_EQ(station.link.exchangeLabel(), QString::fromUtf8("Čtení adresy MCA"));
    EXPECT_EQ(station.link.expectedReply(), QString("!GA"));

    station.settings.measureTime = 5;
    ASSERT_TRUE(link->sendMcaCommand("CST"));
    EXPECT_EQ(station.link.acquisitionState(), AcquisitionState::Counting);
    EXPECT_EQ(station.link.lastCommandFrame(), QString("#01CST;0;5\r"));

    ASSERT_TRUE(link->sendMcaCommand("GS"));
    EXPECT_EQ(station.link.statusBits().size(), 16);
    EXPECT_TRUE(station.link.replyBuffer().contains(" STAV : " + station.link.statusBits()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return link->sendMcaCommand("GS") && station.link.acquisitionState() == AcquisitionState::Idle; }, 5000));

    // The spectrum comes back to the one who asked for it.
    const std::optional<SpectrumParse> spectrum = link->readSpectrum("GXT1");
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(station.link.lastCommandFrame(), QString("#01GXT;2,-1\r"));
    EXPECT_EQ(station.link.exchangeLabel(), QString::fromUtf8("Čtení spektra ve formátu TXT"));
    SpectrumBuffer read;
    applySpectrumReply(*spectrum, read);
    EXPECT_NEAR(read.realTime, 5.0, 0.01);
    EXPECT_GT(read.liveTime, 4.0);
    EXPECT_LE(read.liveTime, read.realTime);
    std::int64_t sum = 0;
    for (int ch = 1; ch <= 1023; ++ch)
        sum += read.counts[std::size_t(ch)];
    EXPECT_GT(sum, 1000);
    EXPECT_EQ(read.counts[1024], 0);
    EXPECT_GT(read.headerCounts, 0);

    // Refusals are successful exchanges, told in the information window without waiting.
    dialogs.expect("message", "Měření již NEprobíhá.");
    dialogs.expect("message", "Stav kalibrace");
    ASSERT_TRUE(link->sendMcaCommand("CSP"));
    EXPECT_EQ(station.link.acquisitionState(), AcquisitionState::Idle);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, QString("Pozor"));
    EXPECT_EQ(dialogs.shown[0].text, QString::fromUtf8("Měření již NEprobíhá."));
    EXPECT_FALSE(dialogs.shown[0].modal);

    ASSERT_TRUE(link->sendMcaCommand("GSZ"));
    EXPECT_EQ(station.link.calibrationStatus(), QString("0"));
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].title, QString("Informace"));
    EXPECT_TRUE(dialogs.shown[1].text.startsWith("Stav kalibrace\nStatus = 0\nFlaf = "));
    EXPECT_FALSE(dialogs.shown[1].modal);
}

TEST_F(LinkTest, StatusLineFollowsPortEvents)
{
    EXPECT_EQ(link->statusText(), QString("MCA"));
    auto sim = startSimulator();
    QSignalSpy spy(link.get(), &McaLink::statusTextChanged);
    link->port().reportEvent(1004);
    EXPECT_EQ(link->statusText(), QString("Chyba: Framing Error"));
    ASSERT_TRUE(link->sendMcaCommand("GA"));
    EXPECT_EQ(link->statusText(), QString::fromUtf8("Stav: Data přijata."));
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[1][0].toString(), QString::fromUtf8("Stav: Data přijata."));
}

TEST_F(LinkTest, StartRefusals)
{
    auto sim = startSimulator(withFaults({"error*1"}));
    dialogs.expect("message", "Nastala chyba při startu měření.");
    dialogs.expect("message", "Měření již probíhá.");
    ASSERT_TRUE(link->sendMcaCommand("GA"));
    EXPECT_TRUE(link->sendMcaCommand("CST"));
    EXPECT_EQ(station.link.acquisitionState(), AcquisitionState::Idle);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, QString("Chyba"));
    EXPECT_EQ(dialogs.shown[0].text,
              QString::fromUtf8("Nastala chyba při startu měření.\nKód chyby : E05"));
    EXPECT_FALSE(dialogs.shown[0].modal);

    ASSERT_TRUE(sim->setFault("busy*1"));
    EXPECT_TRUE(link->sendMcaCommand("CST"));
    EXPECT_EQ(station.link.acquisitionState(), AcquisitionState::Idle);
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].title, QString("Pozor"));
    EXPECT_EQ(dialogs.shown[1].text,
              QString::fromUtf8("Měření již probíhá.\nMusíte nejdříve provézt STOP měření. "));
}

// Each fault: what the exchange gives, then the next exchange once the MCA answers properly.
TEST_F(LinkTest, FaultsOnTheLineFailTheExchangeAndTheNextOneWorks)
{
    struct Case {
        const char *fault;
        bool ok;
        const char *replyStart;
        qint64 minMs, maxMs;
    } cases[] = {
        {"garbage", false, "ERR", 0, 1000},
        {"wrong-address", false, "ERR!", 0, 1000},
        {"late-cr:4000", false, "ERR!01GS;", 3000, 4000},  // no CR within 3 s
        {"pieces:200", true, "!01GS;", 350, 1500},
        {"noise", true, "", 0, 1000},
    };
    auto sim = startSimulator();
    ASSERT_TRUE(link->sendMcaCommand("GA"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(sim->setFault(c.fault));
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(link->sendMcaCommand("GS"), c.ok);
        const qint64 took = t.elapsed();
        EXPECT_TRUE(station.link.replyBuffer().startsWith(c.replyStart))
            << station.link.replyBuffer().toStdString();
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        if (!c.ok) {
            EXPECT_TRUE(station.link.replyBuffer().endsWith('\r'));
        }
        ASSERT_TRUE(sim->clearFaults());
        QTest::qWait(c.ok ? 0 : 1200);  // let the late CR of the fault arrive and be dropped
        EXPECT_TRUE(link->sendMcaCommand("GS")) << station.link.replyBuffer().toStdString();
        EXPECT_TRUE(station.link.replyBuffer().startsWith("!01GS;"))
            << station.link.replyBuffer().toStdString();
    }
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

TEST_F(LinkTest, DeviceVanishesAndComesBack)
{
    auto sim = startSimulator();
    ASSERT_TRUE(link->sendMcaCommand("GA"));
    releaseLinkQuiet(station.link);
    // The watch's query runs on while the tick returns: its outcome shows when it comes.
    const auto watchShows = [&](bool connected) {
        return QTest::qWaitFor(
            [&] {
                link->linkWatchTick();
                return link->connectionShown() == std::optional<bool>(connected);
            },
            8000);
    };
    EXPECT_TRUE(watchShows(true));

    ASSERT_TRUE(sim->vanish());
    dialogs.expect("box", "Chyba komunikace...");  // the exchange that found the line gone
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(link->sendMcaCommand("GS"));
    EXPECT_LT(t.elapsed(), 2 * ReplyCollector::kExchangeLimitMs) << "one limit, not two";
    EXPECT_TRUE(station.link.replyBuffer().startsWith("ERR"));
    EXPECT_TRUE(link->statusText().startsWith("Chyba: ")) << link->statusText().toStdString();

    // The watch notices quietly: no message every second.
    const int shownBefore = int(dialogs.shown.size());
    EXPECT_TRUE(watchShows(false));
    link->linkWatchTick();
    QTest::qWait(100);
    EXPECT_EQ(link->connectionShown(), std::optional<bool>(false));
    EXPECT_EQ(dialogs.shown.size(), shownBefore);
    EXPECT_EQ(station.link.mcaAddress(), QString("00"));

    ASSERT_TRUE(sim->appear());
    EXPECT_TRUE(watchShows(true));
    EXPECT_EQ(station.link.mcaAddress(), QString("01"));
    EXPECT_TRUE(link->sendMcaCommand("GS")) << station.link.replyBuffer().toStdString();
}

TEST_F(LinkTest, VanishInTheMiddleOfAReplyDoesNotHang)
{
    auto sim = startSimulator(withFaults({"pieces:300"}));
    ASSERT_TRUE(link->sendMcaCommand("GA"));
    dialogs.expect("box", "Chyba komunikace...");
    QTimer::singleShot(150, [&] { sim->vanish(); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(link->sendMcaCommand("GXT1"));
    EXPECT_LT(t.elapsed(), 4000);
    ASSERT_TRUE(sim->appear());
    ASSERT_TRUE(sim->clearFaults());
    EXPECT_TRUE(link->sendMcaCommand("GXT1")) << station.link.replyBuffer().toStdString();
}

// --- One exchange at a time, and the watch ------------------------------------------------

TEST_F(LinkTest, ExchangeAskedForWhileAnotherWaitsIsHeldBack)
{
    auto sim = startSimulator(withFaults({"pieces:400"}));  // each reply takes about 0.8 s
    ASSERT_TRUE(link->sendMcaCommand("GA"));
    releaseLinkQuiet(station.link);
    station.settings.measureTime = 3;
    ASSERT_TRUE(link->sendMcaCommand("CST"));
    ASSERT_TRUE(sim->clearFaults());
    ASSERT_TRUE(sim->setFault("pieces:400"));
    const int before = int(sim->frames().size());
    // The MCA has ended its 3 s (0.15 s at the simulator's speed) when the stop reaches it.
    dialogs.expect("message", "Měření již NEprobíhá.");

    // While the status query waits, the watch ticks and the operator presses Stop.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, link.get(), &McaLink::linkWatchTick);
    watch.start(100);
    bool stopOk = false;
    QString stopFrameSeenWhileGsWaited;
    QTimer::singleShot(200, [&] {
        EXPECT_TRUE(link->exchangeWaiting());
        stopOk = link->sendMcaCommand("CSP");
    });
    const bool gsOk = link->sendMcaCommand("GS");
    const QString gsReply = station.link.replyBuffer();
    const QString gsBits = station.link.statusBits();
    watch.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !link->exchangeWaiting(); }, 3000));

    EXPECT_TRUE(gsOk);
    EXPECT_TRUE(stopOk);
    // The status query took apart its own reply, not the stop's.
    EXPECT_TRUE(gsReply.startsWith("!01GS;")) << gsReply.toStdString();
    EXPECT_EQ(gsBits.size(), 16);
    const QStringList frames = sim->frames().mid(before);
    ASSERT_GE(frames.size(), 2);
    EXPECT_EQ(frames[0], QString("#01GS"));
    EXPECT_EQ(frames[1], QString("#01CSP;0"));
    // The watch kept out while either exchange waited.
    for (int i = 2; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], QString("#GA"));
}

TEST_F(LinkTest, WatchAsksOnceASecondOnlyWhileTheLinkIsFree)
{
    auto sim = startSimulator();
    QSignalSpy icon(link.get(), &McaLink::connectedChanged);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, link.get(), &McaLink::linkWatchTick);
    tick.start(1000);

    holdLinkQuiet(station.link);  // as during the start-up
    QTest::qWait(2300);
    EXPECT_TRUE(sim->frames().isEmpty());

    releaseLinkQuiet(station.link);
    QTest::qWait(3300);
    const int asked = int(sim->frames().count("#GA"));
    EXPECT_GE(asked, 3);
    EXPECT_LE(asked, 4);
    EXPECT_EQ(sim->frames().size(), asked);
    ASSERT_EQ(icon.size(), 1);  // shown once, not at every tick
    EXPECT_TRUE(icon[0][0].toBool());

    holdLinkQuiet(station.link);
    const int before = int(sim->frames().size());
    QTest::qWait(2200);
    EXPECT_EQ(sim->frames().size(), before);
}

// --- Line speed: limits that follow the line, and the tail of a cut reply ---------------------

// The MCA's spectrum at its widest: every channel -2147483648, 11 characters and a bar each.
SimulatorOptions widestSpectrumAt(int baud)
{
    SimulatorOptions o;
    o.baud = baud;
    o.extraArguments = {"--fill-counts", "-2147483648"};
    return o;
}

TEST_F(LinkTest, SpectrumAtItsWidestIsReadAtSlowLineSpeeds)
{
    for (int baud : {9600, 19200}) {
        SCOPED_TRACE(baud);
        station.settings.portSettings = QStringLiteral("%1,n,8,1").arg(baud);
        auto sim = startSimulator(widestSpectrumAt(baud));
        ASSERT_TRUE(link->sendMcaCommand("GA"));
        SpectrumBuffer read;
        read.counts.fill(7);
        QElapsedTimer t;
        t.start();
        const std::optional<SpectrumParse> spectrum = link->readSpectrum("GXT1");
        ASSERT_TRUE(spectrum) << station.link.replyBuffer().left(60).toStdString();
        applySpectrumReply(*spectrum, read);
        const qsizetype bytes = station.link.replyBuffer().size();
        EXPECT_GT(bytes, 12000);
        EXPECT_GE(t.elapsed(), bytes * 10 * 1000 / baud * 9 / 10);  // it came at the line's pace
        const auto &raw = read.counts;
        EXPECT_TRUE(std::all_of(raw.begin() + 1, raw.begin() + 1024,
                                [](qint32 v) { return v == INT32_MIN; }));
        EXPECT_EQ(raw[1024], 7);  // channel 1024 is not taken from the reply
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(" | ").toStdString();
        sim.reset();
        link->closePort();
    }
}

TEST_F(LinkTest, TailOfACutReplyIsDroppedBeforeTheNextFrame)
{
    // The MCA sends at 19200 baud on a port told 115200: the spectrum's limit ends while its
    // widest reply (6.4 s on the line) is still coming, and the MCA goes on sending.
    auto sim = startSimulator(widestSpectrumAt(19200));
    ASSERT_TRUE(link->sendMcaCommand("GA"));
    EXPECT_FALSE(link->sendMcaCommand("GXT1"));
    EXPECT_TRUE(station.link.replyBuffer().startsWith("ERR!01GXT;"));
    EXPECT_FALSE(station.link.replyBuffer().endsWith("|\r")) << "the reply was cut";
    // At once the next exchange: it answers its own question, not with the spectrum's tail.
    for (const char *command : {"GS", "GA", "GS"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(link->sendMcaCommand(command)) << station.link.replyBuffer().left(80).toStdString();
        EXPECT_FALSE(station.link.replyBuffer().contains("-2147483648"));
    }
    EXPECT_EQ(sim->frames().mid(1), QStringList({"#01GXT;2,-1", "#01GS", "#GA", "#01GS"}));
}

TEST_F(LinkTest, WatchTickReturnsAtOnceAndItsOutcomeComesLater)
{
    auto sim = startSimulator();
    ASSERT_TRUE(link->sendMcaCommand("GA"));
    link->showConnection(true);
    ASSERT_TRUE(sim->setFault("silence"));
    releaseLinkQuiet(station.link);
    QSignalSpy icon(link.get(), &McaLink::connectedChanged);
    const int before = int(sim->frames().size());

    QElapsedTimer t;
    t.start();
    link->linkWatchTick();
    EXPECT_LT(t.elapsed(), ReplyCollector::kExchangeLimitMs / 2) << "the tick waited for the MCA";
    EXPECT_TRUE(link->exchangeWaiting());
    link->linkWatchTick();  // a tick while the query waits asks nothing more
    EXPECT_TRUE(icon.isEmpty());

    // An exchange asked for meanwhile is held back until the watch has its outcome.
    EXPECT_TRUE(sim->waitForFrame("#GA", 3000, before));  // it met the silent MCA
    QTest::qWait(200);
    ASSERT_TRUE(sim->clearFaults());
    EXPECT_TRUE(link->sendMcaCommand("GA")) << station.link.replyBuffer().toStdString();
    ASSERT_EQ(icon.size(), 1);
    EXPECT_FALSE(icon[0][0].toBool());  // the silent query failed first
    EXPECT_EQ(sim->frames().mid(before), QStringList({"#GA", "#GA"}));
    EXPECT_EQ(station.link.mcaAddress(), QString("01"));

    // The MCA answers again: a later tick shows it connected.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            link->linkWatchTick();
            return link->connectionShown() == std::optional<bool>(true);
        },
        3000));
}

// --- Faults only a hand-made peer can produce ----------------------------------------------

TEST_F(LinkTest, FloodWithoutCrIsCutAndTheNextExchangeWorks)
{
    test::PtyPeer peer(folder.path());
    ASSERT_TRUE(link->openPort(1, "115200,n,8,1"));
    LinkStateTestAccess::setAddress(station.link, QStringLiteral("01"));
    peer.onFrame = [&](const QByteArray &frame) {
        if (peer.frames.size() == 1)
            peer.send(QByteArray(100 * 1024, 'x'));  // 100 kB and no CR
        else
            peer.answerAsMca(frame);
    };
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(link->sendMcaCommand("GS"));
    EXPECT_LT(t.elapsed(), 2000);  // cut at the size limit, not at a time limit
    EXPECT_LE(station.link.replyBuffer().size(), ReplyCollector::kMaxReplyBytes + 4);
    EXPECT_TRUE(station.link.replyBuffer().startsWith("ERRxxx"));

    QTest::qWait(300);  // the rest of the flood arrives and is dropped
    peer.statusWord = "0100";
    EXPECT_TRUE(link->sendMcaCommand("GS")) << station.link.replyBuffer().left(40).toStdString();
    EXPECT_EQ(station.link.acquisitionState(), AcquisitionState::Counting);
}

TEST_F(LinkTest, ReplyAfterTheTimeLimitIsNotTakenForTheNextOne)
{
    test::PtyPeer peer(folder.path());
    ASSERT_TRUE(link->openPort(1, "115200,n,8,1"));
    LinkStateTestAccess::setAddress(station.link, QStringLiteral("01"));
    peer.onFrame = [&](const QByteArray &) {
        if (peer.frames.size() == 1)
            peer.sendAfter(5300, "!01GS;0100\r");  // counting, but too late
        else
            peer.sendAfter(500, "!01GS;0000\r");
    };
    LinkStateTestAccess::setAcquisitionState(station.link, AcquisitionState::StopRequested);
    EXPECT_FALSE(link->sendMcaCommand("GS"));
    EXPECT_EQ(station.link.replyBuffer(), QString("ERR"));
    EXPECT_EQ(station.link.acquisitionState(), AcquisitionState::StopRequested);
    link->waitSeconds(0.6f);  // the late reply comes while nothing waits
    EXPECT_TRUE(link->sendMcaCommand("GS"));
    EXPECT_EQ(station.link.acquisitionState(), AcquisitionState::Idle);
    EXPECT_EQ(station.link.statusBits(), QString("0000000000000000"));
}

TEST_F(LinkTest, GarbledStatusWordFailsInsteadOfEndingTheAcquisition)
{
    test::PtyPeer peer(folder.path());
    ASSERT_TRUE(link->openPort(1, "115200,n,8,1"));
    LinkStateTestAccess::setAddress(station.link, QStringLiteral("01"));
    peer.onFrame = [&](const QByteArray &) { peer.send("!01GS;0?\r"); };
    LinkStateTestAccess::setAcquisitionState(station.link, AcquisitionState::Counting);
    EXPECT_FALSE(link->sendMcaCommand("GS"));
    EXPECT_EQ(station.link.acquisitionState(), AcquisitionState::Counting);
    EXPECT_TRUE(station.link.replyBuffer().startsWith("ERR!01GS;0?"));
}

TEST_F(LinkTest, WaitSecondsKeepsEventsRunning)
{
    int ticks = 0;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] { ++ticks; });
    t.start(50);
    QElapsedTimer clock;
    clock.start();
    link->waitSeconds(0.5f);
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_GT(ticks, 0) << "the event loop ran while the link waited";

    // The wait runs by the link's clock: on one twenty times faster, 0.5 s of it pass.
    const LinkClock fast = LinkClock::faster(20);
    link->setClock(fast);
    const int ticksBefore = ticks;
    const qint64 from = fast.nowMs();
    t.start(5);
    link->waitSeconds(0.5f);
    EXPECT_GE(fast.nowMs() - from, 500);
    EXPECT_GT(ticks, ticksBefore) << "the event loop ran while the link waited";
    link.reset();  // before the clock goes
}

}  // namespace
}  // namespace tessaly
