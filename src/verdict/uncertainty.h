#pragma once
// Counting statistics of a purity test. N counts in live time t have the variance N, so a net
// rate r = N/t - B has u(r)^2 = N/t^2 + u(B)^2, where B is the mean of the background
// repetitions' rates, u(B)^2 = sum(n_k/t_k^2) / R^2. The background is subtracted from every
// part of the pass, so its variance is one term shared by all parts: Cov(r_i, r_j) = u(B)^2.
// Pure functions: nothing here shows, stores or changes anything.

#include <array>
#include <optional>

#include "core/rawdata.h"
#include "core/station.h"
#include "verdict/formulas.h"

namespace tessaly {

struct RateUncertainty {
    std::array<bool, kPartSlots> measured{};
    SlotValues rate{};        // N/t - B of each measured slot
    SlotValues u{};           // standard uncertainty of each measured slot's rate
    SlotValues liveTime{};    // t of each measured slot
    double background = 0;    // B
    double backgroundVariance = 0;
};

// Net rates and their uncertainties. A pass without background repetitions is counted against
// `backgroundRate` only where that is 0 (nothing was subtracted, and nothing is uncertain about
// it); otherwise, as for a pass with no live time at all, nothing.
std::optional<RateUncertainty> rateUncertainty(const PassRawData &raw, double backgroundRate = 0);

// The method's judged value (P, E or RCP) in double precision; NaN where not defined.
double resultValue(int method, const SlotValues &r);

// Expanded uncertainty (k = 2) of resultValue at `rates`, first order, with the shared
// background term. NaN where the value is not defined (a zero sum).
double expandedUncertainty(int method, const SlotValues &rates, const RateUncertainty &u);

// The half-width of the interval that holds 95.45 % of passes simulated from `rates` (Poisson
// counts for every background repetition and part at the measured rates, judged as a pass is):
// where the counts are low the first order falls short of its coverage and this does not.
// Reproducible: the same counts give the same figure. NaN where the value is not defined.
double simulatedUncertainty(int method, const SlotValues &rates, const RateUncertainty &u,
                            const PassRawData &raw);

// A measured part whose net rate lies more than 3 u(r) below zero: the background was higher
// than the part. Within 3 u(r) a negative rate is counting noise and is judged as 0.
struct NoiseJudgement {
    PartRates judged;              // the rates the percentages are computed with
    bool backgroundTooHigh = false;
};
NoiseJudgement judgeNegativeRates(const PartRates &measured, const RateUncertainty &u);

// Whether every portion of the sample the method divides by (formulas.h: sampleGroups) reaches
// its detection limit: net counts N = sum r_i t_i of at least L_D = 2.71 + 3.29 sigma_0, where
// sigma_0^2 = B sum t_i + (sum t_i)^2 u(B)^2 is the variance of N were the portion background
// alone (Currie; 5 % false and 5 % missed detections). An empty or too weak sample does not.
bool sampleAboveBackground(int method, const RateUncertainty &u);

}  // namespace tessaly
