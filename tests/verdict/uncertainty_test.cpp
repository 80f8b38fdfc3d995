// Counting statistics of a purity test: the uncertainty propagated from Poisson counts (checked
// against simulated passes), negative net rates told apart from counting noise, and the verdict
// and window of a pass judged with its counts.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "verdict/evaluation.h"
#include "verdict/uncertainty.h"

namespace tessaly {
namespace {

struct Source {
    double background = 20;  // counts/s in the window
    int repetitions = 3;
    double backgroundSeconds = 10;
    double partSeconds = 10;
    SlotValues net{};        // true net rates; a slot below 0 is not measured
};

// One simulated pass: Poisson counts for every background repetition and measured part.
PassRawData simulatePass(const Source &s, std::mt19937_64 &rng)
{
    PassRawData raw;
    std::poisson_distribution<long long> bg(s.background * s.backgroundSeconds);
    for (int k = 0; k < s.repetitions; ++k) {
        CountReading r;
        r.windowCounts = bg(rng);
        r.liveTime = s.backgroundSeconds;
        raw.background.push_back(r);
    }
    for (int i = 0; i < kPartSlots; ++i) {
        if (s.net[std::size_t(i)] < 0)
            continue;
        std::poisson_distribution<long long> part((s.net[std::size_t(i)] + s.background) *
                                                  s.partSeconds);
        CountReading r;
        r.windowCounts = part(rng);
        r.liveTime = s.partSeconds;
        raw.parts[std::size_t(i)] = r;
    }
    return raw;
}

PartRates ratesFrom(const SlotValues &v)
{
    return PartRates{float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5])};
}

// The 2-sigma interval of the propagated uncertainty covers the true result in about 95 % of
// simulated passes, for each shape of method (two parts, two strips, three strips, three parts
// of one column), background shared by all parts included.
TEST(CountingStatistics, ExpandedUncertaintyCoversTheTrueValueAsPoissonCountsDo)
{
    const struct {
        int method;
        SlotValues net;
    } shapes[] = {
        {1, {60, 900, -1, -1, -1, -1}},
        {2, {45, 950, -1, -1, -1, -1}},
        {3, {30, 1500, 1400, 60, -1, -1}},
        {10, {50, 950, 900, 40, 970, 30}},
        {11, {50, 900, 60, -1, -1, -1}},
        {12, {40, 900, 60, -1, -1, -1}},
    };
    std::mt19937_64 rng(20261213);
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.method);
        Source s;
        s.net = shape.net;
        SlotValues truth{};
        for (int i = 0; i < kPartSlots; ++i)
            truth[std::size_t(i)] = std::max(0.0, shape.net[std::size_t(i)]);
        const double trueValue = resultValue(shape.method, truth);
        ASSERT_TRUE(std::isfinite(trueValue));

        constexpr int kPasses = 4000;
        int covered = 0;
        double meanU = 0;
        for (int n = 0; n < kPasses; ++n) {
            const PassRawData raw = simulatePass(s, rng);
            const auto u = rateUncertainty(raw);
            ASSERT_TRUE(u.has_value());
            const double value = resultValue(shape.method, u->rate);
            const double U = expandedUncertainty(shape.method, u->rate, *u);
            ASSERT_TRUE(std::isfinite(U) && U > 0);
            meanU += U / kPasses;
            covered += std::fabs(value - trueValue) <= U;
        }
        const double coverage = double(covered) / kPasses;
        EXPECT_GT(coverage, 0.93) << "mean U " << meanU;
        EXPECT_LT(coverage, 0.975) << "mean U " << meanU;
    }
}

