#pragma once
// Moving a station onto the shared database server: the kits, results (with the counts kept
// with them) and audit trail of a program folder's own SQLite files are copied into the server
// that a settings file names.
//
// - Kits are merged by name: a name the server already has keeps the server's kit (any value
//   that differs is reported); a new name is added under the server's next kit number.
// - Results keep every column and their counts; each gets the server's next result number, in
//   the station's order. The old and new numbers are written to the server's trail in one row
//   (event "station_copied") whose JSON also names the files copied and their SHA-256.
// - The station's trail rows follow the server's trail, chained there anew; the rows of a result
//   that was copied name its new number, the rest "původní N".
// - One transaction on the server: on any failure nothing is left there.
// - The station's files are only read, never changed (not even their journal). A file whose
//   journal still holds changes (the station running, or stopped by a power cut) is refused.
// - A station copied before is not copied again: nothing is written and the report says so.

#include <QString>
#include <QStringList>
#include <QVector>
#include <utility>

namespace tessaly {

struct StationCopyReport {
    bool ok = false;
    bool alreadyCopied = false;  // refused: this station's data are on the server already
    QString error;               // Czech, for the administrator; never holds the password
    QString server;              // "tessaly na serveru host:port"
    int kitsAdded = 0;
    int kitsKept = 0;            // names the server had already
    QStringList kitDifferences;  // one line per kit whose values differ from the server's kit
    QStringList kitsAddedNames;  // "„name“ (ve stanici ID 2, na serveru ID 8)"
    int resultsCopied = 0;
    int rawDataCopied = 0;
    int trailRowsCopied = 0;
    QVector<std::pair<int, int>> resultIds;  // station ID -> server ID, in the station's order
    qint64 mappingTrailRow = 0;              // the server trail's row with the mapping
    // Set up by the owner role first (tables, guards, the station role's rights).
    bool serverSetUp = false;
    QStringList setupLines;
};

// Copies the station whose program folder is `folder` into the server named by the settings
// file `settingsPath` (empty: the folder's own DATABAZE.CFG). `who` names the person running the
// copy in the server's trail.
// With `ownerSettingsPath` (the owner role's settings file, store/serverschema.h) the server is
// set up first as its owner (tables, guards, the rights of the station's role, the user of
// `settingsPath`) and the copy is written as the owner; it must name the same server and database.
// Without it the copy is written with the station's own settings.
// The origin of each result and trail row (the station and MCA it was measured or written with)
// goes along where the station kept one; the server trail's row of the copy names the station.
StationCopyReport copyStationToServer(const QString &folder, const QString &settingsPath,
                                      const QString &who, const QString &ownerSettingsPath = {});

// The report as the tool prints it (Czech lines).
QStringList stationCopySummary(const StationCopyReport &report);

}  // namespace tessaly
