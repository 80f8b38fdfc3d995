#pragma once
// Operator PINs (optional). The file uzivatel.pin beside the operator file uzivatel.txt holds
// one line per operator: the name as in uzivatel.txt, a tab, and the PIN's hash made by
// libsodium's crypto_pwhash_str (Argon2id, salted, slow on purpose). Only the hash is stored;
// the PIN itself is never written anywhere. The operator file's format does not change.
//
// Without uzivatel.pin the operator choice is as it always was. With it, an operator chosen in
// the list is logged in only with the right PIN; three wrong PINs in a row lock that operator
// for a minute. The file is read at each log-in, so a PIN set with the tessaly-pin tool counts
// at once.

#include <QMap>
#include <QString>

#include "core/station.h"

namespace tessaly {

inline const QString kPinFile = QStringLiteral("uzivatel.pin");

constexpr int kPinAttempts = 3;
constexpr qint64 kPinLockMs = 60 * 1000;

// A PIN may be used: 4 to 32 characters, none a control character. `why` in Czech.
bool acceptablePin(const QString &pin, QString *why);

// The stored form of `pin`; empty when the library cannot make it (out of memory).
QString hashPin(const QString &pin);
// True when `pin` is the PIN behind `hash`.
bool pinMatches(const QString &hash, const QString &pin);

// Reads / writes the PIN file (name to hash). A line without a tab, an empty name or hash, or a
// name twice is refused naming the line; `error` in Czech. Writing replaces the file whole.
bool readPinFile(const QString &path, QMap<QString, QString> *pins, QString *error);
bool writePinFile(const QString &path, const QMap<QString, QString> &pins, QString *error);

// What the PINs leave beside the records, in uzivatel.pinstav: the mark that this folder uses
// PINs (once PINs were set, a missing or unreadable uzivatel.pin stops every log-in instead of
// turning PINs off), and each operator's count of wrong PINs and the end of a lock, so that a
// restart of the program neither forgets a lock nor gives three fresh tries.
inline const QString kPinStateFile = QStringLiteral("uzivatel.pinstav");

// Whether the state file beside the PIN file `pinPath` marks PINs as used.
bool pinsMarkedInUse(const QString &pinPath);
// Merges the kept counts and locks into `ops` (a lock never longer than kPinLockMs from now;
// the longer of the kept and the held one wins). `nowMs` on the lock-out clock.
void loadPinState(const QString &pinPath, OperatorState &ops, qint64 nowMs);
// Writes the mark and the counts and locks of `ops`. False when it cannot be written (`error`
// in Czech).
bool savePinState(const QString &pinPath, const OperatorState &ops, qint64 nowMs,
                  QString *error = nullptr);

// Milliseconds of a clock that never goes back (for the lock-out).
qint64 pinClockMs();

enum class PinOutcome {
    Accepted,   // right PIN: the count of wrong ones starts again
    Wrong,      // wrong PIN, fewer than three in a row
    LockedNow,  // the third wrong PIN: locked for a minute from now
    Locked,     // still locked: the PIN was not even looked at
    NoPin,      // the file has no PIN for this operator: refused
};

// The lock-out rule for operator `name` with the PIN `hash` stored for it (empty: none).
// `ops` keeps the count of wrong PINs and the end of a lock, for the whole run.
PinOutcome checkPin(OperatorState &ops, const QString &name, const QString &hash,
                    const QString &pin, qint64 nowMs);
// Milliseconds `name` stays locked at `nowMs` (0: not locked).
qint64 pinLockLeftMs(const OperatorState &ops, const QString &name, qint64 nowMs);

}  // namespace tessaly
