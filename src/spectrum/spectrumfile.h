#pragma once
// The spectrum file of the service panel: SPEKTRA/SP_HHNNSS_DDMMYY.CSV in the program folder.
// 1026 lines ending in CR LF, every field in double quotes, fields separated by ";":
//   "T Real";"<real time, whole seconds>"
//   "T Live";"<live time, whole seconds>"
//   "<channel 1..1024>";"<count>"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "core/station.h"

namespace tessaly {

// "HHNNSS_DDMMYY" of a local time, e.g. 143005_241213.
QString spectrumFileStamp(const QDateTime &when);

// The file's bytes. Times are rounded to whole seconds, halves away from zero.
QByteArray spectrumFileContent(double realTime, double liveTime, const Spectrum &spectrum);

struct SpectrumFileResult {
    bool ok = false;
    QString path;    // full path of the file (written or attempted)
    QString stamp;   // its time stamp
    QString error;   // the system's reason when it could not be written
};

// Writes the display spectrum with its times into SPEKTRA of `programFolder` (the folder is
// created when missing), replacing a file of the same name. The file is written whole or not at
// all: a full disk or a read-only folder leaves no half-written file behind.
SpectrumFileResult writeSpectrumFile(const QString &programFolder, const QDateTime &when,
                                     const SpectrumState &state);

}  // namespace tessaly
