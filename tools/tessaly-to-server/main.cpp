// tessaly-to-server: sets up the shared database server for a station, and copies a station's
// kits, results and audit trail from the SQLite files of its program folder into it.
//
//   tessaly-to-server [--data-dir DIR] [--server SETTINGS_FILE] [--owner OWNER_FILE] [--setup]
//
// OWNER_FILE names the server's owner role in the form of DATABAZE.CFG (host, port, database,
// user, password_file; the password file readable by the administrator's account only, never
// kept in a station's folder). With it the server is set up first as that role: the tables, their
// indexes and the audit trail's guards are made where missing, and the station's role (the user
// of SETTINGS_FILE) is given a station's rights, no more: on the trail only adding and reading
// rows. --setup sets the server up and copies nothing (a new station, or after an update of the
// station that brings new tables).
//
// DIR is the station's program folder (default: the current folder); its kit.db, Results.db
// (with the counts kept with each result) and audit.db are read and never changed. The server
// is the one that SETTINGS_FILE names (default: DIR/DATABAZE.CFG, as the station reads it).
// Kits are merged by name (a name already on the server keeps the server's values; what differs
// is listed), results get the server's next numbers and the old -> new numbers are written to
// the server's audit trail. All of it is one transaction: on any failure nothing is left on
// the server. A station copied before is refused and nothing is copied.
// Run it with the station stopped.
//
// Exit status: 0 copied (or set up), 1 refused or failed (nothing copied), 2 wrong use.
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <pwd.h>
#include <unistd.h>

#include "store/serverconfig.h"
#include "store/serverschema.h"
#include "store/stationcopy.h"

using namespace tessaly;

namespace {

int usage(QTextStream &err)
{
    err << "Použití: tessaly-to-server [--data-dir SLOŽKA_STANICE] [--server DATABAZE.CFG] "
           "[--owner NASTAVENI_VLASTNIKA] [--setup]\n";
    return 2;
}

// The account running the copy, as the server's trail names it.
QString accountName()
{
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("uid %1").arg(geteuid());
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    QString folder = QDir::currentPath();
    QString settings;
    QString owner;
    bool setupOnly = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--data-dir") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--server") && i + 1 < args.size())
            settings = args[++i];
        else if (args[i] == QLatin1String("--owner") && i + 1 < args.size())
            owner = args[++i];
        else if (args[i] == QLatin1String("--setup"))
            setupOnly = true;
        else
            return usage(err);
    }
    if (setupOnly && owner.isEmpty()) {
        err << "Nastavení serveru (--setup) se provádí rolí vlastníka: uveďte --owner.\n";
        return 2;
    }

    if (setupOnly) {
        // The station's role: the user its settings name.
        const QString stationSettings = settings.isEmpty() ? serverSettingsPath(folder) : settings;
        QString why;
        const std::optional<ServerSettings> station = readServerSettings(stationSettings, &why);
        if (!station) {
            err << why << '\n';
            return 1;
        }
        const ServerSetupReport setup = setUpServer(owner, station->user);
        (setup.ok ? out : err) << serverSetupSummary(setup).join(u'\n') << '\n';
        return setup.ok ? 0 : 1;
    }

    const StationCopyReport report =
        copyStationToServer(folder, settings, QStringLiteral("%1 (tessaly-to-server)").arg(accountName()), owner);
    const QStringList lines = stationCopySummary(report);
    (report.ok ? out : err) << lines.join(u'\n') << '\n';
    return report.ok ? 0 : 1;
}
