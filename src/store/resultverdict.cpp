/*
 * Converts a result's released verdict between three forms: the ten values of its Result_Verdict
 * row, a JSON object, and back again, and hashes the counts stored with a result.
 * verdictColumnValues and verdictFromQuery pair up by column position (kVerdictColumns), while
 * verdictJson and verdictFromJson pair up by key name. A number that is not finite is written as
 * SQL NULL or JSON null. On the way back, a NULL float column becomes ReleasedVerdict::kNone,
 * while a NULL U column and every absent or null JSON number become NaN.
 */
#include "resultverdict.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace tessaly {

namespace {

// A NaN or infinity is written as a null of type Double, so the column holds NULL rather than a
// value the engine cannot store.
QVariant number(double v)
{
    return std::isfinite(v) ? QVariant(v) : QVariant(QMetaType(QMetaType::Double));
}

// A NULL column reads back as kNone, not as 0 or NaN.
float floatOr(const QVariant &v)
{
    return v.isNull() ? ReleasedVerdict::kNone : v.toFloat();
}

// JSON has no NaN or infinity, so such a value is written as JSON null.
QJsonValue jsonNumber(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// A missing key, or any value that is not a number (null included), reads as NaN.
double jsonDouble(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : std::nan("");
}

}  // namespace

QString countsHash(const QByteArray &udaje, const QByteArray &spektra)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(udaje);
    // The zero byte between the two parts keeps their boundary in the hash: without it, Udaje "ab"
    // with Spektra "c" would hash the same as "a" with "bc".
    h.addData(QByteArrayView("\0", 1));
    h.addData(spektra);
    return QString::fromLatin1(h.result().toHex());
}

// The values follow the order of kVerdictColumns. Nesplneno packs the two misses as bits: value
// missed alone gives 1, Technecistan alone gives 2, both give 3.
QVariantList verdictColumnValues(const ReleasedVerdict &v)
{
    return {verdictWord(v.verdict),
            number(v.value),
            number(v.technecistan),
            number(v.shares[0]),
            number(v.shares[1]),
            number(v.shares[2]),
            number(v.expandedU),
            (v.valueMissed ? 1 : 0) | (v.technecistanMissed ? 2 : 0),
            verdictRuleKey(v.rule),
            // never NULL: an empty text where nothing is said under the verdict
            v.reason.isNull() ? QStringLiteral("") : v.reason};
}

// Reads columns first to first+9. Unlike the float fields, a NULL U becomes NaN. A Nesplneno of 3
// sets both miss flags.
ReleasedVerdict verdictFromQuery(const QSqlQuery &q, int first)
{
    ReleasedVerdict v;
    v.verdict = verdictFromWord(q.value(first).toString());
    v.value = floatOr(q.value(first + 1));
    v.technecistan = floatOr(q.value(first + 2));
    for (int k = 0; k < 3; ++k)
        v.shares[std::size_t(k)] = floatOr(q.value(first + 3 + k));
    v.expandedU = q.value(first + 6).isNull() ? std::nan("") : q.value(first + 6).toDouble();
    const int missed = q.value(first + 7).toInt();
    v.valueMissed = missed & 1;
    v.technecistanMissed = missed & 2;
    v.rule = verdictRuleFromKey(q.value(first + 8).toString());
    v.reason = q.value(first + 9).toString();
    return v;
}

QJsonObject verdictJson(const ReleasedVerdict &v)
{
    return QJsonObject{{QStringLiteral("Verdikt"), verdictWord(v.verdict)},
                       {QStringLiteral("Hodnota"), jsonNumber(v.value)},
                       {QStringLiteral("Technecistan"), jsonNumber(v.technecistan)},
                       {QStringLiteral("Podil_1"), jsonNumber(v.shares[0])},
                       {QStringLiteral("Podil_2"), jsonNumber(v.shares[1])},
                       {QStringLiteral("Podil_3"), jsonNumber(v.shares[2])},
                       {QStringLiteral("U"), jsonNumber(v.expandedU)},
                       {QStringLiteral("Nesplneno"),
                        (v.valueMissed ? 1 : 0) | (v.technecistanMissed ? 2 : 0)},
                       {QStringLiteral("Pravidlo"), verdictRuleKey(v.rule)},
                       {QStringLiteral("Duvod"), v.reason}};
}

// Only an object whose Verdikt is a string is accepted. Any other key may be absent: its number
// becomes NaN, Nesplneno becomes 0, and the rule and reason texts come from empty strings.
std::optional<ReleasedVerdict> verdictFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    if (!o.value(QStringLiteral("Verdikt")).isString())
        return std::nullopt;
    ReleasedVerdict v;
    v.verdict = verdictFromWord(o.value(QStringLiteral("Verdikt")).toString());
    v.value = float(jsonDouble(o, "Hodnota"));
    v.technecistan = float(jsonDouble(o, "Technecistan"));
    v.shares = {float(jsonDouble(o, "Podil_1")), float(jsonDouble(o, "Podil_2")),
                float(jsonDouble(o, "Podil_3"))};
    v.expandedU = jsonDouble(o, "U");
    const int missed = o.value(QStringLiteral("Nesplneno")).toInt();
    v.valueMissed = missed & 1;
    v.technecistanMissed = missed & 2;
    v.rule = verdictRuleFromKey(o.value(QStringLiteral("Pravidlo")).toString());
    v.reason = o.value(QStringLiteral("Duvod")).toString();
    return v;
}

}  // namespace tessaly
