#pragma once
// The set-up of a shared database server for the stations, done as the server's owner role: the
// tables, indexes and the trail's guards, and the rights of a station's role.
//
// Two roles work on such a server. The owner role (its settings file in the same form as
// DATABAZE.CFG, kept by the administrator, never in a station's folder) owns the tables, the
// triggers and their function; only it can change or drop them. A station's role (the user of
// the station's DATABAZE.CFG) may read the kits and results and write them as the station does
// (kits added, changed and deleted; results added and deleted with their counts, verdicts and
// origins), and on the audit trail and its origins only add and read rows: it cannot change,
// remove or truncate a trail row, and since it owns no table it cannot disable a trigger or drop
// anything.

#include <QString>
#include <QStringList>

namespace tessaly {

// Every table a station uses on a server.
const QStringList &serverTables();

struct ServerSetupReport {
    bool ok = false;
    QString server;       // "tessaly na serveru host:port"
    QString ownerRole;
    QString stationRole;
    QString error;        // Czech, for the administrator; never holds a password
};

// Sets up the server named by the owner's settings file `ownerSettingsPath`, connected as the
// owner role: makes every table, index and guard that is missing (as a station's first start
// would), and gives `stationRole` the rights of a station, no more (what it held on the tables
// before is taken back first). Refused, with nothing changed, when the station's role is the
// owner role or a superuser, when it does not exist, or when a table or the trail's function
// belongs to a role other than the owner (the command that hands them over is named).
ServerSetupReport setUpServer(const QString &ownerSettingsPath, const QString &stationRole);

// The report as the tool prints it (Czech lines).
QStringList serverSetupSummary(const ServerSetupReport &report);

// `name` as a quoted SQL identifier ("stanice1", a '"' doubled); empty for a name that cannot be
// one (empty, or with a control character).
QString quotedIdentifier(const QString &name);

}  // namespace tessaly
