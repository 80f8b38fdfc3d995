#pragma once
// The listed results as a CSV file that a Czech spreadsheet opens directly: UTF-8 with a
// byte-order mark, ";" between fields, CR LF line ends, one header line with the columns of
// table Result in their order, dates as YYYY-MM-DD HH:MM:SS, numbers with "." or with the
// decimal separator the operator chose. Texts holding ";", quotes or line breaks are quoted.
//
// The file is written as the results are read, a bounded number of rows at a time, so a list
// of a million results costs the memory of one chunk, not of the whole list.

#include <QString>
#include <QVector>
#include <functional>

#include "core/releasedverdict.h"
#include "core/station.h"
#include "store/resultsignature.h"

class QIODevice;

namespace tessaly {

// Reads `count` listed results from list position `first` on, in list order, into `rows`
// (results deleted meanwhile left out). False when the database could not be read.
using CsvRowSource = std::function<bool(int first, int count, QVector<ResultRecord> *rows)>;

// The verdicts `rows` were released with, in their order (ResultStore::verdictsFor).
using CsvVerdicts = std::function<QVector<ReleasedVerdict>(const QVector<ResultRecord> &rows)>;

// Where `rows` stand in their review (ResultStore::reviewsFor), in their order.
using CsvReviews = std::function<QVector<ResultReview>(const QVector<ResultRecord> &rows)>;

// Rows read and written at a time.
inline constexpr int kCsvChunkRows = 1024;

struct CsvExportOutcome {
    bool ok = false;
    qint64 rows = 0;   // results written
    QString error;     // Czech, with the system's text, when not ok
};

// Writes the mark, the header line and the `listed` results read through `source`, at most
// `chunkRows` at a time, to `out` (open for writing). After the columns of table Result each
// line holds the verdict the result was released with (`verdicts`; without it, judged from the
// row by the result window's rule): Verdikt, Hodnota, Technecistan, U (k = 2), Pravidlo, Duvod
// and Posouzeno ("dodatecne" where the verdict was judged afterwards, for an older result). Stops at the first failure to read or to
// write; what was written before it stays in `out` (the caller discards the file).
// With `reviews` (a station with approvers) five columns follow: Stav ("zmereno", "schvaleno",
// "zamitnuto", "neplatne"), Podepsal, Cas_Podpisu (ISO 8601 with the UTC offset), Vyznam and
// Duvod_Zamitnuti; without it the file is as it always was.
CsvExportOutcome writeResultsCsv(QIODevice &out, int listed, const CsvRowSource &source,
                                 const QString &decimalSeparator, int chunkRows = kCsvChunkRows,
                                 const CsvVerdicts &verdicts = {}, const CsvReviews &reviews = {});

// A proposed file name: Vysledky_<YYYY-MM-DD_HH-MM-SS>.csv
QString resultsCsvName(const QDateTime &when);

}  // namespace tessaly