// The station's U (the larger of the first order and the simulated interval) covers the true
// value in at least 93 % of simulated passes at every count level where the station gives a
// verdict in most passes, down to 10 to 50 net counts in a part (a pure sample's impurity) and
// to samples a few times their detection limit. Passes it cannot evaluate are not counted.
TEST(CountingStatistics, TheStationsUncertaintyCoversAtLowCounts)
{
    const struct {
        const char *what;
        int method;
        double background;   // /s
        double seconds;      // each background repetition and part
        int repetitions;
        SlotValues net;      // /s; below 0: not measured
    } shapes[] = {
        {"m1 10 net counts of impurity", 1, 0.5, 60, 1, {10 / 60.0, 2000 / 60.0, -1, -1, -1, -1}},
        {"m1 20 net counts of impurity", 1, 0.5, 60, 1, {20 / 60.0, 2000 / 60.0, -1, -1, -1, -1}},
        {"m1 50 net counts, strong background", 1, 5, 60, 1, {50 / 60.0, 2000 / 60.0, -1, -1, -1, -1}},
        {"m1 a pure sample", 1, 1, 60, 1, {0, 2000 / 60.0, -1, -1, -1, -1}},
        {"m2 100 counts in all", 2, 1, 60, 1, {20 / 60.0, 80 / 60.0, -1, -1, -1, -1}},
        {"m3 15 and 20 net counts", 3, 0.5, 60, 1, {15 / 60.0, 1000 / 60.0, 900 / 60.0, 20 / 60.0, -1, -1}},
        {"m10 low parts", 10, 0.5, 60, 1, {15 / 60.0, 1000 / 60.0, 900 / 60.0, 20 / 60.0, 950 / 60.0, 30 / 60.0}},
        {"m10 weak strips", 10, 1, 60, 1, {20 / 60.0, 200 / 60.0, 180 / 60.0, 20 / 60.0, 190 / 60.0, 15 / 60.0}},
        {"m11 15 and 20 net counts", 11, 0.5, 60, 1, {15 / 60.0, -1, 2000 / 60.0, -1, 20 / 60.0, -1}},
        {"m12 weak sample", 12, 1, 60, 1, {20 / 60.0, -1, 200 / 60.0, -1, 20 / 60.0, -1}},
        {"m13 three background repetitions", 13, 1, 60, 3, {20 / 60.0, -1, 150 / 60.0, -1, 20 / 60.0, -1}},
    };
    std::mt19937_64 rng(20261214);
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.what);
        Source s;
        s.background = shape.background;
        s.repetitions = shape.repetitions;
        s.backgroundSeconds = s.partSeconds = shape.seconds;
        s.net = shape.net;
        SlotValues truth{};
        for (int i = 0; i < kPartSlots; ++i)
            truth[std::size_t(i)] = std::max(0.0, shape.net[std::size_t(i)]);
        const double trueValue = resultValue(shape.method, truth);
        ASSERT_TRUE(std::isfinite(trueValue));

        constexpr int kPasses = 1500;
        int verdicts = 0, covered = 0;
        for (int n = 0; n < kPasses; ++n) {
            const PassRawData raw = simulatePass(s, rng);
            const auto u = rateUncertainty(raw);
            ASSERT_TRUE(u.has_value());
            const EvaluationResult e = judgePass(shape.method, ratesFrom(u->rate), &raw, 0, 0, 0);
            if (e.verdict == Verdict::CannotEvaluate)
                continue;
            ASSERT_TRUE(std::isfinite(e.expandedU) && e.expandedU > 0);
            ++verdicts;
            covered += std::fabs(double(e.main) - trueValue) <= e.expandedU;
        }
        ASSERT_GT(verdicts, kPasses / 2) << "a count level where the station gives verdicts";
        EXPECT_GE(double(covered) / verdicts, 0.93) << covered << " of " << verdicts;
    }
}

// An empty sample (every part only background) cannot be evaluated, in any method: each portion
// the method divides by must reach its detection limit, which background alone reaches in about
// one pass of two thousand.
TEST(CountingStatistics, AnEmptySampleNeverPasses)
{
    std::mt19937_64 rng(314159);
    for (int method = 1; method <= 13; ++method) {
        SCOPED_TRACE(method);
        Source s;
        s.background = 30;
        s.repetitions = 3;
        s.net = {0, 0, 0, 0, 0, 0};
        int cannot = 0, passed = 0;
        for (int n = 0; n < 300; ++n) {
            const PassRawData raw = simulatePass(s, rng);
            const auto u = rateUncertainty(raw);
            ASSERT_TRUE(u.has_value());
            // The limits every empty sample would pass as computed (RCP 100 of methods 10, 11).
            const EvaluationResult e = judgePass(method, ratesFrom(u->rate), &raw, 0, 0, 100);
            passed += e.verdict == Verdict::Pass;
            if (e.verdict == Verdict::CannotEvaluate) {
                ++cannot;
                EXPECT_FALSE(e.note.isEmpty()) << "the reason under the verdict";
                // A value shown ("?" where a sum is 0) carries its uncertainty, never ± 0.
                if (e.mainText != QStringLiteral("?")) {
                    EXPECT_TRUE(std::isfinite(e.expandedU) && e.expandedU > 0);
                }
            }
        }
        EXPECT_LE(passed, 1);
        EXPECT_GE(cannot, 299);
    }
}

// Treating the shared background as independent per part would misstate the uncertainty: with
// a strong background and two parts of equal weight, the correlated term partly cancels.
TEST(CountingStatistics, SharedBackgroundIsOneCorrelatedTerm)
{
    PassRawData raw;
    raw.background = {CountReading{100000, 10, 10, {}}};  // 10 000 /s, u(B) = 31.6 /s
    raw.parts[0] = CountReading{101000, 10, 10, {}};      // S1 = 100 /s
    raw.parts[1] = CountReading{109000, 10, 10, {}};      // H1 = 900 /s
    const auto u = rateUncertainty(raw);
    ASSERT_TRUE(u);
    EXPECT_NEAR(u->rate[0], 100, 1e-9);
    EXPECT_NEAR(u->rate[1], 900, 1e-9);
    EXPECT_NEAR(u->backgroundVariance, 1000, 1e-9);
    EXPECT_NEAR(u->u[0], std::sqrt(1010.0 + 1000.0), 1e-9);

    // P = 100 H/(S+H): dP/dS = -100 H/(S+H)^2 = -0.09, dP/dH = 100 S/(S+H)^2 = 0.01.
    const double gS = -0.09, gH = 0.01;
    const double expected = 2 * std::sqrt(gS * gS * 1010 + gH * gH * 1090 + (gS + gH) * (gS + gH) * 1000);
    EXPECT_NEAR(expandedUncertainty(1, u->rate, *u), expected, 1e-6);
}

