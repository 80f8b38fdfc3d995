// Faults of the MCA line during the station's real work: each of the simulator's fault modes
// injected during a control measurement, a purity test, an automatic calibration and a
// repeated series. For each case: the operation ends within the line's time limits with the
// message the operator must see (or, for faults the link absorbs, simply succeeds), the event
// loop keeps turning throughout, and once the fault is gone the same operation works again.
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>

#include "stationrig.h"
#include "support/linkstate.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tessaly::faults {
namespace {

enum class Op { Control, Purity, Calibration, Series };
enum class When {
    AtStart,  // on before the operation begins (refusals of a start, faults the link absorbs)
    Running,  // switched on once the acquisition or calibration is under way
};

struct FaultCase;
const char *opName(Op op);
void PrintTo(const FaultCase &c, std::ostream *os);

const char *opName(Op op)
{
    switch (op) {
    case Op::Control: return "control measurement";
    case Op::Purity: return "purity test";
    case Op::Calibration: return "calibration";
    case Op::Series: return "repeated series";
    }
    return "?";
}

struct FaultCase {
    Op op;
    const char *fault;     // simulator fault ("vanish": the adapter is unplugged)
    When when;
    bool operatorStops;    // the operator presses the service panel's Stop 1.5 s after the fault
    const char *expected;  // what the operator must be shown ("|" between several texts);
                           // nullptr: the operation succeeds as without the fault
    int limitMs;           // from the fault (or the start, for AtStart) to the end
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << opName(c.op) << " with " << c.fault;
}

// The messages the station shows.
constexpr const char *kReadError = "Chyba při čtení spektra !";
constexpr const char *kLinkError = "Chyba komunikace...";
constexpr const char *kSequenceLost = "Chyba komunikace s MCA !";
constexpr const char *kBusy = "Měření již probíhá.";
constexpr const char *kError = "Kód chyby : E05";
constexpr const char *kCalNoAnswer = "MCA neodpověděl na dotaz na výsledek kalibrace.";
constexpr const char *kCalBusy = "POZOR, kalibrace neproběhla !|Měření již probíhá, nejdříve proveďte STOP měření.";
constexpr const char *kBackgroundFailed = "Měření pozadí se nezdařilo !";

// The time limits of the line: 5 s for a reply to begin, 3 s for its first characters and 3 s
// more for its line end (at 115200 baud a spectrum's line end may come 4.3 s after its first
// characters: 3 s and its widest reply's wire time); the purity test and the series give up on
// a poll after 10 s without a good one. A silent MCA costs one poll in flight, the give-up or the Stop, a stop command and a
// final read: bounds with a margin above those sums, far below anything that waits for ever.
constexpr int kSilentMs = 22000;
constexpr int kRejectedMs = 16000;
constexpr int kGoneMs = 6000;
constexpr int kRefusedMs = 10000;
constexpr int kAbsorbedMs = 40000;
// The event loop standing still is what the longest gap between the watch's ticks looks for: a
// wait for the MCA on the window thread lasts a reply's limit (5 s). A guard far below that and
// far above the plain work of a loaded machine (a file written and synced, a plot drawn).
constexpr qint64 kStandStillMs = 2500;
// Absorbed: a reply in three pieces 200 ms apart, its CR 600 ms late (the limit is 3 s).
constexpr const char *kPieces = "pieces";
constexpr const char *kLateCr = "late-cr:600";

const FaultCase kCases[] = {
    // Control measurement: a failed poll is skipped and polled again; the operator ends it
    // with Stop, and the final read then fails.
    {Op::Control, "silence", When::Running, true, kReadError, kSilentMs},
    {Op::Control, "garbage", When::Running, true, kReadError, kRejectedMs},
    {Op::Control, kPieces, When::AtStart, false, nullptr, kAbsorbedMs},
    {Op::Control, kLateCr, When::AtStart, false, nullptr, kAbsorbedMs},
    {Op::Control, "wrong-address", When::Running, true, kReadError, kRejectedMs},
    // A CR 5 s late is past every limit (a spectrum's is 4.3 s): the reply is rejected, and
    // the CR that arrives later must not end the next exchange with a stale reply.
    {Op::Control, "late-cr:5000", When::Running, true, kReadError, kSilentMs},
    {Op::Control, "busy", When::AtStart, false, kBusy, kRefusedMs},
    {Op::Control, "error", When::AtStart, false, kError, kRefusedMs},
    {Op::Control, "vanish", When::Running, false, kLinkError, kGoneMs},
    // Purity test: the fault hits the lower part of method 1; after 10 s without a good poll
    // the part counts as stopped and the test ends without a result.
    {Op::Purity, "silence", When::Running, false, kSequenceLost, kSilentMs},
    {Op::Purity, "garbage", When::Running, false, kSequenceLost, kRejectedMs},
    {Op::Purity, kPieces, When::AtStart, false, nullptr, kAbsorbedMs},
    {Op::Purity, kLateCr, When::AtStart, false, nullptr, kAbsorbedMs},
    {Op::Purity, "wrong-address", When::Running, false, kSequenceLost, kRejectedMs},
    {Op::Purity, "late-cr", When::Running, false, kSequenceLost, kSilentMs},
    {Op::Purity, "busy", When::AtStart, false, "Měření již probíhá.|Měření pozadí se nezdařilo !", kRefusedMs},
    {Op::Purity, "error", When::AtStart, false, "Kód chyby : E05|Měření pozadí se nezdařilo !", kRefusedMs},
    {Op::Purity, "vanish", When::Running, false, kSequenceLost, kGoneMs},
    // Calibration: a failed state poll is repeated at once; Stop ends it and the result window
    // says that the MCA did not answer.
    {Op::Calibration, "silence", When::Running, true, kCalNoAnswer, kSilentMs},
    {Op::Calibration, "garbage", When::Running, true, kCalNoAnswer, kRejectedMs},
    {Op::Calibration, kPieces, When::AtStart, false, nullptr, kAbsorbedMs},
    {Op::Calibration, kLateCr, When::AtStart, false, nullptr, kAbsorbedMs},
    {Op::Calibration, "wrong-address", When::Running, true, kCalNoAnswer, kRejectedMs},
    {Op::Calibration, "busy", When::AtStart, false, kCalBusy, kRefusedMs},
    // The simulator's "error" refuses acquisition starts only: the calibration is not touched.
    {Op::Calibration, "error", When::AtStart, false, nullptr, kAbsorbedMs},
    {Op::Calibration, "vanish", When::Running, false, kCalNoAnswer, kGoneMs},
    // Repeated series: the fault hits row 2; the row ends within the limits with its message,
    // is written, and the series goes on (the test stops it after that row).
    {Op::Series, "silence", When::Running, false, kReadError, kSilentMs},
    {Op::Series, "garbage", When::Running, false, kReadError, kRejectedMs},
    {Op::Series, kPieces, When::AtStart, false, nullptr, kAbsorbedMs},
    {Op::Series, kLateCr, When::AtStart, false, nullptr, kAbsorbedMs},
    {Op::Series, "wrong-address", When::Running, false, kReadError, kRejectedMs},
    {Op::Series, "busy", When::AtStart, false, kBusy, kRefusedMs},
    {Op::Series, "error", When::AtStart, false, kError, kRefusedMs},
    {Op::Series, "vanish", When::Running, false, kReadError, kGoneMs},
};

// The longest event-loop gap seen, overall and per operation (printed at the end).
std::map<std::string, qint64> &gapsByOperation()
{
    static std::map<std::string, qint64> m;
    return m;
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        rig = std::make_unique<StationRig>();
        QString why;
        ASSERT_TRUE(rig->ready(&why)) << why.toStdString();
    }

