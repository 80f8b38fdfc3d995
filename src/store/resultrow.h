#pragma once
// Pieces shared by everything that reads table Result: one row taken from a query, and a kit
// name made literal inside a LIKE pattern.

#include <QString>

#include "core/station.h"

class QSqlQuery;

namespace tessaly {

// The 17 columns of Result in their order, as selected by the readers.
inline constexpr const char *kResultColumnList =
    "ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, Spod_1, Spod_2, Horn_1, "
    "Horn_2, Cistota, Necistota, Pozadi, Par_1, Par_2, Spod_3, Horn_3";

// The row whose 17 columns start at the query's value `first`. Empty later columns stay empty.
ResultRecord readResultRow(const QSqlQuery &query, int first);

// "%name%" with "\", "%" and "_" escaped by "\", for LIKE ... ESCAPE '\'.
QString likeContains(const QString &name);

}  // namespace tessaly
