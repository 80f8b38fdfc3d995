// The measuring cycle against the simulated MCA in the test's own process (the link's port is the
// simulator's device; the line itself is tested over a real pseudo-terminal in tests/instrument
// and tests/e2e): what a measurement returns, the one rule for a silent or lost MCA, the two ways
// to stop, the busy token, the window count for a named nuclide that no plot redraw can change,
// and what the line can do to a measurement (stale replies, stalled and failed writes).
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
#include "simport/inprocessmca.h"
#include "support/tempfolder.h"

using namespace tessaly;
using namespace tessaly::test;

namespace {

class AcquisitionTest : public ::testing::Test {
protected:
    void start(InProcessMcaOptions options = {}, const QString &faults = {})
    {
        if (options.script.isEmpty())
            options.script = QStringLiteral("a:Tc-99m=2000");
        mca = std::make_unique<InProcessMca>(options);
        if (!faults.isEmpty()) {
            ASSERT_TRUE(mca->setFault(faults));
        }
        // Only what the link itself says about a vanished line or a refused start may show.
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
        link = std::make_unique<McaLink>(st, dialogs, *mca);
        QString error;
        ASSERT_TRUE(link->openPort(1, st.settings.portSettings, &error)) << error.toStdString();
        ASSERT_TRUE(link->sendMcaCommand(QStringLiteral("GA")));
        releaseLinkQuiet(st.link);
        acquisition = std::make_unique<Acquisition>(st, *link);
        framesBefore = int(mca->frames().size());
    }

    QStringList newFrames() const { return mca->frames().mid(framesBefore); }

    // Switches `fault` on once the MCA is counting (after the first spectrum read).
    Acquisition::Hooks faultWhileCounting(const QString &fault)
    {
        Acquisition::Hooks hooks;
        hooks.counting = [this, fault](const SpectrumReading &) {
            if (faulted)
                return;
            faulted = true;
            if (fault == QLatin1String("vanish"))
                mca->loseLine();
            else
                EXPECT_TRUE(mca->setFault(fault));
        };
        return hooks;
    }

    // Runs the link's limits (and the silent MCA's) twenty times faster than real time: the
    // simulated MCA in this process answers at once, so only a silence lasts.
    void runFast() { link->setClock(fastClock); }

    QtWarningsFail qtWarnings;
    TempFolder folder;
    std::unique_ptr<InProcessMca> mca;
    Station st;
    ScriptedDialogs dialogs;
    RecordingPlatform platform;
    LinkClock fastClock = LinkClock::faster(20);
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
    const SpectrumReading r = acquisition->measure(10, hooks);

