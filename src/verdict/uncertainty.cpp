/*
 * Turns a pass's raw counts into net rates with Poisson uncertainties and uses them four ways: a
 * first-order expanded uncertainty, a simulated interval, the judging of negative rates and a
 * detection-limit check. rateUncertainty comes first; its RateUncertainty carries the background
 * mean and variance, plus the measured flags, live times, net rates and rate uncertainties that
 * the other functions read. Both uncertainty figures judge through resultValue, which is
 * methodValues' main value, so each returns NaN wherever that value is undefined.
 */
#include "uncertainty.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tessaly {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Simulated passes behind one interval, and the share of them it holds (2 sigma).
constexpr int kSimulatedPasses = 600;
// The normal two-sigma coverage, matching the factor 2 of expandedUncertainty.
constexpr double kCoverage = 0.9545;

}  // namespace

std::optional<RateUncertainty> rateUncertainty(const PassRawData &raw, double backgroundRate)
{
    RateUncertainty u;
    if (raw.background.empty()) {
        if (backgroundRate != 0)
            return std::nullopt;  // subtracted, but its counts are not known
    } else {
        // The divisor counts every repetition, including those skipped below for a zero live time,
        // which then add 0 to the mean.
        const double repetitions = double(raw.background.size());
        double rateSum = 0, varianceSum = 0;
        bool anyLive = false;
        for (const CountReading &b : raw.background) {
            if (b.liveTime <= 0)
                continue;
            anyLive = true;
            rateSum += double(b.windowCounts) / b.liveTime;
            // A repetition's rate n/t has the variance n/t^2; e.g. 400 counts in 100 s give 4 /s
            // with a variance of 0.04.
            varianceSum += double(b.windowCounts) / (b.liveTime * b.liveTime);
        }
        if (!anyLive)
            return std::nullopt;
        u.background = rateSum / repetitions;
        u.backgroundVariance = varianceSum / (repetitions * repetitions);
    }
    for (int i = 0; i < kPartSlots; ++i) {
        const auto &p = raw.parts[std::size_t(i)];
        // A slot without a reading or live time stays unmeasured with rate, u and live time 0, and
        // every later function skips it.
        if (!p || p->liveTime <= 0)
            continue;
        u.measured[std::size_t(i)] = true;
        const double t = p->liveTime;
        u.liveTime[std::size_t(i)] = t;
        u.rate[std::size_t(i)] = double(p->windowCounts) / t - u.background;
        // E.g. 900 counts in 100 s over a background of 2 /s with a variance of 0.0004 give 7 /s
        // and u = sqrt(0.09 + 0.0004), about 0.3007.
        u.u[std::size_t(i)] = std::sqrt(double(p->windowCounts) / (t * t) + u.backgroundVariance);
    }
    return u;
}

double resultValue(int method, const SlotValues &r)
{
    return methodValues(method, r).main;
}

double expandedUncertainty(int method, const SlotValues &rates, const RateUncertainty &u)
{
    if (!std::isfinite(resultValue(method, rates)))
        return kNaN;
    // Sensitivities by central differences, a step far below each rate's own uncertainty.
    SlotValues g{};
    for (int i = 0; i < kPartSlots; ++i) {
        if (!u.measured[std::size_t(i)] || u.u[std::size_t(i)] <= 0)
            continue;
        // The step is 1e-4 of the rate's own uncertainty, never under 1e-9; unmeasured slots and
        // slots with u = 0 keep a sensitivity of 0.
        const double h = std::max(u.u[std::size_t(i)] * 1e-4, 1e-9);
        SlotValues up = rates, down = rates;
        up[std::size_t(i)] += h;
        down[std::size_t(i)] -= h;
        const double d = (resultValue(method, up) - resultValue(method, down)) / (2 * h);
        // A step that reaches a zero sum makes one side NaN, and the whole figure is then NaN.
        if (!std::isfinite(d))
            return kNaN;
        g[std::size_t(i)] = d;
    }
    // Var = sum g_i^2 (u_i^2 - u_B^2) + (sum g_i)^2 u_B^2: each part's own counts, plus the
    // background term shared by every measured part.
    double own = 0, together = 0;
    for (int i = 0; i < kPartSlots; ++i) {
        if (!u.measured[std::size_t(i)])
            continue;
        const double ui = u.u[std::size_t(i)];
        // u_i^2 already holds u_B^2, so it is taken out here and added back once through (sum
        // g_i)^2 u_B^2. For P = 100 H1/(S1+H1) the two sensitivities have opposite signs and
        // partly cancel in that term.
        own += g[std::size_t(i)] * g[std::size_t(i)] * (ui * ui - u.backgroundVariance);
        together += g[std::size_t(i)];
    }
    const double variance = own + together * together * u.backgroundVariance;
    // Clamped so that rounding cannot take the root of a slightly negative variance.
    return 2.0 * std::sqrt(std::max(variance, 0.0));
}