// The value the uncertainty is propagated for is the one the window shows as the result.
TEST(CountingStatistics, ResultValueIsTheWindowsMainResult)
{
    const SlotValues cases[] = {{10, 90, 0, 0, 0, 0},     {2, 98, 90, 10, 0, 0},
                                {5, 95, 90, 10, 97, 3},   {5, 90, 5, 0, 0, 0},
                                {4, 90, 6, 0, 0, 0},      {0, 0, 0, 0, 0, 0}};
    for (int method = 1; method <= 13; ++method)
        for (const SlotValues &c : cases) {
            const EvaluationResult e = evaluateResult(method, ratesFrom(c), 0, 0);
            const double v = resultValue(method, c);
            if (e.verdict == Verdict::CannotEvaluate && !std::isfinite(v))
                continue;
            EXPECT_NEAR(v, double(e.main), 1e-3) << "method " << method;
        }
}

PassRawData passWith(long long background, long long lower, long long upper, double t = 10)
{
    PassRawData raw;
    raw.background = {CountReading{background, t, t, {}}};
    raw.parts[0] = CountReading{lower, t, t, {}};
    raw.parts[1] = CountReading{upper, t, t, {}};
    return raw;
}

PartRates measuredRates(const PassRawData &raw)
{
    const auto u = rateUncertainty(raw);
    return u ? ratesFrom(u->rate) : PartRates{};
}

// A part far below the background cannot be judged: no 300 % purity passes. A part just below
// it is an empty part seen through counting noise and counts as 0.
TEST(CountingStatistics, NegativeNetRatesBeyondNoiseCannotBeEvaluated)
{
    const struct {
        const char *what;
        PassRawData raw;
        Verdict verdict;
        const char *main;
        bool backgroundNote;
    } cases[] = {
        // Background 500 /s while measured (a source near the detector), the parts at 440 and
        // 590 /s: S1 = -60 /s with u about 10 /s, and P = 300 %.
        {"background far above a part", passWith(5000, 4400, 5900), Verdict::CannotEvaluate, nullptr, true},
        // S1 = -0.3 /s with u about 1.4 /s: noise around an empty part, purity 100.00 %.
        {"noise below zero", passWith(200, 197, 9200), Verdict::Pass, "100.00", false},
        {"positive parts as usual", passWith(200, 700, 9200), Verdict::Pass, "94.74", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const PartRates r = measuredRates(c.raw);
        const EvaluationResult e = judgePass(1, r, &c.raw, 0, 90, 0);
        EXPECT_EQ(e.verdict, c.verdict);
        if (c.main)
            EXPECT_EQ(e.mainText, QString::fromLatin1(c.main));
        EXPECT_EQ(e.note.contains(QString::fromUtf8("Pozadí je vyšší")), c.backgroundNote)
            << e.note.toStdString();
        // The value shown carries its uncertainty whatever the verdict.
        EXPECT_TRUE(std::isfinite(e.expandedU));
    }
    // Without the counts the rates are judged as computed (results stored before they were
    // kept): the 300 % that this guards against.
    const PassRawData far = passWith(5000, 4400, 5900);
    const EvaluationResult asComputed = judgePass(1, measuredRates(far), nullptr, 0, 90, 0);
    EXPECT_EQ(asComputed.mainText, QStringLiteral("300.00"));
    EXPECT_EQ(asComputed.verdict, Verdict::Pass);
}

// The window shows "value ± U" and, where the limit lies within U of the result, says so under
// the verdict, which stays as the limits give it.
TEST(CountingStatistics, WindowShowsTheUncertaintyAndALimitWithinIt)
{
    const PassRawData raw = passWith(200, 700, 9200);  // 94.74 %
    const PartRates r = measuredRates(raw);
    for (const float limit : {94.0f, 90.0f, 95.0f}) {
        SCOPED_TRACE(limit);
        const EvaluationResult e = judgePass(1, r, &raw, 0, limit, 0);
        ASSERT_TRUE(std::isfinite(e.expandedU));
        EXPECT_GT(e.expandedU, 0.3);
        EXPECT_LT(e.expandedU, 1.0);
        EXPECT_EQ(e.verdict, limit <= 94.74f ? Verdict::Pass : Verdict::Fail);
        const bool near = std::fabs(94.74 - limit) <= e.expandedU;
        EXPECT_EQ(!e.note.isEmpty(), near) << e.note.toStdString();
        const ResultView v = composeResultView(e, r, EvaluationMode::Live, QStringLiteral("K "),
                                               QStringLiteral("M"));
        EXPECT_FALSE(v.uncertainty.isEmpty());
        EXPECT_EQ(v.note, e.note);
    }
}

}  // namespace
}  // namespace tessaly
