#pragma once
// The counts kept with a result (table Result_Data of Results.db, one row per Result ID beside
// the Result table, whose columns stay as they are): a JSON text with the window, every
// background repetition and every part (window counts, live and real time) and the expanded
// uncertainty of the result, and the final spectra compressed in one blob.

#include <QByteArray>
#include <cmath>
#include <limits>
#include <optional>

#include "core/rawdata.h"
#include "core/releasedverdict.h"

namespace tessaly {

struct StoredRawData {
    PassRawData raw;
    double expandedU = std::numeric_limits<double>::quiet_NaN();  // k = 2, NaN: not known
    // The verdict the result was released with: stored beside it (table Result_Verdict), not
    // in the counts' record.
    std::optional<ReleasedVerdict> verdict;
    // The station's own name for this one store (not stored in the record): a server that
    // already holds a result under it answers with that result's number, so a lost answer to
    // the commit followed by "Znovu", or the queue sending it later, stores it once.
    QString token;
};

// Column Udaje (JSON, UTF-8) and column Spektra (compressed spectra).
QByteArray rawDataJson(const StoredRawData &data);
QByteArray rawDataSpectra(const PassRawData &raw);

// Back from the two columns; nothing when the text is not such a record. Spectra that do not
// unpack leave the spectra empty (the counts are still read).
std::optional<StoredRawData> parseRawData(const QByteArray &json, const QByteArray &spectra);

}  // namespace tessaly
