// The station's number rules that every file and reply goes through: the leading number of a
// line, decimal parsing, the two roundings and the formats written into files and frames.
//
// Input: 4 bytes of a single-precision value, 8 bytes of a double, then a line of text.
// Rules checked beyond "no crash":
//  - a single-precision value written in its general form (MCA.CFG, OPAK.CFG) reads back as
//    exactly the same value;
//  - a leading number is always finite; decimal parsing gives a finite single, and says it
//    found a number only where the line's leading number has digits;
//  - rounding lands within one half of the value, halves to even or away from zero as named,
//    and the 16/32-bit range tests agree with the rounded value;
//  - "#0.00", "#0.0" and "#0" texts read back within half a unit of their last place.
#include <fuzzer/FuzzedDataProvider.h>

#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <cstring>

#include "core/numbers.h"
#include "fuzzsupport.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::uint32_t fbits = in.ConsumeIntegral<std::uint32_t>();
    const std::uint64_t dbits = in.ConsumeIntegral<std::uint64_t>();
    float f;
    double d;
    std::memcpy(&f, &fbits, sizeof f);
    std::memcpy(&d, &dbits, sizeof d);
    const std::string raw = in.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));

    // Written and read back.
    const QString general = formatGeneral(f);
    const float back = float(leadingNumber(general));
    if (std::isfinite(f))
        FUZZ_CHECK(back == f);
    else
        FUZZ_CHECK(general == QLatin1String("0"));

    // Reading any line.
    const double lead = leadingNumber(text);
    FUZZ_CHECK(std::isfinite(lead));
    bool ok = false;
    const float decimal = parseDecimal(text, &ok);
    FUZZ_CHECK(std::isfinite(decimal));
    if (ok) {
        QString dotted = text;
        dotted.replace(u',', u'.');
        static const QRegularExpression digits(QStringLiteral("^[ \\t]*[+-]?\\.?[0-9]"));
        FUZZ_CHECK(digits.match(dotted).hasMatch());
    } else {
        FUZZ_CHECK(decimal == 0.0f);
    }

    // Rounding.
    if (std::isfinite(d) && std::fabs(d) < 9.0e15) {
        const std::int64_t even = roundHalfEven(d), away = roundHalfAway(d);
        FUZZ_CHECK(std::fabs(double(even) - d) <= 0.5 && std::fabs(double(away) - d) <= 0.5);
        if (std::fabs(double(even) - d) == 0.5) {
            FUZZ_CHECK(even % 2 == 0);
            FUZZ_CHECK(std::fabs(double(away)) > std::fabs(d));
        }
        FUZZ_CHECK(fitsInt16(d) == (even >= -32768 && even <= 32767));
        FUZZ_CHECK(fitsInt32(d) == (even >= INT32_MIN && even <= INT32_MAX));
        // Fixed formats read back within half a unit of their last place.
        for (int decimals = 0; decimals <= 2; ++decimals) {
            const QString fixed = formatFixed(d, decimals);
            const double unit = std::pow(10.0, -decimals);
            FUZZ_CHECK(std::fabs(leadingNumber(fixed) - d) <= unit / 2 * (1 + 1e-9) + std::fabs(d) * 1e-15);
            FUZZ_CHECK(!fixed.startsWith(QLatin1String("-0")) || fixed.contains(QRegularExpression(QStringLiteral("[1-9]"))));
        }
    } else {
        (void)roundHalfEven(d);
        (void)roundHalfAway(d);
        (void)formatFixed(d, 2);
    }
    (void)formatScientific(d);
    return 0;
}
