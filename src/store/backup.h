#pragma once
// Copies of the station's databases: kit.db, Results.db and, where it exists, the audit trail
// audit.db. A copy is taken through SQLite's online backup while the station runs (the files
// stay in use; a copy is never a half-written file), checked, and described in a manifest
// (zaloha.txt: name, size and SHA-256 of each file). The station makes one a day into BACKUP/
// of the program folder and keeps the last 30; the operator makes one into a folder of choice
// (a USB stick) from the results panel. The restore tool puts a checked copy back.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

#include "store/trailhead.h"

namespace tessaly {

inline const QString kBackupFolderName = QStringLiteral("BACKUP");
inline const QString kBackupManifestName = QStringLiteral("zaloha.txt");
constexpr int kKeptDailyBackups = 30;

// The database files of `programFolder` that a backup holds, as found there (kit.db and
// Results.db always; audit.db where it exists).
QStringList databaseFilesToBackUp(const QString &programFolder);

struct BackupReport {
    bool ok = false;
    QString folder;      // the folder written
    QStringList files;   // the files copied
    QString error;       // why not, in Czech
    // The check of the audit trail made before the copy: empty when it passed. A backup made
    // of a trail that did not pass is made all the same and marked (its manifest and the file
    // kBackupTrailMarkName in its folder).
    QString trailProblem;
    TrailHead head;      // the trail's last row as copied (row 0: no trail)
};

// The warning shown when a backup was made of a trail that did not pass its check.
QString backupTrailProblemText(const QString &problem);
// The file that marks a backup made of an audit trail that did not pass its check.
inline const QString kBackupTrailMarkName = QStringLiteral("AUDIT-NEPROSEL.txt");
// The manifest's line with the trail's head: "Hlava auditu;<row>;<hash>".
inline const QString kManifestHeadName = QStringLiteral("Hlava auditu");

// Called between the steps of a copy (a large file is copied a part at a time); the station
// lets its window repaint and its timers run there.
using BackupIdle = std::function<void()>;

// Copies the databases of `programFolder` into the folder `target` (made when missing; a
// folder that already holds a backup is refused). Each file is written under a temporary name,
// checked with integrity_check and only then given its own name; the manifest comes last, so
// a folder with a manifest is a whole backup.
BackupReport backupDatabases(const QString &programFolder, const QString &target,
                             const BackupIdle &idle = {});

// backupDatabases() and dailyBackup() for the station's window: the copy runs beside the window
// (its writes to disk never hold the window up), which meanwhile repaints and runs its timers;
// touches wait until the copy is done.
BackupReport backupDatabasesAside(const QString &programFolder, const QString &target);
BackupReport dailyBackupAside(const QString &programFolder, const QDate &today, bool *made = nullptr);

// The daily backup: BACKUP/<yyyy-MM-dd> of `today`, unless that folder already holds one; then
// only the newest `keep` dated folders of BACKUP/ are kept. `made` tells whether a copy was taken.
BackupReport dailyBackup(const QString &programFolder, const QDate &today,
                         const BackupIdle &idle = {}, bool *made = nullptr,
                         int keep = kKeptDailyBackups);

// Removes the oldest folders named yyyy-MM-dd in `root` beyond the newest `keep`; any other
// entry is left alone. The names removed.
QStringList pruneDailyBackups(const QString &root, int keep = kKeptDailyBackups);

// The check of the audit trail's hash chain of an audit.db against the heads the backup carries
// (its manifest, its kit.db and Results.db): empty when the chain is whole and reaches them,
// otherwise the first broken row in Czech.
using AuditChainCheck =
    std::function<QString(const QString &auditDatabasePath, const QVector<TrailHead> &heads)>;
// The chain check used for audit.db when a backup is checked; where none is set only
// integrity_check is run on audit.db. The restore tool sets trailChainProblem.
void setAuditChainCheck(AuditChainCheck check);
const AuditChainCheck &auditChainCheck();

struct BackupCheck {
    bool ok = false;
    QStringList files;      // the files of the backup
    QStringList problems;   // in Czech, one per fault found
    bool chainChecked = false;
};

// Checks a backup folder: the manifest present and naming kit.db and Results.db, every file
// of the size and SHA-256 the manifest gives, every file passing PRAGMA integrity_check, and
// the trail's chain of audit.db when a chain check is set. A backup whose manifest or records
// carry the trail's head must hold audit.db.
BackupCheck checkBackup(const QString &backupFolder);

struct RestoreReport {
    bool ok = false;
    QString savedTo;        // where the files replaced were kept
    QStringList restored;
    QString error;          // in Czech
};

// Puts the backup in `backupFolder` back into `programFolder`: nothing is replaced unless
// checkBackup() passes. The files replaced are first copied into
// BACKUP/pred-obnovou_<date>_<time> of the program folder, so a restore can be undone.
RestoreReport restoreBackup(const QString &backupFolder, const QString &programFolder,
                            const QDateTime &now = QDateTime::currentDateTime());

// PRAGMA integrity_check of one database file (opened read-only): empty when it says "ok",
// otherwise what it found (or why the file could not be read). `idle` is called now and then
// while a large file is checked.
QString integrityProblem(const QString &path, const BackupIdle &idle = {});

}  // namespace tessaly
