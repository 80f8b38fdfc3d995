/*
 * Stepping and parsing for the value boxes: stepUp caps at max, stepDown stops at 1, and boxValue
 * rounds the text's leading number half to even, saturating to the int limits when it leaves the
 * 32-bit range.
 */
#include "valuestep.h"

#include <limits>

#include "core/numbers.h"

namespace tessaly {

int stepUp(int value, int max)
{
    if (value >= max)
        return max;
    return value + 1;
}

int stepDown(int value)
{
    if (value <= 1)
        return 1;
    return value - 1;
}

int boxValue(const QString &text)
{
    const double v = leadingNumber(text);
    if (!fitsInt32(v))
        return v < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return static_cast<int>(roundHalfEven(v));
}

}  // namespace tessaly