    // Runs the operation; with `faulted` the case's fault is injected as the case says.
    void run(Op op, const FaultCase *faulted);
    // Checks that the operation ended as without any fault.
    void expectSucceeded(Op op, const char *when);
    // Faults off (the adapter plugged in again), the MCA idle, the operator's clean-up.
    void clearFault(const FaultCase &c);

    std::unique_ptr<StationRig> rig;
    LoopWatch watch;
    qint64 elapsedMs = 0;     // from the fault (Running) or the start (AtStart) to the end
    bool injected = false;
    int resultsBefore = 0, resultWindowsBefore = 0, journalBefore = 0;
    int seriesRows = 0;
};

bool isCst(const QString &f) { return f.startsWith(QLatin1String("#01CST;")); }

void FaultTest::run(Op op, const FaultCase *faulted)
{
    StationRig &r = *rig;
    r.dialogs.shown.clear();
    resultsBefore = r.resultRows();
    resultWindowsBefore = r.resultWindows.shown;
    journalBefore = int(r.journal().size());
    injected = false;
    seriesRows = 0;
    const int framesBefore = int(r.sim->frames().size());

    // What the operation itself shows: the purity test's question at every part, the
    // calibration's question, the MCA's state at every poll and the result. With the fault,
    // what the case expects, and the link's own box when the line goes away.
    if (op == Op::Purity)
        r.dialogs.expect(QStringLiteral("question"), QString::fromUtf8("zmáčkni START."));
    if (op == Op::Calibration) {
        r.dialogs.expect(QStringLiteral("question"), QString::fromUtf8("Vlož kontrolní zářič Cs-137"));
        r.dialogs.expect(QStringLiteral("message"), QStringLiteral("Stav kalibrace"));
        r.dialogs.expect(QStringLiteral("message"), QStringLiteral("Výsledek KALIBRACE"));
    }
    if (faulted && faulted->expected) {
        for (const QString &text : QString::fromUtf8(faulted->expected).split(u'|')) {
            r.dialogs.expect(QStringLiteral("box"), text);
            r.dialogs.expect(QStringLiteral("message"), text);
        }
    }
    if (faulted && QLatin1String(faulted->fault) == QLatin1String("vanish"))
        r.dialogs.expect(QStringLiteral("box"), QString::fromUtf8(kLinkError));

    QElapsedTimer clock;
    qint64 injectedAt = 0;
    auto inject = [&] {
        injected = true;
        const QString fault = QString::fromLatin1(faulted->fault);
        const bool ok = fault == QLatin1String("vanish") ? r.sim->vanish() : r.sim->setFault(fault);
        EXPECT_TRUE(ok) << "fault " << faulted->fault << " not applied";
        injectedAt = clock.elapsed();
        if (faulted->operatorStops)
            QTimer::singleShot(1500, &r.buttons, [&r] { EXPECT_TRUE(r.buttons.press(ServicePanel::StopButton)); });
    };

    // Which acquisition the fault hits once it runs: the lower part of the purity test (the
    // background is the first start), row 2 of a series, the first one otherwise.
    const int targetStart = op == Op::Purity || op == Op::Series ? 2 : 1;
    QTimer trigger;
    trigger.setInterval(20);
    bool armed = faulted && faulted->when == When::Running;
    QObject::connect(&trigger, &QTimer::timeout, [&] {
        if (!armed)
            return;
        const QStringList frames = r.sim->frames().mid(framesBefore);
        int starts = 0;
        for (const QString &f : frames) {
            if (op == Op::Calibration) {
                starts += f.startsWith(QLatin1String("#01CSZ;"));
                if (starts >= 1 && f == QLatin1String("#01GSZ")) {
                    armed = false;
                    inject();
                    return;
                }
                continue;
            }
            starts += isCst(f);
            if (starts >= targetStart && f == QLatin1String("#01GXT;0")) {
                armed = false;
                inject();
                return;
            }
        }
    });

    clock.start();
    if (faulted && faulted->when == When::AtStart)
        inject();
    trigger.start();
    watch.start();
    switch (op) {
    case Op::Control:
        // A fault that strikes while counting gets a long acquisition, so that on a loaded
        // machine it cannot land after the last poll and find the work already done.
        r.controlMeasurement(faulted && faulted->when == When::Running ? 60 : 20);
        break;
    case Op::Purity: r.purityTest(); break;
    case Op::Calibration: r.calibration(); break;
    case Op::Series: {
        // Two rows, or the row the fault hit; a watchdog ends a series that would not.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the series did not end; stopped by the watchdog";
            r.series->stop();
        });
        watchdog.start(90000);
        r.repeatedSeries([&](int row) {
            seriesRows = row;
            return row >= 2 && (!faulted || injected);
        });
        break;
    }
    }
    watch.stop();
    trigger.stop();
    elapsedMs = clock.elapsed() - injectedAt;
    if (faulted && faulted->when == When::Running) {
        EXPECT_TRUE(injected) << "the operation ended before the fault could be injected";
    }
    auto &gap = gapsByOperation()[opName(op)];
    gap = std::max(gap, watch.longestGapMs());
    if (clock.elapsed() > 200) {
        EXPECT_GT(watch.ticks(), 0) << "the event-loop watch never ticked";
    }
}

