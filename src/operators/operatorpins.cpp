/*
 * Stores and checks operator PINs: it hashes them with libsodium's crypto_pwhash_str, reads and
 * writes the name-to-hash file, and keeps each operator's wrong-PIN count and lock end in a state
 * file beside it. checkPin applies the lock-out rule to an OperatorState in memory, timed by the
 * monotonic clock from pinClockMs. savePinState turns each lock still running into a wall-clock
 * end so it survives a restart, and loadPinState turns it back, never longer than kPinLockMs.
 * writePinFile writes the state file on the first non-empty save, and pinsMarkedInUse later looks
 * for it.
 */
#include "operatorpins.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <QFile>
#include <QStringList>

#include <sodium.h>

#include "core/textfile.h"

namespace tessaly {

namespace {

// The function-local static runs sodium_init once per process. A negative result makes hashPin
// return empty and pinMatches return false.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool acceptablePin(const QString &pin, QString *why)
{
    // An empty reason means the PIN is acceptable, and `why` is then set to empty. Length is
    // counted in UTF-16 code units, so a character outside the BMP counts as two.
    QString reason;
    if (pin.size() < 4)
        reason = QStringLiteral("PIN musí mít alespoň 4 znaky.");
    else if (pin.size() > 32)
        reason = QStringLiteral("PIN smí mít nejvýše 32 znaků.");
    else
        for (const QChar c : pin)
            if (c.category() == QChar::Other_Control || c == u'\t')
                reason = QStringLiteral("PIN nesmí obsahovat řídicí znaky.");
    if (why)
        *why = reason;
    return reason.isEmpty();
}

QString hashPin(const QString &pin)
{
    if (!sodiumReady())
        return {};
    const QByteArray utf8 = pin.toUtf8();
    // crypto_pwhash_STRBYTES includes the terminating NUL. The hash string is ASCII, so decoding
    // it as Latin-1 keeps it unchanged.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return {};
    return QString::fromLatin1(out);
}

bool pinMatches(const QString &hash, const QString &pin)
{
    if (hash.isEmpty() || !sodiumReady())
        return false;
    // The verifier reads the hash as a NUL-terminated string, which QByteArray::constData
    // provides.
    const QByteArray h = hash.toLatin1();
    const QByteArray utf8 = pin.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

bool readPinFile(const QString &path, QMap<QString, QString> *pins, QString *error)
{
    // The map is cleared first, so any failure leaves it empty rather than half-filled.
    pins->clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Soubor %1 nelze přečíst: %2").arg(path, f.errorString());
        return false;
    }
    // A final newline yields an empty last element, which the blank-line check skips.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // The split is at the last tab, so only the hash is trimmed, and a tab at position 0 (tab
        // > 0 fails) rejects the line. Example: "Novák\t$argon2id$…" gives the name "Novák". A
        // repeated name rejects the whole file.
        const int tab = line.lastIndexOf(u'\t');
        const QString name = tab > 0 ? line.left(tab) : QString();
        const QString hash = tab > 0 ? line.mid(tab + 1).trimmed() : QString();
        if (name.isEmpty() || hash.isEmpty() || pins->contains(name)) {
            pins->clear();
            if (error)
                *error = QStringLiteral("Soubor %1 je poškozený (řádek %2).").arg(path).arg(i + 1);
            return false;
        }
        pins->insert(name, hash);
    }
    return true;
}

namespace {

QString pinStatePathOf(const QString &pinPath)
{
    return QFileInfo(pinPath).absoluteDir().filePath(kPinStateFile);
}

const QLatin1String kInUseLine("PIN pouzivan");

}  // namespace

bool pinsMarkedInUse(const QString &pinPath)
{
    QFile f(pinStatePathOf(pinPath));
    if (!f.open(QIODevice::ReadOnly))
        return QFileInfo::exists(f.fileName());  // there, though unreadable: still a mark
    // Only the first line is compared, after trimming, so "PIN pouzivan\r\n" also counts as the
    // mark.
    return f.readLine().trimmed() == QByteArray(kInUseLine.data(), kInUseLine.size());
}

void loadPinState(const QString &pinPath, OperatorState &ops, qint64 nowMs)
{
    QFile f(pinStatePathOf(pinPath));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
    // Lines hold name, tab, count, tab, wall-clock lock end. The mark line has a single field and
    // is skipped.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() != 3 || fields[0].isEmpty())
            continue;
        const QString &name = fields[0];
        const int failures = fields[1].toInt();
        // A clock set back must not lengthen a lock beyond its minute.
        const qint64 left = std::clamp<qint64>(fields[2].toLongLong() - wallNow, 0, kPinLockMs);
        // A kept count only raises the held one and is capped at kPinAttempts-1, so loading alone
        // never locks; the next wrong PIN does.
        if (failures > ops.pinFailures.value(name, 0))
            ops.pinFailures.insert(name, std::min(failures, kPinAttempts - 1));
        if (left > 0 && nowMs + left > ops.pinLockedUntil.value(name, 0))
            ops.pinLockedUntil.insert(name, nowMs + left);
    }
}

