// tessaly-to-server: copies a station's kits, results and audit trail from the SQLite files of
// its program folder into the shared database server.
//
//   tessaly-to-server [--data-dir DIR] [--server SETTINGS_FILE]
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
// Exit status: 0 copied, 1 refused or failed (nothing copied), 2 wrong use.
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <pwd.h>
#include <unistd.h>

#include "store/stationcopy.h"

using namespace tessaly;

namespace {

int usage(QTextStream &err)
{
    err << "Použití: tessaly-to-server [--data-dir SLOŽKA_STANICE] [--server DATABAZE.CFG]\n";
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
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--data-dir") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--server") && i + 1 < args.size())
            settings = args[++i];
        else
            return usage(err);
    }

    const StationCopyReport report =
        copyStationToServer(folder, settings, QStringLiteral("%1 (tessaly-to-server)").arg(accountName()));
    const QStringList lines = stationCopySummary(report);
    (report.ok ? out : err) << lines.join(u'\n') << '\n';
    return report.ok ? 0 : 1;
}