void FaultTest::expectSucceeded(Op op, const char *when)
{
    StationRig &r = *rig;
    SCOPED_TRACE(when);
    const QStringList msgs = r.messages();
    switch (op) {
    case Op::Control: {
        EXPECT_TRUE(msgs.isEmpty()) << msgs.join(u'|').toStdString();
        EXPECT_EQ(r.sim->frames().constLast(), QStringLiteral("#01GXT;2,-1"));
        EXPECT_EQ(r.st.link.acquisitionState(), AcquisitionState::Idle);
        EXPECT_EQ(r.service->plot()->frame().spectrum, r.st.spectra.displaySpectrum);
        EXPECT_GT(*std::max_element(r.st.spectra.displaySpectrum.begin(),
                                    r.st.spectra.displaySpectrum.end()), 0) << "the final spectrum is shown";
        EXPECT_FLOAT_EQ(float(r.st.spectra.realTime), 20.0f) << "the whole acquisition was read";
        EXPECT_GT(r.st.spectra.headerCounts, 0);
        break;
    }
    case Op::Purity:
        EXPECT_TRUE(msgs.isEmpty()) << msgs.join(u'|').toStdString();
        EXPECT_EQ(r.resultWindows.shown, resultWindowsBefore + 1);
        EXPECT_EQ(r.resultRows(), resultsBefore + 1) << "the result is stored";
        // 100 and 900 counts/s less a background of 5: about 90 % purity.
        EXPECT_NEAR(r.measuring->sequence().lastRates().Horn_1, 895, 80);
        EXPECT_NEAR(r.measuring->sequence().lastRates().Spod_1, 95, 30);
        break;
    case Op::Calibration: {
        EXPECT_TRUE(msgs.size() == 1) << msgs.join(u'|').toStdString();
        ASSERT_FALSE(r.dialogs.shown.isEmpty());
        const test::ShownMessage &last = r.dialogs.shown.constLast();
        EXPECT_EQ(last.title, QStringLiteral("Výsledek KALIBRACE"));
        EXPECT_TRUE(last.text.contains(QStringLiteral("Kalibrace proběhla úspěšně !"))) << last.text.toStdString();
        break;
    }
    case Op::Series: {
        EXPECT_TRUE(msgs.isEmpty()) << msgs.join(u'|').toStdString();
        EXPECT_EQ(seriesRows, 2);
        const QStringList lines = r.journal();
        ASSERT_EQ(lines.size(), journalBefore + 2) << "every finished row is in TEMP.CSV";
        for (int row = 1; row <= 2; ++row) {
            EXPECT_EQ(lines[journalBefore + row - 1], r.series->table().csvLine(row));
            EXPECT_GT(r.series->table().cell(row, 3).toInt(), 0) << "row " << row << " measured";
            const double live = r.series->table().cell(row, 4).toDouble();
            EXPECT_GT(live, 9.0) << "live time of a 10 s acquisition, row " << row;
            EXPECT_LE(live, 10.0) << "row " << row;
        }
        break;
    }
    }
    EXPECT_FALSE(r.st.link.linkBusy());
    EXPECT_TRUE(r.enabled(0)) << "the main window is free again";
    EXPECT_TRUE(r.enabled(ServicePanel::StartButton));
    EXPECT_FALSE(r.enabled(ServicePanel::StopButton));
}