    ASSERT_EQ(r.status, SpectrumReading::Status::Completed);
    EXPECT_GT(readsWhileCounting, 0);
    EXPECT_TRUE(busyWhileCounting) << "the busy token is held while the MCA counts";
    EXPECT_FALSE(st.link.linkBusy()) << "and given back at the end";
    EXPECT_EQ(st.link.acquisitionState(), AcquisitionState::Idle);
    EXPECT_EQ(newFrames().first(), QStringLiteral("#01CST;0;10"));
    EXPECT_EQ(newFrames().last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_EQ(r.counts, st.spectra.displaySpectrum) << "the final spectrum";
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
    int minMs;           // from the start of the measurement to its end, on the link's clock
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
    Acquisition::Hooks hooks;
    if (c.fault) {
        hooks = faultWhileCounting(QString::fromLatin1(c.fault));
    } else {
        hooks.counting = [this](const SpectrumReading &) { acquisition->requestStop(); };
    }
    bool pollingEnded = false;
    hooks.pollingEnded = [&] { pollingEnded = true; };
    runFast();
    const qint64 startedAt = link->clock().nowMs();
    const SpectrumReading r = acquisition->measure(300, hooks, c.unfinished);
    const qint64 ms = link->clock().nowMs() - startedAt;

    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(pollingEnded);
    EXPECT_TRUE(r.anySpectrum()) << "what was read while counting is kept";
    EXPECT_GE(ms, c.minMs);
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
     SpectrumReading::Status::LinkLost, true, int(kSilentMcaLimitMs)},
    {"VanishedLine", "vanish", Acquisition::Unfinished::Idle, SpectrumReading::Status::LinkLost,
     false, 0},
    {"OperatorStop", nullptr, Acquisition::Unfinished::StopRequested,
     SpectrumReading::Status::Stopped, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Ends, AcquisitionEndTest, ::testing::ValuesIn(kEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AcquisitionTest, TheServiceStopEndsCountingAndTheFinalSpectrumIsRead)
{
    start({.speed = 1});
    Acquisition other(st, *link);  // the service panel's Stop, pressed while this one counts
    Acquisition::Hooks hooks;
    bool stopped = false;
    hooks.counting = [&](const SpectrumReading &r) {
        if (!stopped && r.realTime >= 1) {
            stopped = true;
            QTimer::singleShot(0, [&] { EXPECT_TRUE(other.stopCounting()); });
        }
    };
    const SpectrumReading r = acquisition->measure(300, hooks);
    EXPECT_EQ(r.status, SpectrumReading::Status::Completed);
    EXPECT_LT(r.realTime, 10.0);
    EXPECT_EQ(newFrames().last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_FALSE(st.link.linkBusy());
}

TEST_F(AcquisitionTest, ARefusedStartReturnsAtOnceAndGivesTheTokenBack)
{
    start({}, QStringLiteral("busy"));
    bool started = false;
    Acquisition::Hooks hooks;
    hooks.started = [&] { started = true; };
    const SpectrumReading r = acquisition->measure(10, hooks);
    EXPECT_EQ(r.status, SpectrumReading::Status::StartRefused);
    EXPECT_TRUE(started) << "the MCA answered the start";
    EXPECT_FALSE(r.anySpectrum());
    EXPECT_EQ(newFrames(), QStringList{QStringLiteral("#01CST;0;10")});
    EXPECT_FALSE(st.link.linkBusy());
}

// What the line can do to a running measurement. A stale "not counting" reply that arrives
// between two polls (the late reply of an exchange that gave up) is never taken as the next
// poll's answer; frames held up in a stalled adapter and then delivered all at once leave the
// measurement to run to its end with its own final spectrum.
struct LineCase {
    const char *name;
    std::function<void(InProcessMca &mca)> whileCounting;
};
void PrintTo(const LineCase &c, std::ostream *os);

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class AcquisitionLineTest : public AcquisitionTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(AcquisitionLineTest, RunsToItsOwnEnd)
{
    start({.speed = 5});
    Acquisition::Hooks hooks;  // 10 s at speed 5: 2 s on the clock
    bool done = false;
    hooks.counting = [&](const SpectrumReading &) {
        if (!std::exchange(done, true))
            GetParam().whileCounting(*mca);
    };
    const SpectrumReading r = acquisition->measure(10, hooks);

    ASSERT_EQ(r.status, SpectrumReading::Status::Completed);
    EXPECT_FLOAT_EQ(float(r.realTime), 10.0f) << "counted to its preset, not cut short";
    EXPECT_EQ(r.counts, st.spectra.displaySpectrum);
    EXPECT_EQ(newFrames().last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_FALSE(newFrames().contains(QStringLiteral("#01CSP;0")));
    EXPECT_FALSE(st.link.linkBusy());
    EXPECT_EQ(st.link.acquisitionState(), AcquisitionState::Idle);
    EXPECT_TRUE(dialogs.unexpected.isEmpty());
}

const LineCase kLineCases[] = {
    {"StaleIdleReply",
     [](InProcessMca &mca) {
         QTimer::singleShot(100, &mca, [&mca] { mca.feed("!01GS;0000\r!01GXT;1024;0;5;10;1;1|\r"); });
     }},
    {"StalledAdapter",
     [](InProcessMca &mca) {
         mca.stallWrites(true);
         QTimer::singleShot(6000, &mca, [&mca] { mca.stallWrites(false); });
     }},
};

INSTANTIATE_TEST_SUITE_P(Line, AcquisitionLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A port that cannot be written fails the start at once with the link's own message, which
// carries the system's reason, and the token is given back.
TEST_F(AcquisitionTest, AStartThatCannotBeWrittenFailsWithTheReason)
{
    start();
    mca->failWrites(QStringLiteral("Input/output error"));
    const SpectrumReading r = acquisition->measure(10);
    EXPECT_EQ(r.status, SpectrumReading::Status::StartFailed);
    EXPECT_FALSE(r.anySpectrum());
    EXPECT_TRUE(newFrames().isEmpty());
    EXPECT_FALSE(st.link.linkBusy());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().title, QStringLiteral("Pozor..."));
    EXPECT_TRUE(dialogs.shown.first().text.contains(QStringLiteral("Chyba komunikace...")));
    EXPECT_TRUE(dialogs.shown.first().text.contains(QStringLiteral("Input/output error")))
        << dialogs.shown.first().text.toStdString();
}

// An unplugged adapter fails the next start with the link's message; once it is plugged in
// again the link opens the port by itself and the next measurement runs to its end.
TEST_F(AcquisitionTest, AMeasurementRunsAgainOnceTheAdapterIsBack)
{
    start();
    mca->loseLine();
    EXPECT_FALSE(mca->isOpen());
    EXPECT_EQ(acquisition->measure(10).status, SpectrumReading::Status::StartFailed);
    EXPECT_FALSE(mca->isOpen());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.first().text.contains(QStringLiteral("Chyba komunikace...")));
    EXPECT_TRUE(newFrames().isEmpty());

    mca->plugIn();
    const SpectrumReading r = acquisition->measure(10);
    EXPECT_EQ(r.status, SpectrumReading::Status::Completed);
    EXPECT_TRUE(mca->isOpen());
    EXPECT_EQ(newFrames().first(), QStringLiteral("#01CST;0;10"));
    EXPECT_EQ(newFrames().last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_FALSE(st.link.linkBusy());
}

// An MCA that falls silent while it calibrates is given up on by the same rule, without the
// operator's Stop and without a final read, and the result window says that it did not answer.
TEST_F(AcquisitionTest, CalibrationWithASilentMcaEndsAndSaysSo)
{
    start({.speed = 1});
    // The link shows the calibration state at every poll; the calibration its result.
    dialogs.expect(QStringLiteral("message"), QStringLiteral("Stav kalibrace"));
    dialogs.expect(QStringLiteral("message"), Calibration::resultTitle());
    st.settings.measureTime = 300;
    Calibration calibration(st, *link, *acquisition, dialogs);
    Calibration::Hooks hooks;
    hooks.started = [this] { EXPECT_TRUE(mca->setFault(QStringLiteral("silence"))); };
    runFast();
    const qint64 startedAt = link->clock().nowMs();
    const Calibration::Result r = calibration.run(hooks);
    const qint64 ms = link->clock().nowMs() - startedAt;

    EXPECT_EQ(r.outcome, Calibration::Outcome::Finished);
    EXPECT_EQ(r.resultText, calibrationNoAnswerText());
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.last().title, Calibration::resultTitle());
    EXPECT_EQ(dialogs.shown.last().text, calibrationNoAnswerText());
    EXPECT_GE(ms, kSilentMcaLimitMs) << "given up only after the limit, on the link's clock";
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
    // The link shows the calibration state at every poll; the calibration its result.
    dialogs.expect(QStringLiteral("message"), QStringLiteral("Stav kalibrace"));
    dialogs.expect(QStringLiteral("message"), Calibration::resultTitle());
    st.settings.measureTime = 20;
    st.settings.peakLeft = 462;   // where the MCA looks for the Cs-137 peak
    st.settings.peakRight = 565;
    Calibration calibration(st, *link, *acquisition, dialogs);
    Calibration::Hooks hooks;
    hooks.started = [this] { EXPECT_TRUE(mca->setFault(QStringLiteral("garbage*1"))); };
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
