/*
 * Turns the six net part rates of a pass into each method's percentages. slotValues lays PartRates
 * out in slot order S1, H1, S2, H2, S3, H3, and methodValues switches on the method number to fill
 * in the judged value, the Technecistan and the named lines. sampleGroups gives, as slot bit
 * masks, the same groups of parts that methodValues divides by, so the two switches must change
 * together.
 */
#include "formulas.h"

namespace tessaly {

namespace {

constexpr double kNone = MethodValues::kNone;

// 100 * part / sum; `zero` where the sum is exactly 0.
double share(double part, double sum, double zero)
{
    return sum == 0.0 ? zero : 100.0 * part / sum;
}

}  // namespace

SlotValues slotValues(const PartRates &r)
{
    return {r.Spod_1, r.Horn_1, r.Spod_2, r.Horn_2, r.Spod_3, r.Horn_3};
}

MethodValues methodValues(int method, const SlotValues &r)
{
    const double S1 = r[0], H1 = r[1], S2 = r[2], H2 = r[3], S3 = r[4], H3 = r[5];
    MethodValues v;
    switch (method) {
    case 1: case 2: case 5: case 6: case 7: case 8: case 9: {
        const double sum = S1 + H1;
        if (sum == 0.0) {
            v.zeroSum = true;
            break;
        }
        // Method 1 takes the upper part and the other methods here take the lower part; e.g. S1 =
        // 30, H1 = 10 gives 25 for method 1 and 75 for the rest.
        v.main = share(method == 1 ? H1 : S1, sum, kNone);
        if (method == 5)
            v.technecistan = share(H1, sum, kNone);
        break;
    }
    case 3: case 4: {
        const double sum1 = S1 + H1, sum2 = S2 + H2;
        if (sum1 == 0.0 || sum2 == 0.0) {
            v.zeroSum = true;
            break;
        }
        v.technecistan = 100.0 * H2 / sum2;
        // RCP is what remains after strip 1's lower share and strip 2's upper share; e.g. S1 = 20,
        // H1 = 80 and S2 = 70, H2 = 30 give T = 30 and RCP = 50.
        v.main = 100.0 - (100.0 * S1 / sum1 + v.technecistan);
        break;
    }
    case 10: {
        const double lower[3] = {S1, S2, S3};
        const double upper[3] = {H1, H2, H3};
        double total = 100.0;
        for (int k = 0; k < 3; ++k) {
            const double sum = lower[k] + upper[k];
            if (sum == 0.0)
                continue;  // "?" and counts as 0
            // a from the lower part of strip 1, b and c from the upper parts of strips 2 and 3
            const double pct = 100.0 * (k == 0 ? lower[0] : upper[k]) / sum;
            v.shares[std::size_t(k)] = pct;
            // A skipped strip leaves its share NaN and takes nothing from the total: strips 1 and
            // 3 at 10 and 20 with strip 2 empty give RCP = 70.
            total -= pct;
        }
        v.main = total;
        break;
    }
    case 11: {
        const double sum = S1 + S2 + S3;
        v.main = 100.0;
        if (sum != 0.0) {
            v.shares[0] = 100.0 * S1 / sum;
            // S2 gets no line of its own; it is the remainder. E.g. S1, S2, S3 = 10, 60, 30 give a
            // = 10, b = 30 and RCP = 60, and shares[2] stays NaN.
            v.shares[1] = 100.0 * S3 / sum;
            v.main = 100.0 - v.shares[0] - v.shares[1];
        }
        break;
    }
    case 12: case 13: {
        const double sum = S1 + S2 + S3;
        v.main = 0.0;
        if (sum != 0.0) {
            v.shares[0] = 100.0 * S1 / sum;
            // shares[1] stays NaN. A zero sum leaves RCP at 0, not NaN, and zeroSum stays false.
            v.shares[2] = 100.0 * S3 / sum;
            v.main = 100.0 * S2 / sum;
        }
        break;
    }
    default:
        break;
    }
    return v;
}

std::array<int, 3> sampleGroups(int method)
{
    // One bit per slot in SlotValues order, so bit i matches index i of the rates.
    constexpr int s1 = 1 << 0, h1 = 1 << 1, s2 = 1 << 2, h2 = 1 << 3, s3 = 1 << 4, h3 = 1 << 5;
    switch (method) {
    case 1: case 2: case 5: case 6: case 7: case 8: case 9:
        return {s1 | h1, 0, 0};
    case 3: case 4:
        return {s1 | h1, s2 | h2, 0};
    case 10:
        return {s1 | h1, s2 | h2, s3 | h3};
    case 11: case 12: case 13:
        return {s1 | s2 | s3, 0, 0};
    default:
        return {0, 0, 0};
    }
}

}  // namespace tessaly
