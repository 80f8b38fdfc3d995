#pragma once
// The station's log for a service visit: start-up steps, every message shown to the operator,
// link errors and the toolkit's own warnings, one line each, appended to tessaly.log in the
// program folder ("2026-12-13 20:50:01 I tessaly: text"). The file is opened and closed for
// every line, so a line written is on disk whatever happens next; at its size limit it moves to
// tessaly.log.1 (the older ones one number up, the oldest dropped). A log that cannot be written
// (a read-only folder, a full disk) loses its lines and nothing else.

#include <QLoggingCategory>
#include <QString>

namespace tessaly {

// The station's own lines. Off unless the log runs, so tests print nothing.
Q_DECLARE_LOGGING_CATEGORY(lcStation)

inline constexpr const char *kLogFileName = "tessaly.log";

// Moves `path` to `path`.1 (and each `path`.N to `path`.N+1, dropping those beyond `keep`) when
// `path` holds at least `maxBytes`.
void rotateLogFile(const QString &path, qint64 maxBytes, int keep);

// From now on every message of the program (lcStation and the toolkit's) is appended to
// `folder`/tessaly.log; warnings and worse still go where they went before (the terminal).
void startStationLog(const QString &folder, qint64 maxBytes = 1 << 20, int keep = 3);
// Back to the toolkit's handling (tests).
void stopStationLog();

// A developer's look at where the start-up's time goes: with TESSALY_STARTUP_TIMES set, each
// mark writes "start-up <ms> <what>" to the standard error, <ms> read from the system's
// monotonic clock (so it can be set beside the time the program was launched). Without the
// variable a mark costs one test of a flag.
void startupMark(const char *what);

}  // namespace tessaly