void FaultTest::clearFault(const FaultCase &c)
{
    StationRig &r = *rig;
    if (QString::fromLatin1(c.fault) == QLatin1String("vanish"))
        ASSERT_TRUE(r.sim->appear());
    else
        ASSERT_TRUE(r.sim->clearFaults());
    // The MCA may still count an acquisition the station gave up on; it ends by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.sim->status().contains(QLatin1String(", idle,")); }, 10000))
        << r.sim->status().toStdString();
    // A refused start leaves Stop as the one action: the operator presses it, as asked (and the
    // MCA, which counts nothing, says so).
    if (r.enabled(ServicePanel::StopButton)) {
        r.dialogs.expect(QStringLiteral("message"), QString::fromUtf8("Měření již NEprobíhá."));
        r.buttons.press(ServicePanel::StopButton);
    }
    releaseLinkQuiet(r.st.link);
}

TEST_P(FaultTest, EndsInTimeStaysResponsiveAndRecovers)
{
    const FaultCase &c = GetParam();
    StationRig &r = *rig;

    run(c.op, &c);
    const qint64 faultGap = watch.longestGapMs();
    const qint64 faultElapsed = elapsedMs;
    const QStringList shown = r.messages();
    const QString all = shown.join(u'\n');

    EXPECT_LT(faultElapsed, c.limitMs) << "the operation did not end within the line's limits";
    if (c.expected) {
        for (const QString &text : QString::fromUtf8(c.expected).split(u'|'))
            EXPECT_TRUE(all.contains(text)) << "expected \"" << text.toStdString() << "\", shown:\n"
                                            << all.toStdString();
        // Never reported as done.
        EXPECT_FALSE(all.contains(QStringLiteral("úspěšně"))) << all.toStdString();
        // One failure, one or two messages: no flood repeated at every poll.
        EXPECT_LE(shown.size(), c.op == Op::Series ? 4 : 3) << all.toStdString();
        switch (c.op) {
        case Op::Purity:
            EXPECT_EQ(r.resultRows(), resultsBefore) << "no result from a failed test";
            EXPECT_EQ(r.resultWindows.shown, resultWindowsBefore);
            break;
        case Op::Series: {
            // The faulted row was finished and written like every other.
            const QStringList lines = r.journal();
            EXPECT_EQ(lines.size(), journalBefore + seriesRows);
            for (int row = 1; row <= seriesRows && journalBefore + row - 1 < lines.size(); ++row)
                EXPECT_EQ(lines[journalBefore + row - 1], r.series->table().csvLine(row));
            break;
        }
        default: break;
        }
        EXPECT_FALSE(r.st.link.linkBusy()) << "the link is free again";
    } else {
        expectSucceeded(c.op, "with the fault on");
    }
    EXPECT_LT(faultGap, kStandStillMs) << "the event loop stood still";

    clearFault(c);
    run(c.op, nullptr);
    expectSucceeded(c.op, "after the fault was cleared");
    EXPECT_LT(watch.longestGapMs(), kStandStillMs) << "the event loop stood still";

    std::printf("[ faults   ] %-20s %-14s %-8s ended after %6lld ms (limit %5d), shown: %s; "
                "longest event-loop gap %lld ms (then %lld ms)\n",
                opName(c.op), c.fault, c.when == When::AtStart ? "at start" : "running",
                static_cast<long long>(faultElapsed), c.limitMs,
                shown.isEmpty() ? "nothing" : shown.join(QStringLiteral(" / ")).replace(u'\n', u' ').toUtf8().constData(),
                static_cast<long long>(faultGap), static_cast<long long>(watch.longestGapMs()));
    std::fflush(stdout);
}

