#pragma once
// MCA.CFG: the instrument settings kept between runs, 25 positional lines ended by CR LF.
// Section lines are written for a human reader and skipped unread; values are taken by the
// line they stand on.

#include <QByteArray>
#include <QString>

#include "core/station.h"

namespace tessaly {

inline constexpr char kSettingsFileName[] = "MCA.CFG";

// What reading the file's text gave: the values read up to the first failure (the rest keep
// the values of `defaults`), and why reading stopped early.
struct SettingsParse {
    InstrumentSettings settings;
    bool ok = false;
    QString error;  // empty when ok
};

// Reads the 25 lines of MCA.CFG. Stops at the first missing line or at a value that does not fit
// its field; the fields read before that keep their values. A text with control characters or
// bytes that are no text, or far longer than the file can be, is damaged: nothing is read.
SettingsParse parseInstrumentSettings(const QString &text, const InstrumentSettings &defaults);

// The 25 lines of MCA.CFG, each ended by CR LF.
QByteArray formatInstrumentSettings(const InstrumentSettings &settings);

// The two-line message shown when MCA.CFG cannot be read or written.
QString settingsFileMessage();

// The settings message followed by the name under which the damaged file was kept.
QString damagedSettingsMessage(const QString &keptName);

// What the operator is told when saveInstrumentSettings has given up: the settings were not
// saved, and why (`reason` as saveInstrumentSettings returns it).
QString settingsNotSavedMessage(const QString &reason);

// Reads MCA.CFG of the program folder into `station.settings`. A missing, short or damaged file
// shows the settings message (error icon) and writes the file anew from the values held then
// (those read before the failure, defaults for the rest). A file that was there is first renamed
// to "MCA_poskozeny_<date>_<time>.CFG" beside it, and the message names it. Returns true when the file was read
// without a fault.
bool loadInstrumentSettings(Station &station);

// Writes `station.settings` to MCA.CFG of the program folder, through a temporary file renamed
// over the old one. A failed write shows the settings message and is tried once more; when that
// fails too, returns false with the system's reason in `error`.
bool saveInstrumentSettings(Station &station, QString *error = nullptr);

}  // namespace tessaly
