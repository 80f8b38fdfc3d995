#pragma once
// The methods' formulas: the one table of them. From the six part rates of a pass (PartRates'
// slot order) each method's judged value, its Technecistan and its named result lines, in double
// precision. The result windows, the paper and the uncertainty all take their values here.

#include <array>
#include <limits>

#include "core/rawdata.h"
#include "core/station.h"

namespace tessaly {

using SlotValues = std::array<double, kPartSlots>;
SlotValues slotValues(const PartRates &rates);

struct MethodValues {
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    // The judged value: P or E of the two-part methods, RCP of methods 3, 4 and 10 to 13. NaN
    // where it is not defined (a zero sum of methods 1 to 9, a method without a formula).
    double main = kNone;
    // T of methods 3 and 5 (4 computes it but does not judge it); NaN elsewhere or undefined.
    double technecistan = kNone;
    // The named result lines of methods 10 to 13 (10: a, b, c; 11: a, b, -; 12: h, -, l;
    // 13: h, -, the rest in the column); NaN where the quotient's sum is 0 or there is no line.
    std::array<double, 3> shares{kNone, kNone, kNone};
    // Methods 1 to 9: a sum the value divides by is exactly 0 (the window shows "?").
    bool zeroSum = false;
};

// The method's values; for a number outside 1 to 13 every value is NaN.
//   1: P = 100 H1/(S1+H1)            2, 5 to 9: 100 S1/(S1+H1); 5: T = 100 H1/(S1+H1)
//   3, 4: RCP = 100 - (100 S1/(S1+H1) + 100 H2/(S2+H2)), T = 100 H2/(S2+H2)
//   10: a = 100 S1/(S1+H1), b = 100 H2/(S2+H2), c = 100 H3/(S3+H3), RCP = 100 - a - b - c
//       (a strip whose parts sum to 0 counts 0)
//   11: with sum = S1+S2+S3, a = 100 S1/sum, b = 100 S3/sum, RCP = 100 - a - b (sum 0: 100)
//   12, 13: h = 100 S1/sum, RCP = 100 S2/sum, third line 100 S3/sum (sum 0: RCP = 0)
MethodValues methodValues(int method, const SlotValues &rates);

// The groups of parts whose sum a method divides by (the two parts of each strip, or the three
// parts of one column), as slot masks; a group is one portion of the sample that must show
// activity above the background.
std::array<int, 3> sampleGroups(int method);  // 0: no group

}  // namespace tessaly
