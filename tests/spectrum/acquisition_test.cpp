// The measuring cycle against the MCA simulator over a real pseudo-terminal: what a measurement
// returns, the one rule for a silent or lost MCA, the two ways to stop, the busy token, and the
// window count for a named nuclide that no plot redraw can change.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "instrument/mcalink.h"
#include "spectrum/acquisition.h"
#include "spectrum/calibration.h"
#include "spectrum/servicefields.h"
#include "spectrum/spectrumplot.h"
#include "support/linkstate.h"
#include "support/qtwarnings.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

using namespace tessaly;
using namespace tessaly::test;

namespace {

class AcquisitionTest : public ::testing::Test {
protected:
    void start(SimulatorOptions options = {})
    {
        if (options.script.isEmpty())
            options.script = QStringLiteral("a:Tc-99m=2000");
        sim = std::make_unique<Simulator>(folder.path(), options);
        ASSERT_TRUE(sim->isReady()) << sim->errorText().toStdString();
        // Only what the link itself says about a vanished line or a refused start may show.
        dialogs.strict = true;
        dialogs.expect(QStringLiteral("box"), QStringLiteral("Chyba komunikace..."));
        dialogs.expect(QStringLiteral("message"), QString::fromUtf8("Měření již probíhá."));
        st.programFolder = folder.path();
        st.dialogs = &dialogs;
        st.platform = &platform;
        st.settings.portNumber = 1;
        st.settings.portSettings = QStringLiteral("115200,n,8,1");
        st.settings.peakCentre = 512;
        st.settings.measureTime = 10;
        st.settings.highVoltage = 600;
        st.nuclides = {{1, QStringLiteral("Tc-99m"), 126.6f, 153.4f},
                       {2, QStringLiteral("I-131"), 330.5f, 400.0f}};
        link = std::make_unique<McaLink>(st, dialogs);
        QString error;
        ASSERT_TRUE(link->openPort(1, st.settings.portSettings, &error)) << error.toStdString();
        ASSERT_TRUE(link->sendMcaCommand(QStringLiteral("GA")));
        releaseLinkQuiet(st.link);
        acquisition = std::make_unique<Acquisition>(st, *link);
        framesBefore = int(sim->frames().size());
    }

    QStringList newFrames() const { return sim->frames().mid(framesBefore); }

    // Switches `fault` on once the MCA is counting (after the first spectrum read).
    Acquisition::Hooks faultWhileCounting(const QString &fault)
    {
        Acquisition::Hooks hooks;
        hooks.counting = [this, fault](const SpectrumReading &) {
            if (faulted)
                return;
            faulted = true;
            EXPECT_TRUE(fault == QLatin1String("vanish") ? sim->vanish() : sim->setFault(fault));
        };
        return hooks;
    }

