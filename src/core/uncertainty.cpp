/*
 * Derives net rates and their uncertainties from a pass's raw counts, computes each method's
 * result from six slot rates, and carries the rate uncertainties to an expanded uncertainty of
 * that result by numerical derivatives. slotValues and judgeNegativeRates use the slot order
 * Spod_1, Horn_1, Spod_2, Horn_2, Spod_3, Horn_3, which resultValue reads as S1, H1, S2, H2, S3,
 * H3.
 */
#include "uncertainty.h"

#include <cmath>
#include <limits>

namespace tessaly {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 100 * part / sum; `zero` where the sum is exactly 0.
double share(double part, double sum, double zero)
{
    // The zero-sum value is the caller's choice: NaN where the result is then undefined, 0 where
    // the term simply drops out.
    return sum == 0.0 ? zero : 100.0 * part / sum;
}

}  // namespace

SlotValues slotValues(const PartRates &r)
{
    return {r.Spod_1, r.Horn_1, r.Spod_2, r.Horn_2, r.Spod_3, r.Horn_3};
}

std::optional<RateUncertainty> rateUncertainty(const PassRawData &raw)
{
    if (raw.background.empty())
        return std::nullopt;
    const double repetitions = double(raw.background.size());
    double rateSum = 0, varianceSum = 0;
    bool anyLive = false;
    for (const CountReading &b : raw.background) {
        if (b.liveTime <= 0)
            continue;
        anyLive = true;
        rateSum += double(b.windowCounts) / b.liveTime;
        varianceSum += double(b.windowCounts) / (b.liveTime * b.liveTime);
    }
    if (!anyLive)
        return std::nullopt;
    RateUncertainty u;
    const double background = rateSum / repetitions;
    u.backgroundVariance = varianceSum / (repetitions * repetitions);
    for (int i = 0; i < kPartSlots; ++i) {
        const auto &p = raw.parts[std::size_t(i)];
        // A slot without a reading or without live time stays unmeasured, with its rate and u left
        // at 0.
        if (!p || p->liveTime <= 0)
            continue;
        u.measured[std::size_t(i)] = true;
        const double t = p->liveTime;
        // Example: background readings of 100 counts in 10 s and 120 in 10 s give B = 11/s and
        // u(B)^2 = 2.2 / 4 = 0.55; a part with 500 counts in 20 s then gets rate 25 - 11 = 14 and
        // u = sqrt(1.25 + 0.55) ≈ 1.34.
        u.rate[std::size_t(i)] = double(p->windowCounts) / t - background;
        u.u[std::size_t(i)] = std::sqrt(double(p->windowCounts) / (t * t) + u.backgroundVariance);
    }
    return u;
}

double resultValue(int method, const SlotValues &r)
{
    const double S1 = r[0], H1 = r[1], S2 = r[2], H2 = r[3], S3 = r[4], H3 = r[5];
    switch (method) {
    case 1:
        return share(H1, S1 + H1, kNaN);
    case 2: case 5: case 6: case 7: case 8: case 9:
        return share(S1, S1 + H1, kNaN);
    case 3: case 4: {
        // Here a zero pair sum makes the result undefined; methods 10 to 13 instead count a
        // zero-sum term as 0.
        if (S1 + H1 == 0.0 || S2 + H2 == 0.0)
            return kNaN;
        return 100.0 - (share(S1, S1 + H1, 0) + share(H2, S2 + H2, 0));
    }
    case 10:
        return 100.0 - share(S1, S1 + H1, 0) - share(H2, S2 + H2, 0) - share(H3, S3 + H3, 0);
    case 11: {
        const double sum = S1 + S2 + S3;
        return 100.0 - share(S1, sum, 0) - share(S3, sum, 0);
    }
    case 12: case 13:
        return share(S2, S1 + S2 + S3, 0);
    default:
        return kNaN;
    }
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
        const double h = std::max(u.u[std::size_t(i)] * 1e-4, 1e-9);
        SlotValues up = rates, down = rates;
        up[std::size_t(i)] += h;
        down[std::size_t(i)] -= h;
        const double d = (resultValue(method, up) - resultValue(method, down)) / (2 * h);
        // Where a step makes the value non-finite, the whole uncertainty is NaN rather than a
        // partial sum.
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
        // u_i^2 includes u_B^2, so subtracting it leaves the part's own count variance; the
        // background enters once, through the square of the summed sensitivities.
        own += g[std::size_t(i)] * g[std::size_t(i)] * (ui * ui - u.backgroundVariance);
        together += g[std::size_t(i)];
    }
    const double variance = own + together * together * u.backgroundVariance;
    return 2.0 * std::sqrt(std::max(variance, 0.0));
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
        // Example with u = 2: a rate of -5 becomes 0, while -7 is kept and flags the background as
        // too high.
        if (double(r) < -3.0 * u.u[std::size_t(i)])
            j.backgroundTooHigh = true;
        else
            r = 0;  // counting noise around an empty part
    }
    return j;
}

}  // namespace tessaly
