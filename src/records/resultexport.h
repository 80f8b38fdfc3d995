#pragma once
// The listed results as a CSV file that a Czech spreadsheet opens directly: UTF-8 with a
// byte-order mark, ";" between fields, CR LF line ends, one header line with the columns of
// table Result in their order, dates as YYYY-MM-DD HH:MM:SS, numbers with "." or with the
// decimal separator the operator chose. Texts holding ";", quotes or line breaks are quoted.

#include <QByteArray>
#include <QString>
#include <QVector>

#include "core/station.h"

namespace tessaly {

QByteArray resultsCsv(const QVector<ResultRecord> &results, const QString &decimalSeparator);

// A proposed file name: Vysledky_<YYYY-MM-DD_HH-MM-SS>.csv
QString resultsCsvName(const QDateTime &when);

}  // namespace tessaly
