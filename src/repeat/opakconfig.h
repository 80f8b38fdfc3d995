#pragma once
// OPAK.CFG: the repeated measurement's settings, kept between runs of the program.
//
//   [Cas mereni]      measurement time N, s
//   <N>
//   [Cas cekani]      waiting time: hours, minutes, seconds
//   <hours>
//   <minutes>
//   <seconds>
//   [Nuklid]          0-based position in the nuclide list
//   <index>
//   [STOP cetnost]    stop threshold of the count rate, 1/s
//   <rate>
//
// Ten lines ended by CR LF. A number is written with one blank before it when it is not
// negative (a "-" otherwise) and one blank after it; the rate in its shortest decimal form with
// "." as the decimal point. The reader skips each header line unread and takes the leading
// number of the value line after it; integers are rounded halves to even.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tessaly {

class Dialogs;

// The parameters of a series as the operator last started it.
struct SeriesSettings {
    std::int16_t measureTime = 0;  // N, s
    std::int16_t waitHours = 0;
    std::int16_t waitMinutes = 0;
    std::int16_t waitSeconds = 0;
    std::int16_t nuclideIndex = 0;  // 0-based
    float stopRate = 0;             // counts per second
};

// Takes the values from the file's text into `settings`, in file order. Stops at the first line
// that is missing or holds a number that does not fit its value: the values read before stay,
// the others keep what they had. Returns false when it stopped early.
bool parseOpakConfig(const QString &text, SeriesSettings &settings);

// The file's bytes for `settings`.
QByteArray formatOpakConfig(const SeriesSettings &settings);

// The message of every read or write problem of the file.
QString opakConfigError();  // "Nastala chyba při čtení souboru OPAK.CFG."

// Reads the file at `path` into `settings`. A missing, unreadable or damaged file shows
// opakConfigError() (error icon) through `dialogs` and returns false; the values read before
// the problem stay.
bool readOpakConfig(const QString &path, SeriesSettings &settings, Dialogs &dialogs);

// Writes `settings` to `path` (replacing the old file only once the new one is complete).
// A failure shows opakConfigError() and returns false.
bool writeOpakConfig(const QString &path, const SeriesSettings &settings, Dialogs &dialogs);

}  // namespace tessaly
