#pragma once
// Copies of the station's databases: kit.db, Results.db and, where it exists, the audit trail
// audit.db. A copy is taken through SQLite's online backup while the station runs, on a thread
// of its own (the window goes on, touches act at once, results are stored meanwhile): each file
// is copied as one moment of it (a read transaction held on a connection of the copy's own),
// checked, and described in a manifest (zaloha.txt: name, size and SHA-256 of each file). The
// station makes one a day into BACKUP/ of the program folder and keeps as many as STANICE.CFG
// allows (30 copies and 10 000 MB unless it says otherwise); the operator makes one into a
// folder of choice (a USB stick) from the results panel. No copy is started on a disk that it
// would fill. The restore tool puts a checked copy back.

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

#include "store/trailhead.h"

class QThread;

namespace tessaly {

inline const QString kBackupFolderName = QStringLiteral("BACKUP");
inline const QString kBackupManifestName = QStringLiteral("zaloha.txt");

// The station's own settings file (line 2: the station's name); the limits of the daily copies
// are set there too, each as a bracketed name line and a number on the line below it:
//   [Denni zalohy pocet]   the most daily copies kept (30 unless set)
//   [Denni zalohy MB]      the most space they take together, in MB (10 000 unless set; 0: no
//                          limit by size)
inline const QString kStationSettingsFile = QStringLiteral("STANICE.CFG");
inline const QString kBackupCountSetting = QStringLiteral("Denni zalohy pocet");
inline const QString kBackupSizeSetting = QStringLiteral("Denni zalohy MB");
constexpr int kKeptDailyBackups = 30;
constexpr qint64 kDailyBackupsMegabytes = 10000;
constexpr qint64 kMegabyte = 1024 * 1024;
// What a copy leaves free on the station's own disk beyond itself: the station's own stores,
// journals and log go on writing there.
constexpr qint64 kBackupDiskMargin = 256 * kMegabyte;

struct BackupLimits {
    int copies = kKeptDailyBackups;
    qint64 megabytes = kDailyBackupsMegabytes;  // 0: no limit by size
};
// The limits of the daily copies from STANICE.CFG of `programFolder`; a setting that is missing
// is the default, one that is not a usable number is the default too and is told in `problems`
// (Czech, for the station log).
BackupLimits readBackupLimits(const QString &programFolder, QStringList *problems = nullptr);

// Free bytes on the disk of `folder` (or of its nearest existing parent); -1 when unknown.
using FreeSpaceReading = std::function<qint64(const QString &folder)>;
qint64 diskFreeBytes(const QString &folder);
// What one copy of the station's databases needs on disk: the files and their journals.
qint64 backupNeedBytes(const QString &programFolder);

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
    bool cancelled = false;  // stopped before its end; nothing of it is left
    // Not started because the disk lacks room for it (`error` says how much is free and needed).
    bool diskShort = false;
    // A daily copy was made, but the disk will lack room for the next one (Czech), else empty.
    QString diskWarning;
    QStringList removed;  // older daily copies removed to keep the limits
    QStringList notes;    // for the station log: settings not used, copies kept beyond a limit
};

// The warning shown when a backup was made of a trail that did not pass its check.
QString backupTrailProblemText(const QString &problem);
// The file that marks a backup made of an audit trail that did not pass its check.
inline const QString kBackupTrailMarkName = QStringLiteral("AUDIT-NEPROSEL.txt");
// The manifest's line with the trail's head: "Hlava auditu;<row>;<hash>".
inline const QString kManifestHeadName = QStringLiteral("Hlava auditu");

// Called now and then while a copy runs, on the thread that copies.
using BackupIdle = std::function<void()>;

enum class BackupStage { TrailCheck, Copy, Check };

