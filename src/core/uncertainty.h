#pragma once
// Counting statistics of a purity test. N counts in live time t have the variance N, so a net
// rate r = N/t - B has u(r)^2 = N/t^2 + u(B)^2, where B is the mean of the background
// repetitions' rates, u(B)^2 = sum(n_k/t_k^2) / R^2. The background is subtracted from every
// part of the pass, so its variance is one term shared by all parts: Cov(r_i, r_j) = u(B)^2.
// The uncertainty of the method's result follows to first order from these.
// Pure functions: nothing here shows, stores or changes anything.

#include <QString>
#include <array>
#include <optional>

#include "core/rawdata.h"
#include "core/station.h"

namespace tessaly {

using SlotValues = std::array<double, kPartSlots>;

struct RateUncertainty {
    std::array<bool, kPartSlots> measured{};
    SlotValues rate{};        // N/t - B of each measured slot
    SlotValues u{};           // standard uncertainty of each measured slot's rate
    double backgroundVariance = 0;
};

// Net rates and their uncertainties; nothing when the pass has no background repetition with
// a live time.
std::optional<RateUncertainty> rateUncertainty(const PassRawData &raw);

// The method's result value (P, E or RCP as the result window's main line) in double precision.
// `r` in the slot order of PartRates.
double resultValue(int method, const SlotValues &r);

// Expanded uncertainty (k = 2) of resultValue at `rates`, first order, with the shared
// background term. NaN where the value is not defined (a zero sum).
double expandedUncertainty(int method, const SlotValues &rates, const RateUncertainty &u);

// A measured part whose net rate lies more than 3 u(r) below zero: the background was higher
// than the part. Within 3 u(r) a negative rate is counting noise and is judged as 0.
struct NoiseJudgement {
    PartRates judged;              // the rates the percentages are computed with
    bool backgroundTooHigh = false;
};
NoiseJudgement judgeNegativeRates(const PartRates &measured, const RateUncertainty &u);

SlotValues slotValues(const PartRates &rates);

}  // namespace tessaly
