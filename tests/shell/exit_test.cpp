// The way out of the program: the detector's high voltage is switched off before the program
// ends, and a power-off writes the settings first.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "core/station.h"
#include "instrument/mcalink.h"
#include "shell/exitdialog.h"
#include "simport/inprocessmca.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"
#include "support/linkstate.h"

using namespace tessaly;

namespace {

class ExitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        station.programFolder = folder.path();
        station.dialogs = &dialogs;
        station.platform = &platform;
        station.settings.portNumber = 1;
        station.settings.portSettings = QStringLiteral("115200,n,8,1");
        station.settings.highVoltage = 650;
        link = std::make_unique<McaLink>(station, dialogs);
    }

    std::unique_ptr<test::Simulator> startSimulator(const QStringList &faults = {},
                                                    test::SimulatorOptions o = {})
    {
        auto sim = std::make_unique<test::Simulator>(folder.path(), o);
        EXPECT_TRUE(sim->isReady()) << sim->errorText().toStdString();
        QString error;
        EXPECT_TRUE(link->openPort(1, station.settings.portSettings, &error)) << error.toStdString();
        EXPECT_TRUE(link->sendMcaCommand(QStringLiteral("GA")));  // the address of the MCA
        for (const QString &f : faults)
            EXPECT_TRUE(sim->setFault(f));
        return sim;
    }

    int cybaMessages() const
    {
        int n = 0;
        for (const auto &m : dialogs.shown)
            n += m.kind == QLatin1String("box") && m.text == QLatin1String("Cyba komunikace !");
        return n;
    }

    test::TempFolder folder;
    Station station;
    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    std::unique_ptr<test::InProcessMca> mca;  // the MCA of the cases run in this process
    std::unique_ptr<McaLink> link;
    int ended = 0;
    std::function<void()> end = [this] { ++ended; };
};

}  // namespace

TEST_F(ExitTest, ReturnToSystemSwitchesTheHighVoltageOffAndWritesNoSettings)
{
    auto sim = startSimulator();
    carryOutExit(ExitChoice::ReturnToSystem, station, *link, end);
    EXPECT_TRUE(sim->waitForFrame(QStringLiteral("#01SN;HV=0"), 3000));
    EXPECT_FALSE(folder.exists(QStringLiteral("MCA.CFG")));
    EXPECT_TRUE(platform.calls.isEmpty());
    EXPECT_EQ(dialogs.shown.size(), 0);
    EXPECT_EQ(ended, 1);
}

TEST_F(ExitTest, PowerOffWritesTheSettingsSwitchesTheHighVoltageOffThenAsksForPowerOff)
{
    auto sim = startSimulator();
    // At the power-off request the settings must be on disk and the high voltage off already.
    bool settingsThere = false, voltageOff = false;
    struct Watching : test::RecordingPlatform {
        std::function<void()> before;
        bool powerOff() override
        {
            before();
            return RecordingPlatform::powerOff();
        }
    } watching;
    watching.before = [&] {
        settingsThere = folder.read(QStringLiteral("MCA.CFG")).startsWith("[RS-232]\r\n1\r\n");
        voltageOff = sim->frames().contains(QStringLiteral("#01SN;HV=0"));
    };
    station.platform = &watching;
    carryOutExit(ExitChoice::PowerOff, station, *link, end);
    EXPECT_TRUE(settingsThere);
    EXPECT_TRUE(voltageOff);
    EXPECT_EQ(watching.calls, (QStringList{"beep 200 100", "poweroff"}));
    EXPECT_EQ(ended, 1);
}

TEST_F(ExitTest, DemoRunEndsOnlyTheProgramAndSaysSoWhateverTheChoice)
{
    // The demo runs on a developer's own PC: neither way out may switch it off, and both still
    // switch the high voltage off and end the program.
    station.demo = true;
    dialogs.expect("box", "Ukázkový provoz: končí jen program");
    for (const ExitChoice choice : {ExitChoice::ReturnToSystem, ExitChoice::PowerOff}) {
        SCOPED_TRACE(int(choice));
        auto sim = startSimulator();
        dialogs.shown.clear();
        platform.calls.clear();
        ended = 0;
        carryOutExit(choice, station, *link, end);
        EXPECT_TRUE(sim->waitForFrame(QStringLiteral("#01SN;HV=0"), 3000));
        EXPECT_FALSE(platform.calls.contains(QStringLiteral("poweroff")));
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].text, demoExitMessage(choice));
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("Ukázkový provoz: končí jen program")));
        EXPECT_EQ(ended, 1);
        // The settings are still written on the way to "power-off", as at a station.
        EXPECT_EQ(folder.exists(QStringLiteral("MCA.CFG")), choice == ExitChoice::PowerOff);
        sim.reset();
        QFile::remove(folder.file(QStringLiteral("MCA.CFG")));
        link = std::make_unique<McaLink>(station, dialogs);
    }
}

