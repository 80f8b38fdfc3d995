#pragma once
// Text files brought to the station: read as UTF-16 where they start with its byte-order mark
// (Notepad's "Unicode"), otherwise as UTF-8, and where a file is not valid UTF-8, as
// Windows-1250 (files from an older Czech station).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tessaly {

QString decodeStationText(const QByteArray &bytes);

// Splits into lines at CR LF, LF or CR. A final line ending does not start a further line.
QStringList splitLines(const QString &text);

// Writes `data` to `path` through a temporary file in the same folder, flushed to disk and
// renamed over the old file, so a power cut never leaves a half-written file.
// On failure returns false and puts the reason into `error`, in Czech for the operator (a full
// disk, a read-only folder, or the system's own words).
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

}  // namespace tessaly