std::string caseName(const ::testing::TestParamInfo<FaultCase> &info)
{
    std::string op;
    switch (info.param.op) {
    case Op::Control: op = "Control"; break;
    case Op::Purity: op = "Purity"; break;
    case Op::Calibration: op = "Calibration"; break;
    case Op::Series: op = "Series"; break;
    }
    std::string fault;
    for (const char *p = info.param.fault; *p; ++p)
        fault += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return op + "_" + fault;
}

INSTANTIATE_TEST_SUITE_P(Table, FaultTest, ::testing::ValuesIn(kCases), caseName);

// A row whose final spectrum never came shows what was read while counting, but the stop
// condition is not judged on that partial count: a few tenths of a second of counting must not
// end a series as if the source had decayed below the STOP rate. (The MCA in this process, the
// link's limits twenty times faster than real time, so that its silence costs no real time; it
// counts forty times faster, so that row 2's acquisition has not ended by itself when the
// station gives up on it.)
TEST(SeriesFaults, ARowWithoutItsFinalSpectrumDoesNotMeetTheStopCondition)
{
    StationRig r({.speed = 40}, 20);
    QString why;
    ASSERT_TRUE(r.ready(&why)) << why.toStdString();
    r.dialogs.expect(QStringLiteral("box"), QString::fromUtf8(kReadError));
    int rows = 0;
    bool silenced = false;
    // Silent from the first spectrum that row 2 read while counting on.
    QObject::connect(r.series.get(), &RepeatSeries::countsChanged, [&] {
        if (silenced || rows != 1)
            return;
        silenced = true;
        EXPECT_TRUE(r.mca->setFault(QStringLiteral("silence")));
    });
    r.repeatedSeries([&](int row) {
        rows = row;
        if (row == 1)  // the threshold: half the rate that row 1 measured
            r.series->settings().stopRate = float(r.series->table().cell(1, 3).toDouble() / 10 / 2);
        if (row == 2)
            r.mca->clearFaults();
        return row >= 3;
    });
    EXPECT_TRUE(silenced);
    const QString shown = r.messages().join(u'\n');
    EXPECT_TRUE(shown.contains(QString::fromUtf8(kReadError))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QString::fromUtf8("Měření ukončeno podmínkou"))) << shown.toStdString();
    EXPECT_EQ(rows, 3) << "the series went on after the row without its final spectrum";
    EXPECT_FALSE(r.series->table().cell(2, 3).isEmpty()) << "row 2 shows what was read while counting";
    EXPECT_LT(r.series->table().cell(2, 3).toDouble(), r.series->table().cell(1, 3).toDouble() / 2);
    EXPECT_EQ(r.journal().size(), 3);
}

// Prints the longest gaps per operation when the program ends.
class GapReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        qint64 overall = 0;
        for (const auto &[op, gap] : gapsByOperation()) {
            std::printf("[ faults   ] longest event-loop gap, %s: %lld ms\n", op.c_str(), static_cast<long long>(gap));
            overall = std::max(overall, gap);
        }
        if (!gapsByOperation().empty())
            std::printf("[ faults   ] longest event-loop gap overall: %lld ms\n", static_cast<long long>(overall));
    }
};
const auto *const kGapReport = ::testing::AddGlobalTestEnvironment(new GapReport);

}  // namespace
}  // namespace tessaly::faults