struct BackupOptions {
    // Called between the parts of a file's copy, between files and while a copy is checked.
    BackupIdle betweenParts;
    // Where the copy stands: the stage, and in the copying stage the bytes copied of all.
    std::function<void(BackupStage stage, qint64 done, qint64 total)> progress;
    // Set: the copy stops at its next part and removes what it wrote.
    const std::atomic<bool> *cancel = nullptr;
    // How the free space of the target's disk is read (diskFreeBytes() unless set).
    FreeSpaceReading freeSpace;
    // The daily copies' limits (from STANICE.CFG unless set).
    std::optional<BackupLimits> limits;
    // Pages of a database copied in one part (4 MB with the usual 4 KB pages).
    int pagesPerPart = 1024;
};

// Copies the databases of `programFolder` into the folder `target` (made when missing; a
// folder that already holds a backup is refused). Nothing is started when the target's disk
// lacks room for the copy (and, on the station's own disk, kBackupDiskMargin beyond it). Each
// file is copied as it stood when the copy began (all of them at one moment: kit.db first,
// audit.db last), written under a temporary name, checked with integrity_check and only then
// given its own name; the manifest comes last, so a folder with a manifest is a whole backup.
// A copy that fails or is cancelled leaves nothing behind (the folder too, when it made it).
// Runs on whatever thread calls it; the station's window calls it through BackupJob.
BackupReport backupDatabases(const QString &programFolder, const QString &target,
                             const BackupOptions &options = {});

// The daily backup: BACKUP/<yyyy-MM-dd> of `today`, unless that folder already holds one; then
// the oldest copies beyond the limits are removed (pruneDailyBackups). Not started when the disk
// lacks room for it (`diskShort`); warns (`diskWarning`) when the disk, after it, lacks room for
// the next one. `made` tells whether a copy was taken.
BackupReport dailyBackup(const QString &programFolder, const QDate &today,
                         const BackupOptions &options = {}, bool *made = nullptr);

struct BackupPruning {
    QStringList removed;  // the folders removed
    QStringList notes;    // Czech, for the station log
};
// Keeps the daily copies in `root` (folders named yyyy-MM-dd holding a manifest) within
// `limits`: the oldest go first while there are more than `limits.copies` or they take more
// than `limits.megabytes` together. Never removed: the newest copy, and the newest copy made of
// a trail that passed its check (no kBackupTrailMarkName in it) when the newer ones are marked.
// A dated folder without a manifest holds no backup (a copy broken off) and goes too, unless it
// is `writing`; any other entry of `root` is left alone.
BackupPruning pruneDailyBackups(const QString &root, const BackupLimits &limits,
                                const QString &writing = {});

// A backup on a thread of its own, for the station's window: the window goes on meanwhile,
// touches act at once, nothing waits for the copy. finished() comes in the thread that made the
// job once the copy has ended; report() then tells how.
class BackupJob : public QObject {
    Q_OBJECT
public:
    explicit BackupJob(QObject *parent = nullptr);
    // A copy still running is cancelled (it removes what it wrote) and waited for.
    ~BackupJob() override;

    // Starts dailyBackup() / backupDatabases(); false when a copy of this job is running. The
    // options' cancel is the job's own (cancel()); their progress is kept for stage() and the
    // bytes and passed on.
    bool startDaily(const QString &programFolder, const QDate &today, BackupOptions options = {});
    bool startCopy(const QString &programFolder, const QString &target, BackupOptions options = {});
    bool isRunning() const { return thread_ != nullptr; }
    void cancel() { cancel_ = true; }

    // The last copy's, once finished() came.
    const BackupReport &report() const { return report_; }
    bool made() const { return made_; }
    BackupStage stage() const { return BackupStage(stage_.load()); }
    qint64 bytesDone() const { return done_; }
    qint64 bytesTotal() const { return total_; }

signals:
    void finished();

private:
    bool launch(std::function<BackupReport(const BackupOptions &)> work, BackupOptions options);
    void ended();

    QThread *thread_ = nullptr;
    std::atomic<bool> cancel_{false};
    std::atomic<int> stage_{0};
    std::atomic<qint64> done_{0}, total_{0};
    BackupReport result_;  // written by the thread that copies, taken over when it has ended
    bool madeResult_ = false;
    BackupReport report_;
    bool made_ = false;
};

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
