#pragma once
// Number reading, rounding and formatting shared by the whole station.
// Every place that reads a typed number, a settings line or writes a number into an MCA
// command, a CSV file or a screen uses these, so the rules stay the same everywhere.

#include <QString>
#include <QStringView>
#include <cstdint>

namespace tessaly {

// Leading number of a line: blanks skipped, optional sign, digits with "." as the decimal
// point and an optional exponent; the number ends at the first character that cannot belong
// to it. No number gives 0. "650,7" gives 650.
double leadingNumber(QStringView text);

// The leading number of a field the operator types into, with "," read as "." (a Czech keypad
// gives a decimal comma), in double precision so that the value is kept as typed.
double typedLeadingNumber(QStringView text);

// A number typed by the operator: every "," becomes "." first, then the leading number is
// taken in single precision. `ok` (when given) tells whether the leading number had digits
// (a text that reads as 0 only because something else stands in front of its digits is not ok).
float parseDecimal(const QString &text, bool *ok = nullptr);

// Nearest integer, halves to the even neighbour (12.5 -> 12, 13.5 -> 14).
// Both roundings give 0 for a value that is not finite and hold a value beyond the 64-bit
// range at the range's ends.
std::int64_t roundHalfEven(double value);

// Nearest integer, halves away from zero (used in MCA commands and CSV files).
std::int64_t roundHalfAway(double value);

// Rounds `value` to `decimals` places, halves away from zero, decided on the exact binary
// value (so 1.005, stored as 1.00499..., rounds to 1.00). Returns the decimal text.
QString formatFixed(double value, int decimals);

inline QString format0_00(double v) { return formatFixed(v, 2); }  // "#0.00"
inline QString format0_0(double v) { return formatFixed(v, 1); }   // "#0.0"
inline QString format0(double v) { return formatFixed(v, 0); }     // "#0"
QString formatTwoDigits(int v);                                      // "00"
QString formatScientific(double v);                                  // "0.0E+00"

// General format of a single-precision value: as many decimals as the value needs to be read
// back exactly, none for whole numbers (650.7 -> "650.7", 300 -> "300").
QString formatGeneral(float value);

// The decimal separator of the operator's regional settings ("," on a Czech PC, "." under C).
QString systemDecimalSeparator();

// A number text written with "." shown with `separator` (the screens that show numbers in the
// operator's regional form). Files and MCA frames never go through this.
QString withDecimalSeparator(QString text, const QString &separator);
inline QString withSystemSeparator(const QString &text)
{
    return withDecimalSeparator(text, systemDecimalSeparator());
}

// True when `value` fits a signed 16-bit field once rounded halves to even.
bool fitsInt16(double value);
bool fitsInt32(double value);

}  // namespace tessaly
