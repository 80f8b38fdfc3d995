/*
 * Helpers for the serial line that work on their arguments and the system only, with no port
 * object or shared state. parseLineSettings turns "speed,parity,data,stop" text into LineSettings,
 * and unsupportedLineSettings then rejects well-formed values this PC cannot set. bitsPerCharacter
 * feeds wireTimeMs, which turns a byte count into time on the line. serialPortPath resolves a port
 * number to a device. When an open is refused, accountLacksPortGroup and staleSerialLock gather
 * the facts that portOpenFailure turns into the operator's message.
 */
#include "serialline.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <vector>

namespace tessaly {

std::optional<LineSettings> parseLineSettings(const QString &text, QString *error)
{
    // Every failure returns through this lambda, so the result is empty and the caller's error
    // text is set only when a pointer was passed.
    auto fail = [&](const QString &why) -> std::optional<LineSettings> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Empty parts are kept, so "115200,n,8" and "115200,n,8,1," both fail here; each field is
    // trimmed later, so " 9600 , N ,7, 2" passes.
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return fail(QStringLiteral("Nastavení linky \"%1\" nemá tvar rychlost,parita,data,stop "
                                   "(například 115200,n,8,1).")
                        .arg(text));
    LineSettings s;

    bool ok = false;
    const QString baud = parts[0].trimmed();
    const qint64 rate = baud.toLongLong(&ok);
    // toLongLong accepts a leading '+', so that is refused explicitly. The upper bound keeps the
    // qint32 cast below from overflowing: "0" and "+9600" fail, "9600" gives 9600.
    if (!ok || rate <= 0 || rate > 4000000 || baud.startsWith(u'+'))
        return fail(QStringLiteral("Neplatná rychlost linky \"%1\".").arg(parts[0]));
    s.baudRate = qint32(rate);

    const QString parity = parts[1].trimmed().toLower();
    if (parity.size() != 1 || !QStringLiteral("emnos").contains(parity[0]))
        return fail(QStringLiteral("Neplatná parita \"%1\" (povoleno e, m, n, o, s).").arg(parts[1]));
    s.parity = char(parity[0].unicode());

    const QString data = parts[2].trimmed();
    const int bits = data.toInt(&ok);
    // Requiring a single character rejects "08" or "+8", which toInt would accept; 4 passes here
    // and is refused later by unsupportedLineSettings.
    if (!ok || data.size() != 1 || bits < 4 || bits > 8)
        return fail(QStringLiteral("Neplatný počet datových bitů \"%1\" (povoleno 4 až 8).")
                        .arg(parts[2]));
    s.dataBits = bits;

    const QString stop = parts[3].trimmed();
    // Stop bits are compared as exact text, so "1.0" or "1,5" fail; the text is kept because 1.5
    // is no integer.
    if (stop != QLatin1String("1") && stop != QLatin1String("1.5") && stop != QLatin1String("2"))
        return fail(QStringLiteral("Neplatný počet stop bitů \"%1\" (povoleno 1, 1.5, 2).")
                        .arg(parts[3]));
    s.stopBits = stop;
    return s;
}

QString unsupportedLineSettings(const LineSettings &settings)
{
    // 4 is the only parsed data-bit count below 5. Data bits are checked first, so when both are
    // unsupported the message names the data bits. An empty result means the line can be set.
    if (settings.dataBits < 5)
        return QStringLiteral("%1 datové bity tento počítač na sériové lince nastavit neumí.")
            .arg(settings.dataBits);
    if (settings.stopBits == QLatin1String("1.5"))
        return QStringLiteral("1,5 stop bitu tento počítač na sériové lince nastavit neumí.");
    return {};
}

double bitsPerCharacter(const LineSettings &settings)
{
    const double stop = settings.stopBits == QLatin1String("1.5") ? 1.5
                        : settings.stopBits == QLatin1String("2") ? 2.0
                                                                   : 1.0;
    // Example: 115200,n,8,1 gives 1+8+0+1 = 10 bits, and 9600,e,7,2 gives 1+7+1+2 = 11.
    return 1.0 + settings.dataBits + (settings.parity == 'n' ? 0.0 : 1.0) + stop;
}

qint64 wireTimeMs(qint64 bytes, const LineSettings &settings)
{
    // A hand-filled struct with rate 0 gives 0 here instead of a division by zero.
    if (bytes <= 0 || settings.baudRate <= 0)
        return 0;
    // Rounded up, so a partial millisecond counts whole: 100 bytes at 115200,n,8,1 is
    // 100*10*1000/115200 = 8.68, returned as 9.
    return qint64(std::ceil(double(bytes) * bitsPerCharacter(settings) * 1000.0
                            / double(settings.baudRate)));
}

QString serialPortPath(const QString &programFolder, int portNumber)
{
    const QString entry = QDir(programFolder).filePath(QStringLiteral("COM%1").arg(portNumber));
    const QFileInfo info(entry);
    // exists() follows the link and is false for a dangling one, so isSymLink keeps such an entry.
    // Without an entry, port 1 maps to /dev/ttyS0.
    if (info.exists() || info.isSymLink())
        return entry;
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

bool accountLacksPortGroup(const QString &path)
{
    if (::geteuid() == 0)
        return false;
    const QByteArray native = QFile::encodeName(path);
    // The device's own group (a link is followed to its device), else the group serial ports
    // belong to on the station's system.
    gid_t group = 0;
    struct stat st {};
    // stat follows a link to the device. If access grants read and write, the group is not to
    // blame. Without the device, the group named dialout is used; if that is unknown too, the
    // answer is false.
    if (::stat(native.constData(), &st) == 0) {
        if (::access(native.constData(), R_OK | W_OK) == 0)
            return false;  // the rights let the account in: something else refused it
        group = st.st_gid;
    } else if (const struct group *g = ::getgrnam("dialout")) {
        group = g->gr_gid;
    } else {
        return false;
    }
    if (::getegid() == group)
        return false;
    // The first call only counts the supplementary groups; a negative count sizes the vector to
    // zero, so the loop does not run.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::max(count, 0));
    const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == group)
            return false;
    return true;
}

std::optional<StaleSerialLock> staleSerialLock(const QString &path, QStringList lockFolders)
{
    if (lockFolders.isEmpty())
        // Where the toolkit's serial port looks for its lock folder, in its order.
        lockFolders = {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                       QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                       QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                       QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
    // The port's name as the toolkit makes it: the device path without "/dev/", '/' as '_'.
    QString name = path;
    // "/dev/ttyUSB0" gives "LCK..ttyUSB0"; "/opt/x/COM1" gives "LCK.._opt_x_COM1".
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(u'/', u'_');
    for (const QString &folder : std::as_const(lockFolders)) {
        const QString file = folder + QStringLiteral("/LCK..") + name;
        QFile lock(file);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        bool numeric = false;
        // Only a short first line is read and trimmed, so a padded pid such as "      1234" is
        // accepted; text that is no number, or a pid of 0 or less, skips the file.
        const qint64 pid = QString::fromLatin1(lock.readLine(32)).trimmed().toLongLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        // Signal 0 only probes for the process. Success, or any error other than ESRCH (such as
        // EPERM for another account's process), means it may still run, so the search ends with no
        // lock.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            return std::nullopt;  // its program still runs: the port is really busy
        // The owner is the lock file's uid, reported as a number when it has no passwd entry.
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            continue;
        const struct passwd *owner = ::getpwuid(st.st_uid);
        return StaleSerialLock{file,
                               owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(st.st_uid),
                               pid};
    }
    return std::nullopt;
}

QString portOpenFailure(int portNumber, const QString &path, QSerialPort::SerialPortError error,
                        const QString &systemText, const QString &userName,
                        bool accountLacksGroup, const std::optional<StaleSerialLock> &staleLock)
{
    const QString head = QStringLiteral("Sériový port COM%1 (%2) nelze otevřít: ").arg(portNumber).arg(path);
    // Only a permission refusal gets an explanation; any other error passes the system's text
    // through.
    if (error != QSerialPort::PermissionError)
        return head + systemText;
    // The stale lock is checked before the group, so with a lock present the message blames the
    // lock.
    if (staleLock)
        return head + QStringLiteral("port blokuje zámek %1, který po sobě nechal ukončený program "
                                     "účtu %2 (proces %3 už neběží).\n"
                                     "Správce počítače zámek smaže příkazem\n"
                                     "    sudo rm %1\n"
                                     "(zámek zmizí také po restartu počítače).")
                          .arg(staleLock->file, staleLock->account)
                          .arg(staleLock->pid);
    if (!accountLacksGroup)
        // The account may use the port: another program holds it (the system gives the same
        // refusal for a port in use as for one the account may not use).
        return head + QStringLiteral("port je obsazen jiným programem (%1).\n"
                                     "Ukončete program, který port používá (jinou stanici "
                                     "Tessaly, terminálový program), nebo zvolte jiný port.")
                          .arg(systemText);
    const QString user = userName.isEmpty() ? QStringLiteral("<uživatel>") : userName;
    return head + QStringLiteral("přístup odepřen (%1).\n"
                                 "Účet %2 nemá právo používat sériové porty. Správce počítače jej "
                                 "přidá do skupiny dialout příkazem\n"
                                 "    sudo usermod -aG dialout %2\n"
                                 "a účet se pak odhlásí a znovu přihlásí (nebo se počítač restartuje).")
                      .arg(systemText, user);
}

QString portEventStatus(int code)
{
    // 1005 has no case and, like any unlisted code, gets the unknown text.
    switch (code) {
    case 1: return QStringLiteral("Stav: Poslání dat.");
    case 2: return QStringLiteral("Stav: Data přijata.");
    case 3: return QStringLiteral("Stav: Change in CTS Detected");
    case 4: return QStringLiteral("Stav: Change in DSR Detected");
    case 5: return QStringLiteral("Stav: Change in CD Detected");
    case 6: return QStringLiteral("Stav: The Phone is Ringing");
    case 7: return QStringLiteral("Stav: End of File Detected");
    case 1001: return QStringLiteral("Chyba: Break Received");
    case 1002: return QStringLiteral("Chyba: CTS Timeout");
    case 1003: return QStringLiteral("Chyba: DSR Timeout");
    case 1004: return QStringLiteral("Chyba: Framing Error");
    case 1006: return QStringLiteral("Chyba: Overrun Error");
    case 1007: return QStringLiteral("Chyba: Carrier Detect Timeout");
    case 1008: return QStringLiteral("Chyba: Receive Buffer Overflow");
    case 1009: return QStringLiteral("Chyba: Parity Error");
    case 1010: return QStringLiteral("Chyba: Transmit Buffer Full");
    case 1011: return QStringLiteral("Chyba: Error retrieving DCB");
    default: return QStringLiteral("Chyba: Unknown error or event");
    }
}

}  // namespace tessaly
