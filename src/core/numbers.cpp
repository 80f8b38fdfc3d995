#include "numbers.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tessaly {

double leadingNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    std::string num;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        num += char(text[i++].unicode());
    bool digits = false;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        num += char(text[i++].unicode());
        digits = true;
    }
    if (i < n && text[i] == u'.') {
        num += '.';
        ++i;
        while (i < n && text[i].unicode() < 128 && text[i].isDigit()) {
            num += char(text[i++].unicode());
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    // Optional exponent, taken only when digits follow it.
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        std::string exp = "e";
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            exp += char(text[j++].unicode());
        bool expDigits = false;
        while (j < n && text[j].unicode() < 128 && text[j].isDigit()) {
            exp += char(text[j++].unicode());
            expDigits = true;
        }
        if (expDigits)
            num += exp;
    }
    // from_chars reads "." whatever locale the process runs in (a Czech PC's decimal comma
    // would make strtod stop at the point). It refuses a leading "+" and gives no value for a
    // number beyond the double range, which then reads as 0 as a non-finite value always has.
    const char *first = num.data();
    const char *last = num.data() + num.size();
    if (first != last && *first == '+')
        ++first;
    double v = 0.0;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc())
        return 0.0;
    return std::isfinite(v) ? v : 0.0;
}

double typedLeadingNumber(QStringView text)
{
    QString t = text.toString();
    t.replace(u',', u'.');
    return leadingNumber(t);
}

float parseDecimal(const QString &text, bool *ok)
{
    QString t = text;
    t.replace(u',', u'.');
    // Found exactly where the leading-number rule finds digits: blanks and tabs skipped, a sign,
    // then an ASCII digit or a point and one. Any other character in front (a no-break space,
    // a line feed, a digit of another script) means no number, never a silent 0.
    bool found = false;
    {
        const auto asciiDigit = [&t](qsizetype k) {
            return k < t.size() && t[k] >= u'0' && t[k] <= u'9';
        };
        qsizetype i = 0;
        while (i < t.size() && (t[i] == u' ' || t[i] == u'\t'))
            ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        found = asciiDigit(i) || (i < t.size() && t[i] == u'.' && asciiDigit(i + 1));
    }
    if (ok)
        *ok = found;
    const double v = leadingNumber(t);
    if (std::fabs(v) > double(std::numeric_limits<float>::max()))
        return v < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return float(v);
}

namespace {
// A whole double as a 64-bit integer, held at the type's ends beyond them: a damaged file can
// hold 1e30, and converting that directly is undefined (in practice the most negative value).
std::int64_t heldInt64(double whole)
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (whole >= kTwoTo63)
        return std::numeric_limits<std::int64_t>::max();
    if (whole < -kTwoTo63)
        return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(whole);
}
}  // namespace

std::int64_t roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    return heldInt64(std::nearbyint(value));  // default rounding mode: to nearest, ties to even
}

std::int64_t roundHalfAway(double value)
{
    if (!std::isfinite(value))
        return 0;
    return heldInt64(std::round(value));
}

QString formatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0.0;
    // The exact decimal expansion of the binary value, then rounded on the text.
    // to_chars writes "." under any locale (snprintf would write the Czech decimal comma).
    char buf[512];
    const auto written = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 60);
    std::string s(buf, written.ptr);
    const auto dot = s.find('.');
    std::string intPart = s.substr(0, dot);
    std::string frac = s.substr(dot + 1);
    const bool roundUp = frac[std::size_t(decimals)] >= '5';
    std::string digits = intPart + frac.substr(0, std::size_t(decimals));
    if (roundUp) {
        int k = int(digits.size()) - 1;
        while (k >= 0) {
            if (digits[std::size_t(k)] == '9') {
                digits[std::size_t(k)] = '0';
                --k;
            } else {
                ++digits[std::size_t(k)];
                break;
            }
        }
        if (k < 0)
            digits.insert(digits.begin(), '1');
    }
    std::string ip = digits.substr(0, digits.size() - std::size_t(decimals));
    std::string fp = digits.substr(digits.size() - std::size_t(decimals));
    const auto nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? "0" : ip.substr(nz);
    std::string out = ip;
    if (decimals > 0)
        out += "." + fp;
    const bool isZero = out.find_first_not_of("0.") == std::string::npos;
    if (value < 0 && !isZero)
        out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

QString formatTwoDigits(int v)
{
    const QString s = QString::number(std::abs(v)).rightJustified(2, u'0');
    return v < 0 ? QStringLiteral("-") + s : s;
}

QString formatScientific(double v)
{
    if (!std::isfinite(v) || v == 0.0)
        return QStringLiteral("0.0E+00");
    int exp = int(std::floor(std::log10(std::fabs(v))));
    double mant = v / std::pow(10.0, exp);
    QString m = formatFixed(mant, 1);
    if (m == QLatin1String("10.0") || m == QLatin1String("-10.0")) {
        ++exp;
        m = formatFixed(v / std::pow(10.0, exp), 1);
    }
    const QString e = QString::number(std::abs(exp)).rightJustified(2, u'0');
    return m + (exp < 0 ? QStringLiteral("E-") : QStringLiteral("E+")) + e;
}

QString formatGeneral(float value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    char buf[128];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc())
        return QString::number(double(value), 'g', 9);
    QString s = QString::fromLatin1(buf, int(r.ptr - buf));
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString systemDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QStringLiteral(".") : point;
}

QString withDecimalSeparator(QString text, const QString &separator)
{
    if (separator != QLatin1String("."))
        text.replace(u'.', separator);
    return text;
}

bool fitsInt16(double value)
{
    if (!std::isfinite(value))
        return false;
    const double r = std::nearbyint(value);
    return r >= -32768.0 && r <= 32767.0;
}

bool fitsInt32(double value)
{
    if (!std::isfinite(value))
        return false;
    const double r = std::nearbyint(value);
    return r >= -2147483648.0 && r <= 2147483647.0;
}

}  // namespace tessaly