bool savePinState(const QString &pinPath, const OperatorState &ops, qint64 nowMs, QString *error)
{
    const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
    // The mark line always comes first, even when no operator has a count or a lock.
    QByteArray data = QByteArray(kInUseLine.data(), kInUseLine.size()) + '\n';
    QStringList names = ops.pinFailures.keys() + ops.pinLockedUntil.keys();
    names.removeDuplicates();
    names.sort();
    for (const QString &name : names) {
        // Operators with no count and no lock are left out. A running lock is stored as
        // wallNow+left. Example: a lock until nowMs+15000 is written as wallNow+15000.
        const qint64 left = std::max<qint64>(0, ops.pinLockedUntil.value(name, 0) - nowMs);
        const int failures = ops.pinFailures.value(name, 0);
        if (left == 0 && failures == 0)
            continue;
        data += name.toUtf8() + '\t' + QByteArray::number(failures) + '\t'
                + QByteArray::number(left > 0 ? wallNow + left : 0) + '\n';
    }
    QString why;
    if (writeFileAtomically(pinStatePathOf(pinPath), data, &why))
        return true;
    if (error)
        *error = QStringLiteral("Soubor %1 nelze zapsat: %2").arg(pinStatePathOf(pinPath), why);
    return false;
}

bool writePinFile(const QString &path, const QMap<QString, QString> &pins, QString *error)
{
    QByteArray data;
    for (auto it = pins.cbegin(); it != pins.cend(); ++it)
        data += it.key().toUtf8() + '\t' + it.value().toLatin1() + '\n';
    QString why;
    if (writeFileAtomically(path, data, &why)) {
        // Like other files of credentials: the owner writes, the station's group reads, nobody
        // else may read the hashes (a short PIN is quickly tried against a hash read offline).
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ReadGroup);
        // From the first PIN on, the folder is marked as one that uses PINs.
        if (!pins.isEmpty() && !pinsMarkedInUse(path)) {
            OperatorState none;
            // An empty state writes only the mark line. This happens only while no mark exists
            // yet.
            return savePinState(path, none, 0, error);
        }
        return true;
    }
    if (error)
        *error = QStringLiteral("Soubor %1 nelze zapsat: %2").arg(path, why);
    return false;
}

qint64 pinClockMs()
{
    // The value only compares with other readings from the same run; it has no relation to wall
    // time.
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

qint64 pinLockLeftMs(const OperatorState &ops, const QString &name, qint64 nowMs)
{
    const qint64 until = ops.pinLockedUntil.value(name, 0);
    return until > nowMs ? until - nowMs : 0;
}

PinOutcome checkPin(OperatorState &ops, const QString &name, const QString &hash,
                    const QString &pin, qint64 nowMs)
{
    // The lock is checked before the hash, so a locked operator gets Locked even with the right
    // PIN or none.
    if (pinLockLeftMs(ops, name, nowMs) > 0)
        return PinOutcome::Locked;
    if (hash.isEmpty())
        return PinOutcome::NoPin;
    if (pinMatches(hash, pin)) {
        ops.pinFailures.remove(name);
        ops.pinLockedUntil.remove(name);
        return PinOutcome::Accepted;
    }
    const int failures = ops.pinFailures.value(name, 0) + 1;
    // Example: a count of 2 plus one wrong PIN gives 3 ≥ 3, which locks until nowMs+60000. The
    // count is dropped, so three fresh tries follow once the lock ends.
    if (failures >= kPinAttempts) {
        ops.pinFailures.remove(name);
        ops.pinLockedUntil.insert(name, nowMs + kPinLockMs);
        return PinOutcome::LockedNow;
    }
    ops.pinFailures.insert(name, failures);
    return PinOutcome::Wrong;
}

}  // namespace tessaly
