#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "core/numbers.h"

using namespace tessaly;

TEST(Numbers, LeadingNumberOfSettingsLines)
{
    struct Case { const char *line; double value; } cases[] = {
        {"650.7", 650.7}, {"650,7", 650.0}, {"  -3", -3.0}, {"12abc", 12.0}, {"abc", 0.0},
        {"", 0.0}, {" +.5x", 0.5}, {"1e3", 1000.0}, {"1e", 1.0}, {"-", 0.0}, {"7.", 7.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromUtf8(c.line)), c.value) << c.line;
}

TEST(Numbers, DecimalParsingReadsCommaAsPoint)
{
    bool ok = false;
    EXPECT_FLOAT_EQ(parseDecimal(QStringLiteral("661,6"), &ok), 661.6f);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(parseDecimal(QStringLiteral("661.6")), 661.6f);
    EXPECT_FLOAT_EQ(parseDecimal(QStringLiteral("x"), &ok), 0.0f);
    EXPECT_FALSE(ok);
}

// `ok` says whether the value came from digits: a text that reads as 0 only because something
// other than blanks stands before its digits is not a number (NUKLIDY.DAT refuses such a line).
TEST(Numbers, DecimalParsingFindsANumberOnlyWhereItReadsOne)
{
    const struct {
        const char *text;
        float value;
        bool ok;
    } cases[] = {
        {" \t-,5", -0.5f, true},
        {"+7.", 7.0f, true},
        {"\u00a0661", 0.0f, false},  // no-break space
        {"\n661", 0.0f, false},
        {"\u0663", 0.0f, false},     // a digit of another script
        {"-.", 0.0f, false},
        {"- 5", 0.0f, false},
    };
    for (const auto &c : cases) {
        bool ok = !c.ok;
        EXPECT_FLOAT_EQ(parseDecimal(QString::fromUtf8(c.text), &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(Numbers, RoundingHalvesToEvenAndAwayFromZero)
{
    EXPECT_EQ(roundHalfEven(12.5), 12);
    EXPECT_EQ(roundHalfEven(13.5), 14);
    EXPECT_EQ(roundHalfEven(-2.5), -2);
    EXPECT_EQ(roundHalfAway(650.75 * 2), 1302);
    EXPECT_EQ(roundHalfAway(650.7 * 2), 1301);
    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
}

// A damaged MCA.CFG or NUKLIDY.DAT can hold 1e30; the high voltage sent to the MCA and the peak
// window's channels are rounded from it. Beyond the 64-bit range the result is held at the
// range's ends, on the value's own side (a plain conversion gives the most negative value).
TEST(Numbers, RoundingHoldsValuesBeyondTheIntegerRange)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        double value;
        std::int64_t expected;
    } cases[] = {
        {1e30, kMax},
        {double(std::numeric_limits<float>::max()) * 2.0, kMax},
        {9223372036854775808.0, kMax},            // 2^63, one past the largest
        {9223372036854774784.0, 9223372036854774784}, // the largest double below 2^63
        {-9223372036854775808.0, kMin},           // -2^63 fits exactly
        {-1e30, kMin},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(roundHalfEven(c.value), c.expected) << c.value;
        EXPECT_EQ(roundHalfAway(c.value), c.expected) << c.value;
    }
}

TEST(Numbers, Formats)
{
    EXPECT_EQ(format0_00(90.0), QStringLiteral("90.00"));
    EXPECT_EQ(format0_00(0.125), QStringLiteral("0.13"));
    EXPECT_EQ(format0_00(89.996), QStringLiteral("90.00"));
    EXPECT_EQ(format0_00(-0.001), QStringLiteral("0.00"));
    EXPECT_EQ(format0_00(-1111.0), QStringLiteral("-1111.00"));
    EXPECT_EQ(format0_00(1.005), QStringLiteral("1.00"));  // 1.005 is stored as 1.00499...
    EXPECT_EQ(format0_0(9.96), QStringLiteral("10.0"));
    EXPECT_EQ(format0(2.5), QStringLiteral("3"));
    EXPECT_EQ(formatTwoDigits(7), QStringLiteral("07"));
    EXPECT_EQ(formatScientific(12345.0), QStringLiteral("1.2E+04"));
    EXPECT_EQ(formatScientific(99999.0), QStringLiteral("1.0E+05"));
    EXPECT_EQ(formatScientific(0.05), QStringLiteral("5.0E-02"));
    EXPECT_EQ(formatScientific(0.0), QStringLiteral("0.0E+00"));
    EXPECT_EQ(formatGeneral(650.7f), QStringLiteral("650.7"));
    EXPECT_EQ(formatGeneral(300.0f), QStringLiteral("300"));
    EXPECT_EQ(formatGeneral(-0.25f), QStringLiteral("-0.25"));
}

TEST(Numbers, SixteenBitRange)
{
    EXPECT_TRUE(fitsInt16(32767.4));
    EXPECT_FALSE(fitsInt16(32767.5));  // rounds to 32768
    EXPECT_TRUE(fitsInt16(-32768));
    EXPECT_FALSE(fitsInt16(40000));
}

// The station runs on Czech PCs, where the C library's decimal point is ",". Files, MCA frames
// and the verdict's read-back must follow their own rules under any locale of the process.
class ProcessLocale {
public:
    explicit ProcessLocale(const char *name)
    {
        const char *was = std::setlocale(LC_ALL, nullptr);
        saved_ = was ? was : "C";
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

TEST(Numbers, RulesDoNotDependOnTheLocale)
{
    for (const char *name : {"C", "cs_CZ.UTF-8"}) {
        ProcessLocale locale(name);
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh makes it)";
        if (std::string(name) != "C")  // the fault this guards against is really there
            ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        SCOPED_TRACE(name);

        const struct {
            const char *text;
            double leading;
            float typed;
        } reads[] = {
            {"650.75", 650.75, 650.75f}, {"661.6 keV", 661.6, 661.6f}, {"661,6", 661.0, 661.6f},
            {" -0.5", -0.5, -0.5f},      {"95.5", 95.5, 95.5f},        {"1.5e2", 150.0, 150.0f},
            {"+.25", 0.25, 0.25f},       {"1e999", 0.0, 0.0f},
        };
        for (const auto &r : reads) {
            EXPECT_DOUBLE_EQ(leadingNumber(QString::fromUtf8(r.text)), r.leading) << r.text;
            EXPECT_FLOAT_EQ(parseDecimal(QString::fromUtf8(r.text)), r.typed) << r.text;
        }

        const struct {
            double value;
            int decimals;
            const char *text;
        } writes[] = {
            {95.1234, 2, "95.12"}, {0.125, 2, "0.13"}, {-1111.0, 2, "-1111.00"},
            {9.96, 1, "10.0"},     {1302.5, 0, "1303"},  {0.0625, 3, "0.063"},
        };
        for (const auto &w : writes)
            EXPECT_EQ(formatFixed(w.value, w.decimals), QString::fromLatin1(w.text)) << w.value;
        EXPECT_EQ(formatGeneral(650.75f), QStringLiteral("650.75"));
        EXPECT_EQ(formatScientific(12345.0), QStringLiteral("1.2E+04"));
        // The verdict judges the value as shown with two decimals and read back.
        EXPECT_FLOAT_EQ(parseDecimal(format0_00(95.5)), 95.5f);
        EXPECT_EQ(roundHalfAway(leadingNumber(QStringLiteral("650.75")) * 2), 1302);
    }
}

TEST(Numbers, ScreensShowTheGivenSeparator)
{
    EXPECT_EQ(withDecimalSeparator(QStringLiteral("95.24"), QStringLiteral(",")), QStringLiteral("95,24"));
    EXPECT_EQ(withDecimalSeparator(QStringLiteral("-1111.00"), QStringLiteral(".")), QStringLiteral("-1111.00"));
    EXPECT_EQ(withDecimalSeparator(QStringLiteral("300"), QStringLiteral(",")), QStringLiteral("300"));
}
