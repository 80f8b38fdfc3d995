/*
 * Finds and reads the server settings file DATABAZE.CFG and its password file, and builds the
 * location text that stands for a server in place of a file path. serverSettingsPath resolves the
 * file name whatever its case, and hasServerSettings and serverLocation both build on it.
 * readServerSettings parses key=value lines into a ServerSettings and rejects a bad file with a
 * Czech message. readServerPassword takes those settings, checks the password file's permissions,
 * then reads its first line. serverLocation, serverLocationOfFile, isServerLocation and
 * serverSettingsPathOf add, test and strip the "postgresql:" prefix.
 */
#include "serverconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace tessaly {

namespace {

const QString kLocationPrefix = QStringLiteral("postgresql:");

}  // namespace

// The exact name is tried first. Only then are all files, hidden ones included, compared
// case-insensitively. When nothing matches, the path with the standard name is returned even
// though it does not exist, so callers must still test for existence.
QString serverSettingsPath(const QString &folder)
{
    const QDir dir(folder);
    if (dir.exists(kServerSettingsFile))
        return dir.absoluteFilePath(kServerSettingsFile);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &e : entries)
        if (e.compare(kServerSettingsFile, Qt::CaseInsensitive) == 0)
            return dir.absoluteFilePath(e);
    return dir.absoluteFilePath(kServerSettingsFile);
}

bool hasServerSettings(const QString &folder)
{
    // An empty folder is refused before the lookup, because a QDir made from an empty path would
    // look in the current directory.
    return !folder.isEmpty() && QFileInfo::exists(serverSettingsPath(folder));
}

std::optional<ServerSettings> readServerSettings(const QString &path, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Soubor nastavení databáze %1 nelze přečíst: %2").arg(shown, f.errorString());
        return std::nullopt;
    }
    // Only the first 64 KiB are parsed; anything after that is ignored, and a line cut off at the
    // limit is parsed as it stands.
    const QByteArray bytes = f.read(64 * 1024);
    ServerSettings s;
    bool havePort = false;
    int lineNo = 0;
    // lineNo counts blank and comment lines too, so the number in an error matches the line in an
    // editor. The '\r' of a CRLF line is removed by trimmed().
    for (const QByteArray &raw : bytes.split('\n')) {
        ++lineNo;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        // A position of -1 (no '=') or 0 (an empty key, as in "=5432") is an error.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) {
            *error = QStringLiteral("Soubor nastavení databáze %1, řádek %2: očekává se klíč=hodnota.")
                         .arg(shown)
                         .arg(lineNo);
            return std::nullopt;
        }
        // Keys are matched in any case ("Host" works), but values keep their case. The line splits
        // at the first '=', so a value may itself contain '='. When a key appears twice, the later
        // line wins.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("host")) {
            s.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            // "0", "70000" or "abc" is rejected with the line number.
            if (!ok || port < 1 || port > 65535) {
                *error = QStringLiteral("Soubor nastavení databáze %1, řádek %2: port musí být číslo "
                                        "od 1 do 65535.")
                             .arg(shown)
                             .arg(lineNo);
                return std::nullopt;
            }
            s.port = port;
            havePort = true;
        } else if (key == QLatin1String("database")) {
            s.database = value;
        } else if (key == QLatin1String("user")) {
            s.user = value;
        } else if (key == QLatin1String("password_file")) {
            // A relative name is taken from the settings file's own folder: "heslo" beside
            // /opt/t/DATABAZE.CFG becomes /opt/t/heslo.
            s.passwordFile = value.isEmpty() ? QString()
                                             : QFileInfo(QFileInfo(path).absoluteDir(), value).absoluteFilePath();
        } else if (key == QLatin1String("connect_timeout")) {
            bool ok = false;
            const int t = value.toInt(&ok);
            // A timeout that is not a number, or is outside 1 to 60, is ignored without error and
            // the default of 5 stays.
            if (ok && t >= 1 && t <= 60)
                s.connectTimeoutS = t;
        } else if (key == QLatin1String("password")) {
            // A password written into the settings file itself would be readable by anybody who
            // may read the settings: refused, and the value is not repeated.
            *error = QStringLiteral("Soubor nastavení databáze %1 obsahuje heslo. Heslo patří do "
                                    "souboru s heslem (password_file), který smí číst jen účet stanice.")
                         .arg(shown);
            return std::nullopt;
        }
        // Other keys are left for later versions.
    }
    Q_UNUSED(havePort);
    // port is not required; without it the default 5432 is used.
    QStringList missing;
    if (s.host.isEmpty())
        missing << QStringLiteral("host");
    if (s.database.isEmpty())
        missing << QStringLiteral("database");
    if (s.user.isEmpty())
        missing << QStringLiteral("user");
    if (s.passwordFile.isEmpty())
        missing << QStringLiteral("password_file");
    if (!missing.isEmpty()) {
        *error = QStringLiteral("V souboru nastavení databáze %1 chybí: %2.")
                     .arg(shown, missing.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    return s;
}

std::optional<QString> readServerPassword(const ServerSettings &settings, QString *error)
{
    const QString shown = QDir::toNativeSeparators(settings.passwordFile);
    const QFileInfo info(settings.passwordFile);
    if (!info.exists()) {
        *error = QStringLiteral("Soubor s heslem k databázovému serveru %1 neexistuje.").arg(shown);
        return std::nullopt;
    }
    // Any group or other bit, read, write or execute, refuses the file: mode 0640 or 0601 is
    // refused, 0600 is accepted.
    const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                    | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (info.permissions() & open) {
        *error = QStringLiteral("Soubor s heslem k databázovému serveru %1 smí číst i jiní uživatelé "
                                "než účet stanice. Heslo nebylo použito; nastavte souboru práva "
                                "jen pro vlastníka (chmod 600).")
                     .arg(shown);
        return std::nullopt;
    }
    QFile f(settings.passwordFile);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Soubor s heslem k databázovému serveru %1 nelze přečíst: %2")
                     .arg(shown, f.errorString());
        return std::nullopt;
    }
    // Only the first line, up to 4096 bytes, is the password. Trailing CR and LF are removed, but
    // spaces are kept as part of it.
    QByteArray line = f.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // A file that starts with a line break counts as empty too.
    if (line.isEmpty()) {
        *error = QStringLiteral("Soubor s heslem k databázovému serveru %1 je prázdný.").arg(shown);
        return std::nullopt;
    }
    return QString::fromUtf8(line);
}

// The port goes in through a separate arg(int): "tessaly" on "db" port 5432 gives "tessaly na
// serveru db:5432".
QString serverDisplayName(const ServerSettings &settings)
{
    return QStringLiteral("%1 na serveru %2:%3").arg(settings.database, settings.host).arg(settings.port);
}

// Uses serverSettingsPath, so the location names the settings file in the case found on disk.
QString serverLocation(const QString &folder)
{
    return kLocationPrefix + serverSettingsPath(folder);
}

QString serverLocationOfFile(const QString &settingsPath)
{
    return kLocationPrefix + QFileInfo(settingsPath).absoluteFilePath();
}

bool isServerLocation(const QString &location)
{
    return location.startsWith(kLocationPrefix);
}

// For a location without the prefix, such as a plain file path, the result is an empty string.
QString serverSettingsPathOf(const QString &location)
{
    return isServerLocation(location) ? location.mid(kLocationPrefix.size()) : QString();
}

}  // namespace tessaly
