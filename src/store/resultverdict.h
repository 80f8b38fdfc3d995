#pragma once
// The released verdict kept with a result: table Result_Verdict of Results.db, one row per
// Result ID beside the Result table (whose columns stay as they are), written in the same
// transaction as the result:
//   ID, Verdikt ("VYHOVUJE", "NEVYHOVUJE", "NELZE"), Hodnota (the judged value), Technecistan,
//   Podil_1 to Podil_3 (the result lines of methods 10 to 13), U (k = 2), Nesplneno (1: the
//   value's limit missed, 2: Technecistan's), Pravidlo (the rule that decided it), Duvod (the
//   line shown under the verdict). A value without a number is NULL.

#include <QJsonObject>
#include <QVariantList>
#include <optional>

#include "core/releasedverdict.h"

class QSqlQuery;

namespace tessaly {

// The columns after ID, in the order of verdictColumnValues.
inline constexpr const char *kVerdictColumns =
    "Verdikt, Hodnota, Technecistan, Podil_1, Podil_2, Podil_3, U, Nesplneno, Pravidlo, Duvod";
inline constexpr int kVerdictColumnCount = 10;

QVariantList verdictColumnValues(const ReleasedVerdict &v);
// From a query whose columns `first` on are kVerdictColumns.
ReleasedVerdict verdictFromQuery(const QSqlQuery &q, int first);

// The keys under which a result's trail image holds its counts' hash and its verdict.
inline constexpr const char *kCountsHashKey = "Udaje_SHA256";
inline constexpr const char *kVerdictKey = "Verdikt";
// ... and where it was measured: {"Stanice": ..., "MCA": ...} (table Result_Origin).
inline constexpr const char *kOriginKey = "Puvod";
// SHA-256 (hex) of the counts kept with a result: its Udaje text and its Spektra bytes.
QString countsHash(const QByteArray &udaje, const QByteArray &spektra);

// The same record as JSON (a result waiting in the local queue carries it).
QJsonObject verdictJson(const ReleasedVerdict &v);
std::optional<ReleasedVerdict> verdictFromJson(const QJsonValue &v);

}  // namespace tessaly