// The simulated MCA in this process, the link's limits twenty times faster than real time: the
// silence costs milliseconds (the whole program waits a silent MCA out in real time in
// StationEnding.SilentMcaCannotHoldTheEnding).
TEST_F(ExitTest, SilentMcaGivesOneMessageAndTheProgramStillEnds)
{
    const LinkClock fast = LinkClock::faster(20);
    dialogs.expect(QStringLiteral("box"), QStringLiteral("Cyba komunikace !"));
    for (const ExitChoice choice : {ExitChoice::ReturnToSystem, ExitChoice::PowerOff}) {
        SCOPED_TRACE(int(choice));
        link.reset();
        mca = std::make_unique<test::InProcessMca>();
        link = std::make_unique<McaLink>(station, dialogs, *mca);
        link->setClock(fast);
        QString error;
        ASSERT_TRUE(link->openPort(1, station.settings.portSettings, &error)) << error.toStdString();
        ASSERT_TRUE(link->sendMcaCommand(QStringLiteral("GA")));  // the address of the MCA
        ASSERT_TRUE(mca->setFault(QStringLiteral("silence")));
        dialogs.shown.clear();
        platform.calls.clear();
        ended = 0;
        carryOutExit(choice, station, *link, end);
        EXPECT_EQ(cybaMessages(), 1);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(platform.calls.contains(QStringLiteral("poweroff")), choice == ExitChoice::PowerOff);
        EXPECT_TRUE(link->closedForGood());
    }
}

// The adapter unplugged while the exit dialog is open: the failed high-voltage command is told
// once ("Cyba komunikace !"), not a second time as a lost line.
TEST_F(ExitTest, UnpluggedAdapterGivesOneMessageAndTheProgramStillEnds)
{
    dialogs.expect("box", "Cyba komunikace !");
    for (const ExitChoice choice : {ExitChoice::ReturnToSystem, ExitChoice::PowerOff}) {
        SCOPED_TRACE(int(choice));
        auto sim = startSimulator();
        ASSERT_TRUE(sim->vanish());
        dialogs.shown.clear();
        ended = 0;
        carryOutExit(choice, station, *link, end);
        EXPECT_EQ(dialogs.texts(), QStringList{"Cyba komunikace !"});
        EXPECT_EQ(ended, 1);
        EXPECT_TRUE(link->closedForGood());
        sim.reset();
        link = std::make_unique<McaLink>(station, dialogs);
    }
}

// Ended by the system while a spectrum comes in on a slow line: the high voltage goes out by the
// last exchange's own time instead of waiting the spectrum out, and nothing is shown.
TEST_F(ExitTest, EndingFromOutsideWhileASpectrumComesInEndsByTheLastExchangesTime)
{
    station.settings.portSettings = QStringLiteral("19200,n,8,1");
    auto sim = startSimulator({}, {.baud = 19200,
                                   .extraArguments = {"--fill-counts", "-2147483648"}});
    QElapsedTimer took;
    QTimer::singleShot(500, [&] {
        took.start();
        endFromOutside(station, *link, end);
    });
    EXPECT_FALSE(link->sendMcaCommand(QStringLiteral("GXT1")));  // given up
    EXPECT_EQ(ended, 1);
    // Waiting the spectrum out would take till 6.4 s; a loaded machine adds to the 3 s less.
    EXPECT_LE(took.elapsed(), McaLink::kLastExchangeMs + 2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->frames().contains("#01SN;HV=0"); }, 5000))
        << sim->frames().join(" ").toStdString();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(link->closedForGood());
}

TEST_F(ExitTest, EndingWhileASpectrumComesInHearsTheMcaOutThenSwitchesTheHighVoltageOff)
{
    // A spectrum at its widest takes 6.4 s at 19200 baud; the program is told to end 0.5 s in.
    station.settings.portSettings = QStringLiteral("19200,n,8,1");
    auto sim = startSimulator({}, {.baud = 19200,
                                   .extraArguments = {"--fill-counts", "-2147483648"}});
    QTimer::singleShot(500, [&] { carryOutExit(ExitChoice::ReturnToSystem, station, *link, end); });
    EXPECT_FALSE(link->sendMcaCommand(QStringLiteral("GXT1")));  // given up
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(cybaMessages(), 0) << "the MCA took the command after its spectrum";
    EXPECT_EQ(sim->frames().mid(1), QStringList({"#01GXT;2,-1", "#01SN;HV=0"}));
    EXPECT_TRUE(link->closedForGood());
    EXPECT_FALSE(link->sendMcaCommand(QStringLiteral("GS"))) << "nothing goes out any more";
    EXPECT_EQ(sim->frames().size(), 3);
}

TEST_F(ExitTest, BackSendsNothingAndFreesTheLink)
{
    auto sim = startSimulator();
    const int frames = int(sim->frames().size());
    holdLinkQuiet(station.link);
    carryOutExit(ExitChoice::Back, station, *link, end);
    EXPECT_FALSE(station.link.linkBusy());
    EXPECT_EQ(ended, 0);
    QTest::qWait(200);
    EXPECT_EQ(int(sim->frames().size()), frames);
}

TEST(ExitDialog, ThreeButtonsByTooltipAndOneChoice)
{
    ExitDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("Form2"));
    EXPECT_EQ(dialog.accessibleName(), QStringLiteral("Ukončení programu"));
    QStringList tips;
    QToolButton *powerOff = nullptr;
    const auto buttons = dialog.findChildren<QToolButton *>();
    for (QToolButton *b : buttons) {
        tips << b->toolTip();
        if (b->toolTip() == QStringLiteral("Vypnutí PC"))
            powerOff = b;
    }
    EXPECT_EQ(tips, (QStringList{"Zpět do programu", "Návrat do Windows", "Vypnutí PC"}));
    ASSERT_TRUE(powerOff);
    if (const QString dir = qEnvironmentVariable("TESSALY_SCREENSHOTS"); !dir.isEmpty())
        dialog.grab().save(dir + QStringLiteral("/Form2.png"));
    QTimer::singleShot(0, powerOff, &QToolButton::click);
    dialog.exec();
    EXPECT_EQ(dialog.choice(), ExitChoice::PowerOff);
    for (QToolButton *b : buttons)
        EXPECT_FALSE(b->isEnabled());
}