double simulatedUncertainty(int method, const SlotValues &rates, const RateUncertainty &u,
                            const PassRawData &raw)
{
    const double value = resultValue(method, rates);
    if (!std::isfinite(value))
        return kNaN;
    // The seed is the counts themselves: the same pass always gives the same interval.
    std::seed_seq seed{std::int64_t(std::llround(value * 1e6)), std::int64_t(raw.background.size()),
                       std::int64_t(std::llround(u.background * 1e6))};
    // The seed mixes the value, the number of repetitions and the background, each scaled by 1e6
    // and rounded, so equal inputs give identical draws.
    std::mt19937_64 rng(seed);
    // A negative background mean is drawn as 0, since a Poisson mean cannot be negative.
    const double b = std::max(u.background, 0.0);
    std::vector<double> deviations;
    deviations.reserve(kSimulatedPasses);
    for (int n = 0; n < kSimulatedPasses; ++n) {
        double background = b;
        if (!raw.background.empty()) {
            double sum = 0;
            for (const CountReading &rep : raw.background) {
                if (rep.liveTime <= 0)
                    continue;
                std::poisson_distribution<long long> counts(b * rep.liveTime);
                sum += double(counts(rng)) / rep.liveTime;
            }
            background = sum / double(raw.background.size());
        }
        SlotValues simulated{};
        for (int i = 0; i < kPartSlots; ++i) {
            if (!u.measured[std::size_t(i)])
                continue;
            const double t = u.liveTime[std::size_t(i)];
            // Each part is drawn at its net rate (negative taken as 0) plus the background over
            // its live time. The same simulated background mean is then subtracted from every
            // part, so its noise is shared as in a real pass.
            std::poisson_distribution<long long> counts((std::max(rates[std::size_t(i)], 0.0) + b) * t);
            // A negative simulated rate is counting noise around an empty part: judged as 0.
            simulated[std::size_t(i)] = std::max(double(counts(rng)) / t - background, 0.0);
        }
        const double v = resultValue(method, simulated);
        if (std::isfinite(v))
            deviations.push_back(std::fabs(v - value));
    }
    if (deviations.empty())
        return kNaN;
    // With all 600 draws defined, ceil(572.7) - 1 = 572, so the result is the 573rd smallest
    // deviation.
    const auto k = std::size_t(std::ceil(kCoverage * double(deviations.size()))) - 1;
    std::nth_element(deviations.begin(), deviations.begin() + std::ptrdiff_t(k), deviations.end());
    return deviations[k];
}

NoiseJudgement judgeNegativeRates(const PartRates &measured, const RateUncertainty &u)
{
    NoiseJudgement j;
    j.judged = measured;
    float *judged[kPartSlots] = {&j.judged.Spod_1, &j.judged.Horn_1, &j.judged.Spod_2,
                                &j.judged.Horn_2, &j.judged.Spod_3, &j.judged.Horn_3};
    for (int i = 0; i < kPartSlots; ++i) {
        float &r = *judged[i];
        if (!u.measured[std::size_t(i)] || !(r < 0))
            continue;
        // E.g. a rate of -1.0 with u = 0.3 lies below -0.9 and flags the pass while keeping its
        // negative value; a rate of -0.5 is set to 0.
        if (double(r) < -3.0 * u.u[std::size_t(i)])
            j.backgroundTooHigh = true;
        else
            r = 0;  // counting noise around an empty part
    }
    return j;
}

bool sampleAboveBackground(int method, const RateUncertainty &u)
{
    for (const int group : sampleGroups(method)) {
        if (group == 0)
            continue;
        double net = 0, time = 0;
        for (int i = 0; i < kPartSlots; ++i) {
            if (!(group & (1 << i)) || !u.measured[std::size_t(i)])
                continue;
            // The group's net counts are rebuilt as rate times live time, summed over its measured
            // parts.
            net += u.rate[std::size_t(i)] * u.liveTime[std::size_t(i)];
            time += u.liveTime[std::size_t(i)];
        }
        const double sigma0 = std::sqrt(std::max(u.background, 0.0) * time
                                        + time * time * u.backgroundVariance);
        // A NaN net fails, and so does a group with no measured part (net 0). E.g. B = 2 /s over
        // 200 s with u(B)^2 = 0.0004 gives sigma_0 = sqrt(416), about 20.4, and L_D of about 69.8
        // counts.
        if (!(net >= 2.71 + 3.29 * sigma0))
            return false;
    }
    // Also reached for a method without groups, such as a number outside 1 to 13.
    return true;
}

}  // namespace tessaly