    QtWarningsFail qtWarnings;
    TempFolder folder;
    std::unique_ptr<Simulator> sim;
    Station st;
    ScriptedDialogs dialogs;
    RecordingPlatform platform;
    std::unique_ptr<McaLink> link;
    std::unique_ptr<Acquisition> acquisition;
    int framesBefore = 0;
    bool faulted = false;
};

TEST_F(AcquisitionTest, ReturnsTheFinalReadingAndItsWindowCountForTheNamedNuclide)
{
    start();
    int readsWhileCounting = 0;
    bool busyWhileCounting = true;
    Acquisition::Hooks hooks;
    hooks.counting = [&](const SpectrumReading &r) {
        ++readsWhileCounting;
        busyWhileCounting = busyWhileCounting && st.link.linkBusy() && acquisition->measuring();
        EXPECT_EQ(r.counts, st.spectra.displaySpectrum) << "the display shows the running spectrum";
    };
    const SpectrumReading r = acquisition->measure(hooks);

    ASSERT_EQ(r.status, SpectrumReading::Status::Completed);
    EXPECT_GT(readsWhileCounting, 0);
    EXPECT_TRUE(busyWhileCounting) << "the busy token is held while the MCA counts";
    EXPECT_FALSE(st.link.linkBusy()) << "and given back at the end";
    EXPECT_EQ(st.link.acquisitionState(), AcquisitionState::Idle);
    EXPECT_EQ(newFrames().first(), QStringLiteral("#01CST;0;10"));
    EXPECT_EQ(newFrames().last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_EQ(r.counts, st.spectra.lastSpectrum) << "the final spectrum";
    EXPECT_FLOAT_EQ(float(r.realTime), 10.0f);
    EXPECT_GT(r.liveTime, 9.0);
    EXPECT_LE(r.liveTime, 10.0);
    EXPECT_GT(r.headerCounts, 0);

    // 2000 counts/s in the Tc-99m window over the live time; the I-131 window is another count.
    const WindowCount tc = acquisition->windowCount(r, 0, kServiceReferenceKeV);
    EXPECT_EQ(tc.nuclide, 0);
    EXPECT_NEAR(double(tc.counts) / r.liveTime, 2000, 150);
    EXPECT_EQ(tc.counts, windowSum(r.counts, tc.low, tc.high));
    const WindowCount i131 = acquisition->windowCount(r, 1, kServiceReferenceKeV);
    EXPECT_LT(i131.counts, tc.counts / 4);

    // Plots redrawn on other nuclides change neither the reading, its count, nor the purity
    // test's nuclide or the count the panels show.
    st.spectra.windowNuclide = 0;
    showWindowCount(st.spectra, tc);
    SpectrumPlot service(st, PlotKind::Service);
    SpectrumPlot measuring(st, PlotKind::Measuring);
    service.setServiceNuclide(1);
    service.redraw();
    measuring.redraw();
    service.flush();
    measuring.flush();
    EXPECT_EQ(service.frame().windowLow, i131.low) << "the service plot draws its own nuclide";
    EXPECT_EQ(st.spectra.windowNuclide, 0);
    EXPECT_EQ(st.spectra.windowCounts, tc.counts);
    EXPECT_EQ(st.spectra.windowLow, tc.low);
    EXPECT_EQ(acquisition->windowCount(r, 0, kServiceReferenceKeV).counts, tc.counts);
}

// The one rule for a silent or lost MCA, and the operator's STOP, for the purity test's
// measurement (which keeps StopRequested) and for the others (which end Idle).
struct EndCase {
    const char *name;
    const char *fault;  // switched on while counting; nullptr: the operator's STOP instead
    Acquisition::Unfinished unfinished;
    SpectrumReading::Status status;
    bool stopCommand;    // "CSP" sent at the end
    int minMs, maxMs;    // from the start of the measurement to its end
};
void PrintTo(const EndCase &c, std::ostream *os);

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class AcquisitionEndTest : public AcquisitionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AcquisitionEndTest, EndsWithoutAFinalRead)
{
    const EndCase &c = GetParam();
    start({.speed = 1});
    st.settings.measureTime = 300;
    Acquisition::Hooks hooks;
    if (c.fault) {
        hooks = faultWhileCounting(QString::fromLatin1(c.fault));
    } else {
        hooks.counting = [this](const SpectrumReading &) { acquisition->requestStop(); };
    }
    bool pollingEnded = false;
    hooks.pollingEnded = [&] { pollingEnded = true; };
    QElapsedTimer clock;
    clock.start();
    const SpectrumReading r = acquisition->measure(hooks, c.unfinished);
    const qint64 ms = clock.elapsed();

    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(pollingEnded);
    EXPECT_TRUE(r.anySpectrum()) << "what was read while counting is kept";
    EXPECT_GE(ms, c.minMs);
    EXPECT_LT(ms, c.maxMs);
    EXPECT_FALSE(st.link.linkBusy());
    EXPECT_EQ(st.link.acquisitionState(), c.unfinished == Acquisition::Unfinished::StopRequested
                                            ? AcquisitionState::StopRequested
                                            : AcquisitionState::Idle);
    const QStringList frames = newFrames();
    EXPECT_FALSE(frames.contains(QStringLiteral("#01GXT;2,-1"))) << "no final read";
    EXPECT_EQ(frames.contains(QStringLiteral("#01CSP;0")), c.stopCommand)
        << frames.join(u' ').toStdString();
    // The acquisition itself shows nothing (strict dialogs): the caller says what happened.
    EXPECT_TRUE(dialogs.unexpected.isEmpty());
}

// A silent MCA is given up after kSilentMcaLimitMs without a good poll (one poll in flight and
// the stop command's own limit on top); a vanished line at once, with no stop command.
const EndCase kEndCases[] = {
    {"SilentPurityPart", "silence", Acquisition::Unfinished::StopRequested,
     SpectrumReading::Status::LinkLost, true, int(kSilentMcaLimitMs), 22000},
    {"VanishedLine", "vanish", Acquisition::Unfinished::Idle, SpectrumReading::Status::LinkLost,
     false, 0, 6000},
    {"OperatorStop", nullptr, Acquisition::Unfinished::StopRequested,
     SpectrumReading::Status::Stopped, true, 0, 3000},
};

INSTANTIATE_TEST_SUITE_P(Ends, AcquisitionEndTest, ::testing::ValuesIn(kEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AcquisitionTest, TheServiceStopEndsCountingAndTheFinalSpectrumIsRead)
{
    start({.speed = 1});
    st.settings.measureTime = 300;
    Acquisition other(st, *link);  // the service panel's Stop, pressed while this one counts
    Acquisition::Hooks hooks;
    bool stopped = false;
    hooks.counting = [&](const SpectrumReading &r) {
        if (!stopped && r.realTime >= 1) {
            stopped = true;
            QTimer::singleShot(0, [&] { EXPECT_TRUE(other.stopCounting()); });
        }
    };
    const SpectrumReading r = acquisition->measure(hooks);
    EXPECT_EQ(r.status, SpectrumReading::Status::Completed);
    EXPECT_LT(r.realTime, 10.0);
    EXPECT_EQ(newFrames().last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_FALSE(st.link.linkBusy());
}

TEST_F(AcquisitionTest, ARefusedStartReturnsAtOnceAndGivesTheTokenBack)
{
    start({.faults = {QStringLiteral("busy")}});
    bool started = false;
    Acquisition::Hooks hooks;
    hooks.started = [&] { started = true; };
    const SpectrumReading r = acquisition->measure(hooks);
    EXPECT_EQ(r.status, SpectrumReading::Status::StartRefused);
    EXPECT_TRUE(started) << "the MCA answered the start";
    EXPECT_FALSE(r.anySpectrum());
    EXPECT_EQ(newFrames(), QStringList{QStringLiteral("#01CST;0;10")});
    EXPECT_FALSE(st.link.linkBusy());
}

// An MCA that falls silent while it calibrates is given up on by the same rule, without the
// operator's Stop and without a final read, and the result window says that it did not answer.
TEST_F(AcquisitionTest, CalibrationWithASilentMcaEndsAndSaysSo)
{
    start({.speed = 1});
    dialogs.strict = false;  // the link shows the calibration state at every poll
    st.settings.measureTime = 300;
    Calibration calibration(st, *link, *acquisition, dialogs);
    Calibration::Hooks hooks;
    hooks.started = [this] { EXPECT_TRUE(sim->setFault(QStringLiteral("silence"))); };
    QElapsedTimer clock;
    clock.start();
    const Calibration::Result r = calibration.run(hooks);
    const qint64 ms = clock.elapsed();

    EXPECT_EQ(r.outcome, Calibration::Outcome::Finished);
    EXPECT_EQ(r.resultText, calibrationNoAnswerText());
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.last().title, Calibration::resultTitle());
    EXPECT_EQ(dialogs.shown.last().text, calibrationNoAnswerText());
    EXPECT_GE(ms, kSilentMcaLimitMs);
    EXPECT_LT(ms, 22000);
    EXPECT_EQ(st.link.acquisitionState(), AcquisitionState::Idle);
    EXPECT_FALSE(st.link.linkBusy());
    const QStringList frames = newFrames();
    EXPECT_TRUE(frames.contains(QStringLiteral("#01CSP;0"))) << frames.join(u' ').toStdString();
    EXPECT_FALSE(frames.contains(QStringLiteral("#01GXT;2,-1")));
}

// One garbled state reply while the MCA calibrates does not end the polling: the result shown
// is the one the MCA reports when it has finished, read with its spectrum.
TEST_F(AcquisitionTest, CalibrationOutlivesOneGarbledStateReply)
{
    start({.speed = 20});
    dialogs.strict = false;  // the link shows the calibration state at every poll
    st.settings.measureTime = 20;
    st.settings.peakLeft = 462;   // where the MCA looks for the Cs-137 peak
    st.settings.peakRight = 565;
    Calibration calibration(st, *link, *acquisition, dialogs);
    Calibration::Hooks hooks;
    hooks.started = [this] { EXPECT_TRUE(sim->faultOnce(QStringLiteral("garbage"))); };
    bool spectrumRead = false;
    hooks.spectrumRead = [&](const SpectrumReading &r) {
        spectrumRead = true;
        EXPECT_GT(r.headerCounts, 0);
    };
    const Calibration::Result r = calibration.run(hooks);

    EXPECT_EQ(r.outcome, Calibration::Outcome::Finished);
    EXPECT_TRUE(r.resultText.contains(QString::fromUtf8("Kalibrace proběhla úspěšně !")))
        << r.resultText.toStdString();
    EXPECT_TRUE(spectrumRead);
    EXPECT_EQ(st.link.calibrationStatus(), QStringLiteral("0")) << "the MCA had finished";
    const QStringList frames = newFrames();
    const qsizetype start = frames.indexOf(QRegularExpression(QStringLiteral("^#01CSZ;.*")));
    ASSERT_GE(start, 0);
    EXPECT_GE(frames.mid(start).count(QStringLiteral("#01GSZ")), 3)
        << "polled on after the garbled reply: " << frames.join(u' ').toStdString();
    EXPECT_EQ(frames.last(), QStringLiteral("#01GXT;2,-1"));
}

TEST(BusyToken, HeldByEveryTokenAndByTheQuietTime)
{
    LinkState link;
    EXPECT_TRUE(link.linkBusy()) << "quiet until the start-up has run";
    releaseLinkQuiet(link);
    EXPECT_FALSE(link.linkBusy());
    {
        BusyToken outer(link);
        {
            BusyToken inner(link);  // the service panel's Stop while its measurement runs
            EXPECT_TRUE(link.linkBusy());
        }
        EXPECT_TRUE(link.linkBusy()) << "the measurement still holds its token";
        releaseLinkQuiet(link);  // the main window's dispatcher after another action
        EXPECT_TRUE(link.linkBusy());
    }
    EXPECT_FALSE(link.linkBusy());
    holdLinkQuiet(link);  // the exit dialog
    EXPECT_TRUE(link.linkBusy());
    EXPECT_EQ(link.busyTokens(), 0);
}

}  // namespace
