#include "backup.h"

#include "store/serverconfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <sqlite3.h>
#include <vector>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "store/audittrail.h"
#include "store/database.h"

namespace tessaly {

namespace {

// Pages copied per step of an online backup where nobody asks otherwise (4 MB with the usual
// 4 KB pages).
constexpr int kPagesPerStep = 1024;
// How long a copy waits in all for a file that another program holds exclusively.
constexpr int kHeldPatienceMs = 10000;

const QRegularExpression &datedName()
{
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return re;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// One raw connection, closed with its scope.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // `flags` as sqlite3_open_v2 takes them; `immutable` reads a file nobody changes (a
    // backup) without making any file beside it.
    bool open(const QString &path, int flags, bool immutable = false)
    {
        close();
        QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
        if (immutable) {
            name = "file:" + QUrl::toPercentEncoding(QString::fromLocal8Bit(name), "/")
                   + "?immutable=1";
            flags |= SQLITE_OPEN_URI;
        }
        const int rc = sqlite3_open_v2(name.constData(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            error_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
            close();
            return false;
        }
        sqlite3_busy_timeout(db_, kBusyWaitMs);
        return true;
    }
    void close()
    {
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    sqlite3 *get() const { return db_; }
    QString error() const { return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : error_; }

    // Runs `sql`; the text of the first column of every row returned.
    bool exec(const char *sql, QStringList *rows = nullptr)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            return false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            if (rows)
                *rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return rc == SQLITE_DONE;
    }

private:
    sqlite3 *db_ = nullptr;
    QString error_;
};

bool heldByOther(int rc)
{
    return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

// What a copy does between its parts: the caller's call, its progress and its cancel.
class Pace {
public:
    explicit Pace(const BackupOptions &options) : o_(options) {}
    bool cancelled() const { return o_.cancel && o_.cancel->load(); }
    // Between two parts: false when the copy is to stop.
    bool between() const
    {
        if (o_.betweenParts)
            o_.betweenParts();
        return !cancelled();
    }
    void tell(BackupStage stage, qint64 done = 0, qint64 total = 0) const
    {
        if (o_.progress)
            o_.progress(stage, done, total);
    }
    int pagesPerPart() const { return std::max(1, o_.pagesPerPart); }

private:
    const BackupOptions &o_;
};

const QString &cancelledText()
{
    static const QString text = QStringLiteral("záloha byla přerušena");
    return text;
}

// Copies the database `from` into `to` through the online backup, `pages` pages at a time.
// `to` is replaced in one transaction of its own. Where `from` holds a read transaction the
// copy is of that moment whatever is written meanwhile; otherwise a write by another connection
// starts the copy over (it is whole all the same). `between` is called after each part with
// the pages still to copy and all of them; false stops the copy. Empty on success, otherwise
// why not (cancelledText() when stopped).
QString onlineCopy(sqlite3 *from, sqlite3 *to, int pages = kPagesPerStep,
                   const std::function<bool(int remaining, int total)> &between = {})
{
    sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        return QString::fromUtf8(sqlite3_errmsg(to));
    int held = 0;
    int rc;
    bool stopped = false;
    for (;;) {
        rc = sqlite3_backup_step(b, pages);
        if (rc == SQLITE_DONE)
            break;
        if (heldByOther(rc)) {
            held += kBusyWaitMs;
            if (held > kHeldPatienceMs)
                break;
        } else if (rc != SQLITE_OK) {
            break;
        }
        if (between && !between(sqlite3_backup_remaining(b), sqlite3_backup_pagecount(b))) {
            stopped = true;
            break;
        }
    }
    sqlite3_backup_finish(b);
    if (stopped)
        return cancelledText();
    if (rc == SQLITE_DONE)
        return {};
    if (heldByOther(rc))
        return QStringLiteral("soubor je právě používán jiným programem; zkuste to za chvíli znovu");
    const int code = sqlite3_errcode(to);
    return QString::fromUtf8(sqlite3_errstr(code != SQLITE_OK ? code : rc));
}

// A database file as it stood at one moment: a connection of the copy's own holding a read
// transaction. With the station's WAL journal nobody waits for it: the station goes on writing
// and storing results, the copy still sees that moment. A file in another journal mode is not
// held (a writer would wait for the whole copy); its copy starts over when it is written.
class Snapshot {
public:
    // Empty on success, otherwise why the file cannot be read.
    QString take(const QString &path)
    {
        if (!QFileInfo(path).isFile())
            return QStringLiteral("soubor neexistuje");
        if (!db_.open(path, SQLITE_OPEN_READWRITE))
            return db_.error();
        QStringList mode;
        if (!db_.exec("PRAGMA journal_mode", &mode))
            return db_.error();
        if (mode.value(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
            if (!db_.exec("BEGIN"))
                return db_.error();
            // The read transaction begins with the first read.
            QElapsedTimer waited;
            waited.start();
            while (!db_.exec("SELECT count(*) FROM sqlite_schema")) {
                if (!heldByOther(sqlite3_errcode(db_.get())) || waited.elapsed() > kHeldPatienceMs)
                    return db_.error();
            }
            held_ = true;
        }
        QStringList pages, size;
        if (db_.exec("PRAGMA page_count", &pages) && db_.exec("PRAGMA page_size", &size))
            bytes_ = pages.value(0).toLongLong() * size.value(0).toLongLong();
        return {};
    }
    sqlite3 *get() const { return db_.get(); }
    qint64 bytes() const { return bytes_; }
    bool held() const { return held_; }
    void release()
    {
        if (held_)
            db_.exec("ROLLBACK");
        held_ = false;
        db_.close();
    }
    ~Snapshot() { release(); }

private:
    Connection db_;
    bool held_ = false;
    qint64 bytes_ = 0;
};

// The SHA-256 of a file (hex); empty when it cannot be read or `idle` says to stop.
QByteArray fileSha256(const QString &path, qint64 *size, const std::function<bool()> &idle = {})
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray part = f.read(4 << 20);
        if (part.isEmpty())
            break;
        hash.addData(part);
        if (idle && !idle())
            return {};
    }
    if (f.error() != QFileDevice::NoError)
        return {};
    *size = f.size();
    return hash.result().toHex();
}

// Calls `idle` from inside a long statement (the check of a large file), at most every 20 ms;
// `stop` set interrupts the statement.
class IdleDuringStatement {
public:
    IdleDuringStatement(sqlite3 *db, const BackupIdle &idle, const std::atomic<bool> *stop = nullptr)
        : db_(db), idle_(idle), stop_(stop)
    {
        if (!idle_ && !stop_)
            return;
        clock_.start();
        sqlite3_progress_handler(db_, 20000, &IdleDuringStatement::call, this);
    }
    ~IdleDuringStatement()
    {
        if (idle_ || stop_)
            sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }

private:
    static int call(void *self)
    {
        auto *me = static_cast<IdleDuringStatement *>(self);
        if (me->idle_ && me->clock_.elapsed() >= 20) {
            me->idle_();
            me->clock_.restart();
        }
        return me->stop_ && me->stop_->load() ? 1 : 0;
    }
    sqlite3 *db_;
    const BackupIdle &idle_;
    const std::atomic<bool> *stop_;
    QElapsedTimer clock_;
};

struct ManifestEntry {
    QString name;
    qint64 size = -1;
    QByteArray sha256;
};

// The trail's head in a manifest (row 0: the manifest names none, an older backup).
TrailHead manifestHead(const QString &path)
{
    TrailHead head;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return head;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QList<QByteArray> parts = raw.trimmed().split(';');
        if (parts.size() == 3 && QString::fromUtf8(parts[0]) == kManifestHeadName) {
            head.row = parts[1].toLongLong();
            head.hash = QString::fromLatin1(parts[2]);
            head.source = kBackupManifestName;
        }
    }
    return head;
}

// The last row of a trail file copied into a backup.
TrailHead copiedHead(const QString &path)
{
    TrailHead head;
    Connection db;
    if (!db.open(path, SQLITE_OPEN_READONLY, true))
        return head;
    QStringList rows;
    if (db.exec("SELECT id || ';' || hash FROM Trail ORDER BY id DESC LIMIT 1", &rows) && !rows.isEmpty()) {
        const QStringList parts = rows.first().split(u';');
        if (parts.size() == 2) {
            head.row = parts[0].toLongLong();
            head.hash = parts[1];
        }
    }
    return head;
}

QVector<ManifestEntry> readManifest(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("chybí popis zálohy %1").arg(shown(path));
        return {};
    }
    QVector<ManifestEntry> entries;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        const QList<QByteArray> parts = line.split(';');
        if (parts.size() != 3)
            continue;
        ManifestEntry e;
        e.name = QString::fromUtf8(parts[0]);
        bool ok = false;
        e.size = parts[1].toLongLong(&ok);
        e.sha256 = parts[2].toLower();
        // Only the station's own file names: a manifest never leads outside its folder.
        if (ok && (e.name == kKitDatabaseFile || e.name == kResultDatabaseFile
                   || e.name == kAuditDatabaseFile))
            entries << e;
    }
    return entries;
}

// Keeps a copy of a file about to be replaced: through the online backup where it is a
// readable database, byte for byte (with its journal) where it is not. Empty on success.
QString keepCurrent(const QString &live, const QString &folder)
{
    const QString name = QFileInfo(live).fileName();
    Connection from, to;
    if (from.open(live, SQLITE_OPEN_READONLY) && to.open(QDir(folder).filePath(name),
                                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
        if (onlineCopy(from.get(), to.get()).isEmpty())
            return {};
    }
    to.close();
    from.close();
    QFile::remove(QDir(folder).filePath(name));
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        if (QFileInfo::exists(live + suffix)
            && !QFile::copy(live + suffix, QDir(folder).filePath(name + suffix)))
            return QStringLiteral("soubor %1 nelze zkopírovat do %2").arg(shown(live + suffix), shown(folder));
    }
    return {};
}

// Writes the checked backup file `from` over the live database `live`. Through the online
// backup where the live file is a database (any connection to it sees the restored content),
// as a whole new file where it is not (a damaged file). Empty on success.
QString putBack(const QString &from, const QString &live)
{
    {
        Connection source, target;
        if (source.open(from, SQLITE_OPEN_READONLY, true)
            && target.open(live, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
            && onlineCopy(source.get(), target.get()).isEmpty()) {
            target.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            return {};
        }
    }
    // Not a database (or not one the copy can write into): the file itself is replaced, and
    // the journal beside it, which belongs to the old file, goes.
    QFile::remove(live + QStringLiteral("-wal"));
    QFile::remove(live + QStringLiteral("-shm"));
    QFile in(from);
    QSaveFile out(live);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)
        || out.write(in.readAll()) != in.size() || !out.commit())
        return QStringLiteral("soubor %1 nelze zapsat (%2)").arg(shown(live), out.errorString());
    return {};
}

// The folder itself where it exists, else its nearest parent that does.
QString existingFolder(const QString &folder)
{
    QString path = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo::exists(path)) {
        const QString up = QFileInfo(path).path();
        if (up == path)
            break;
        path = up;
    }
    return path;
}

bool sameDisk(const QString &a, const QString &b)
{
    const QStorageInfo one(existingFolder(a)), two(existingFolder(b));
    return one.isValid() && two.isValid() && one.device() == two.device();
}

qint64 folderBytes(const QString &path)
{
    qint64 bytes = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// Megabytes as told to the operator: what is free rounded down, what is needed rounded up.
QString megabytes(qint64 bytes, bool up = true)
{
    return QString::number((std::max<qint64>(bytes, 0) + (up ? kMegabyte - 1 : 0)) / kMegabyte);
}

// What a copy into `target` needs and what its disk has: free < need + margin means no copy.
struct DiskRoom {
    qint64 free = -1;  // -1: unknown (the copy is tried)
    qint64 need = 0;
    qint64 margin = 0;
    bool enough() const { return free < 0 || free >= need + margin; }
};

DiskRoom diskRoom(const QString &programFolder, const QString &target, const BackupOptions &options)
{
    DiskRoom room;
    room.need = backupNeedBytes(programFolder);
    // The station's own disk keeps room for the station's own writes; another disk (a USB
    // stick) may be filled to its last megabyte.
    room.margin = sameDisk(programFolder, target) ? kBackupDiskMargin : kMegabyte;
    room.free = options.freeSpace ? options.freeSpace(existingFolder(target))
                                  : diskFreeBytes(target);
    return room;
}

const QString &limitsAdvice()
{
    static const QString text =
        QStringLiteral("Uvolněte místo na disku nebo snižte počet či velikost denních záloh v "
                       "souboru %1 ve složce programu.")
            .arg(kStationSettingsFile);
    return text;
}

// Removes what a copy that did not end wrote into `target`: the folder itself when the copy
// made it, otherwise only the copy's own files.
void removeUnfinished(const QString &target, bool madeFolder)
{
    if (madeFolder) {
        QDir(target).removeRecursively();
        return;
    }
    const QDir dir(target);
    for (const QString &name : {kKitDatabaseFile, kResultDatabaseFile, kAuditDatabaseFile}) {
        QFile::remove(dir.filePath(name + QStringLiteral(".part")));
        QFile::remove(dir.filePath(name));
    }
    QFile::remove(dir.filePath(kBackupTrailMarkName));
}

AuditChainCheck &chainCheckSlot()
{
    static AuditChainCheck check;
    return check;
}

}  // namespace

QString backupTrailProblemText(const QString &problem)
{
    return QStringLiteral("Auditní záznam neprošel kontrolou před zálohou:\n%1\nZáloha byla přesto "
                          "pořízena a je označena (soubor %2 a popis zálohy).")
        .arg(problem, kBackupTrailMarkName);
}

QStringList databaseFilesToBackUp(const QString &programFolder)
{
    QStringList files = {kKitDatabaseFile, kResultDatabaseFile};
    if (QFileInfo::exists(databasePath(programFolder, kAuditDatabaseFile)))
        files << kAuditDatabaseFile;
    return files;
}

namespace {

QString integrityProblemOf(const QString &path, const BackupIdle &idle, const std::atomic<bool> *stop)
{
    Connection db;
    if (!QFileInfo(path).isFile())
        return QStringLiteral("soubor neexistuje");
    if (!db.open(path, SQLITE_OPEN_READONLY, true))
        return db.error();
    QStringList rows;
    const IdleDuringStatement alive(db.get(), idle, stop);
    if (!db.exec("PRAGMA integrity_check", &rows))
        return stop && *stop ? cancelledText() : db.error();
    if (rows == QStringList{QStringLiteral("ok")})
        return {};
    return rows.mid(0, 3).join(QStringLiteral("; "));
}

// The value on the line below `[name]` in `lines` (names compared without case); null when
// the name is not there.
QString settingBelow(const QStringList &lines, const QString &name)
{
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        line.remove(QChar(0xFEFF));
        if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')
            && line.mid(1, line.size() - 2).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return i + 1 < lines.size() ? lines[i + 1].trimmed() : QString(QLatin1String(""));
    }
    return {};
}

}  // namespace

QString integrityProblem(const QString &path, const BackupIdle &idle)
{
    return integrityProblemOf(path, idle, nullptr);
}

BackupLimits readBackupLimits(const QString &programFolder, QStringList *problems)
{
    BackupLimits limits;
    QFile f(databasePath(programFolder, kStationSettingsFile));
    if (!f.open(QIODevice::ReadOnly))
        return limits;
    const QStringList lines = QString::fromUtf8(f.read(64 * 1024)).split(u'\n');
    // Whole numbers only: a value misread as 0 would take every copy's limit away.
    static const QRegularExpression whole(QStringLiteral("^\\d{1,9}$"));
    const auto read = [&](const QString &name, qint64 least, qint64 fallback, const QString &what) {
        const QString text = settingBelow(lines, name);
        if (text.isNull())
            return fallback;
        if (whole.match(text).hasMatch() && text.toLongLong() >= least)
            return text.toLongLong();
        if (problems)
            *problems << QStringLiteral("%1: „%2“ pod [%3] není %4; platí %5.")
                             .arg(kStationSettingsFile, text, name, what)
                             .arg(fallback);
        return fallback;
    };
    limits.copies = int(read(kBackupCountSetting, 1, kKeptDailyBackups,
                             QStringLiteral("počet záloh (celé číslo od 1)")));
    limits.megabytes = read(kBackupSizeSetting, 0, kDailyBackupsMegabytes,
                            QStringLiteral("velikost v MB (celé číslo, 0 bez omezení)"));
    return limits;
}

qint64 diskFreeBytes(const QString &folder)
{
    const QStorageInfo disk(existingFolder(folder));
    if (!disk.isValid() || !disk.isReady())
        return -1;
    return disk.bytesAvailable();
}

qint64 backupNeedBytes(const QString &programFolder)
{
    qint64 bytes = 0;
    for (const QString &name : databaseFilesToBackUp(programFolder)) {
        const QString live = databasePath(programFolder, name);
        bytes += QFileInfo(live).size() + QFileInfo(live + QStringLiteral("-wal")).size();
    }
    return bytes;
}

BackupReport backupDatabases(const QString &programFolder, const QString &target,
                             const BackupOptions &options)
{
    const Pace pace(options);
    BackupReport r;
    r.folder = target;
    if (hasServerSettings(programFolder)) {
        // The records are on the database server: their backup is the server's own.
        r.error = QStringLiteral("Záznamy stanice jsou na databázovém serveru (%1); zálohuje je "
                                 "správce serveru, stanice sama zálohu nevytváří.")
                      .arg(kServerSettingsFile);
        return r;
    }
    const QDir dir(target);
    if (dir.exists(kBackupManifestName)) {
        r.error = QStringLiteral("Ve složce %1 už záloha je; zvolte jinou složku.").arg(shown(target));
        return r;
    }
    // A copy that would fill the disk is not started.
    if (const DiskRoom room = diskRoom(programFolder, target, options); !room.enough()) {
        r.diskShort = true;
        r.error = QStringLiteral("Na disku se složkou %1 je volných jen %2 MB; záloha potřebuje asi "
                                 "%3 MB%4. Záloha nebyla pořízena.")
                      .arg(shown(target), megabytes(room.free, false), megabytes(room.need),
                           room.margin > kMegabyte
                               ? QStringLiteral(" a na disku stanice musí zůstat %1 MB volných")
                                     .arg(megabytes(room.margin))
                               : QString());
        return r;
    }
    const bool madeFolder = !QFileInfo::exists(target);
    if (!QDir().mkpath(target)) {
        r.error = QStringLiteral("Složku %1 nelze vytvořit.").arg(shown(target));
        return r;
    }
    // Whatever ends the copy early leaves nothing of it.
    const auto stop = [&](const QString &error) {
        removeUnfinished(target, madeFolder);
        r.cancelled = error == cancelledText();
        r.error = error;
        r.files.clear();
        return r;
    };
    // The trail is checked whole before it is copied; a trail that does not pass is copied
    // all the same (the copy may be what is needed to find out what happened), marked.
    pace.tell(BackupStage::TrailCheck);
    {
        const QString trailPath = databasePath(programFolder, kAuditDatabaseFile);
        const bool trailThere = QFileInfo::exists(trailPath);
        if (trailThere || furthestHead(readTrailHeads(trailHeadFiles(programFolder))).isSet()) {
            const TrailCheck check = verifyTrailFile(trailPath, {}, options.cancel);
            if (check.cancelled || pace.cancelled())
                return stop(cancelledText());
            if (!check.intact)
                r.trailProblem = trailCheckText(check);
        }
    }
    QByteArray manifest = "Tessaly - zaloha databazi\n";
    manifest += "Porizena: " + databaseDateText(QDateTime::currentDateTime()).toUtf8() + '\n';
    if (!r.trailProblem.isEmpty()) {
        manifest += "Kontrola auditu pred zalohou: NEPROSLA - " + r.trailProblem.toUtf8() + '\n';
        QSaveFile mark(dir.filePath(kBackupTrailMarkName));
        const QByteArray text = "Auditni zaznam neprosel kontrolou pred zalohou:\n"
                                + r.trailProblem.toUtf8() + '\n';
        if (mark.open(QIODevice::WriteOnly))
            mark.write(text), mark.commit();
    }
    // Every file held at one moment before any is copied, in this order: a result stored in
    // between has its trail rows in the audit.db copied, never a head in Results.db that the
    // copied trail lacks.
    const QStringList names = databaseFilesToBackUp(programFolder);
    std::vector<std::unique_ptr<Snapshot>> snapshots;
    qint64 total = 0;
    for (const QString &name : names) {
        const QString live = databasePath(programFolder, name);
        auto snapshot = std::make_unique<Snapshot>();
        const QString why = snapshot->take(live);
        if (!why.isEmpty())
            return stop(QStringLiteral("Záloha souboru %1 se nezdařila: %2").arg(shown(live), why));
        total += snapshot->bytes();
        snapshots.push_back(std::move(snapshot));
    }
    qint64 copiedBefore = 0;
    pace.tell(BackupStage::Copy, 0, total);
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        Snapshot &snapshot = *snapshots[std::size_t(i)];
        const QString live = databasePath(programFolder, name);
        const QString part = dir.filePath(name + QStringLiteral(".part"));
        const QString named = dir.filePath(name);
        auto fail = [&](const QString &why) {
            if (why == cancelledText())
                return stop(why);
            return stop(QStringLiteral("Záloha souboru %1 se nezdařila: %2").arg(shown(live), why));
        };
        QFile::remove(part);
        {
            Connection to;
            if (!to.open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
                return fail(to.error());
            const qint64 fileBytes = snapshot.bytes();
            const QString why = onlineCopy(
                snapshot.get(), to.get(), pace.pagesPerPart(), [&](int remaining, int pages) {
                    const qint64 done = pages > 0 ? fileBytes * (pages - remaining) / pages : 0;
                    pace.tell(BackupStage::Copy, copiedBefore + done, total);
                    return pace.between();
                });
            if (!why.isEmpty())
                return fail(why);
            // The copy is one plain file: no journal beside it wherever it is opened.
            to.exec("PRAGMA journal_mode=DELETE");
        }
        // The moment is copied: the station's journal may be carried into its file again.
        snapshot.release();
        copiedBefore += snapshot.bytes();
        pace.tell(BackupStage::Check, copiedBefore, total);
        if (!pace.between())
            return fail(cancelledText());
        const QString problem = integrityProblemOf(part, options.betweenParts, options.cancel);
        if (problem == cancelledText() || pace.cancelled())
            return fail(cancelledText());
        if (!problem.isEmpty())
            return fail(QStringLiteral("kopie neprošla kontrolou (%1)").arg(problem));
        QFile::remove(named);
        if (!QFile::rename(part, named))
            return fail(QStringLiteral("soubor %1 nelze zapsat").arg(shown(named)));
        qint64 size = 0;
        const QByteArray sha = fileSha256(named, &size, [&pace] { return pace.between(); });
        if (pace.cancelled())
            return fail(cancelledText());
        if (sha.isEmpty())
            return fail(QStringLiteral("soubor %1 nelze přečíst").arg(shown(named)));
        manifest += name.toUtf8() + ';' + QByteArray::number(size) + ';' + sha + '\n';
        r.files << name;
        if (name == kAuditDatabaseFile)
            r.head = copiedHead(named);
        if (!pace.between())
            return fail(cancelledText());
    }
    if (r.head.isSet())
        manifest += kManifestHeadName.toUtf8() + ';' + QByteArray::number(r.head.row) + ';'
                    + r.head.hash.toLatin1() + '\n';
    QSaveFile m(dir.filePath(kBackupManifestName));
    if (!m.open(QIODevice::WriteOnly) || m.write(manifest) != manifest.size() || !m.commit())
        return stop(QStringLiteral("Popis zálohy %1 nelze zapsat (%2).")
                        .arg(shown(dir.filePath(kBackupManifestName)), m.errorString()));
    r.ok = true;
    return r;
}

BackupPruning pruneDailyBackups(const QString &root, const BackupLimits &limits, const QString &writing)
{
    BackupPruning p;
    const QDir dir(root);
    struct Copy {
        QString name;
        qint64 bytes = 0;
        bool clean = true;  // made of a trail that passed its check
    };
    QVector<Copy> copies;
    QStringList dated;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (datedName().match(name).hasMatch())
            dated << name;
    std::sort(dated.begin(), dated.end());
    for (const QString &name : dated) {
        QDir copy(dir.filePath(name));
        if (!copy.exists(kBackupManifestName)) {
            // A copy broken off (the PC switched off during it) holds no backup, only space.
            if (name != writing && copy.removeRecursively())
                p.removed << name;
            continue;
        }
        copies.push_back({name, folderBytes(copy.path()), !copy.exists(kBackupTrailMarkName)});
    }
    if (copies.isEmpty())
        return p;
    const int newest = int(copies.size()) - 1;
    int lastClean = -1;
    for (int i = newest; i >= 0 && lastClean < 0; --i)
        if (copies[i].clean)
            lastClean = i;
    int count = int(copies.size());
    qint64 bytes = 0;
    for (const Copy &c : copies)
        bytes += c.bytes;
    const qint64 mostBytes = limits.megabytes > 0 ? limits.megabytes * kMegabyte : -1;
    const auto over = [&] {
        return count > std::max(limits.copies, 1) || (mostBytes >= 0 && bytes > mostBytes);
    };
    for (int i = 0; i < newest && over(); ++i) {
        if (i == lastClean)
            continue;
        if (QDir(dir.filePath(copies[i].name)).removeRecursively()) {
            p.removed << copies[i].name;
            --count;
            bytes -= copies[i].bytes;
        } else {
            p.notes << QStringLiteral("Starou denní zálohu %1 nelze smazat.")
                           .arg(shown(dir.filePath(copies[i].name)));
        }
    }
    if (over()) {
        QString kept = QStringLiteral("nejnovější záloha %1").arg(copies[newest].name);
        if (lastClean >= 0 && lastClean != newest)
            kept += QStringLiteral(" a poslední záloha, jejíž auditní záznam prošel kontrolou (%1)")
                        .arg(copies[lastClean].name);
        p.notes << QStringLiteral("Denní zálohy (%1, celkem %2 MB) přesahují mez ze souboru %3 "
                                  "(%4 záloh, %5 MB); ponechána je %6.")
                       .arg(count)
                       .arg(megabytes(bytes), kStationSettingsFile)
                       .arg(limits.copies)
                       .arg(limits.megabytes > 0 ? QString::number(limits.megabytes)
                                                 : QStringLiteral("bez omezení"),
                            kept);
    }
    return p;
}

BackupReport dailyBackup(const QString &programFolder, const QDate &today,
                         const BackupOptions &options, bool *made)
{
    if (made)
        *made = false;
    BackupReport r;
    if (hasServerSettings(programFolder)) {
        r.ok = true;  // nothing of the station's own to copy: the server keeps its backups
        return r;
    }
    QStringList notes;
    const BackupLimits limits = options.limits ? *options.limits : readBackupLimits(programFolder, &notes);
    const QString root = QDir(programFolder).filePath(kBackupFolderName);
    const QString name = today.toString(QStringLiteral("yyyy-MM-dd"));
    const QString folder = QDir(root).filePath(name);
    if (QFileInfo::exists(QDir(folder).filePath(kBackupManifestName))) {
        r.ok = true;
        r.folder = folder;
    } else {
        r = backupDatabases(programFolder, folder, options);
        if (made)
            *made = r.ok;
        if (r.diskShort)
            r.error += u'\n' + limitsAdvice();
    }
    r.notes = notes + r.notes;
    // Old copies go only once today's is whole.
    if (!r.ok)
        return r;
    const BackupPruning pruned = pruneDailyBackups(root, limits, name);
    r.removed = pruned.removed;
    r.notes += pruned.notes;
    // Said a day ahead: the next copy will not be started on a disk it would fill.
    if (made && *made) {
        if (const DiskRoom room = diskRoom(programFolder, folder, options); !room.enough())
            r.diskWarning =
                QStringLiteral("Na disku se zálohami (%1) zbývá jen %2 MB volného místa; příští "
                               "denní záloha (asi %3 MB, na disku musí zůstat %4 MB volných) se "
                               "tam už nevejde a pořízena nebude.\n")
                    .arg(shown(root), megabytes(room.free, false), megabytes(room.need),
                         megabytes(room.margin))
                + limitsAdvice();
    }
    return r;
}

BackupJob::BackupJob(QObject *parent) : QObject(parent) {}

BackupJob::~BackupJob()
{
    if (!thread_)
        return;
    cancel_ = true;
    thread_->wait();
    delete thread_;
}

bool BackupJob::launch(std::function<BackupReport(const BackupOptions &)> work, BackupOptions options)
{
    if (thread_)
        return false;
    cancel_ = false;
    stage_ = int(BackupStage::TrailCheck);
    done_ = 0;
    total_ = 0;
    madeResult_ = false;
    options.cancel = &cancel_;
    options.progress = [this, theirs = std::move(options.progress)](BackupStage stage, qint64 done,
                                                                    qint64 total) {
        stage_ = int(stage);
        done_ = done;
        total_ = total;
        if (theirs)
            theirs(stage, done, total);
    };
    thread_ = QThread::create([this, work = std::move(work), options = std::move(options)] {
#ifdef Q_OS_LINUX
        // Background work: the window's thread and the station's stores go first for the CPU.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
#endif
        result_ = work(options);
    });
    thread_->setObjectName(QStringLiteral("backup"));
    // Emitted by the thread that copies, received here once the copy has ended.
    connect(thread_, &QThread::finished, this, &BackupJob::ended, Qt::QueuedConnection);
    thread_->start(QThread::LowPriority);
    return true;
}

void BackupJob::ended()
{
    if (!thread_)
        return;
    thread_->wait();  // the signal comes just before the thread's very end
    delete thread_;
    thread_ = nullptr;
    report_ = std::move(result_);
    result_ = {};
    made_ = madeResult_;
    emit finished();
}

bool BackupJob::startDaily(const QString &programFolder, const QDate &today, BackupOptions options)
{
    return launch(
        [this, programFolder, today](const BackupOptions &o) {
            bool made = false;
            BackupReport r = dailyBackup(programFolder, today, o, &made);
            madeResult_ = made;
            return r;
        },
        std::move(options));
}

bool BackupJob::startCopy(const QString &programFolder, const QString &target, BackupOptions options)
{
    return launch([programFolder, target](const BackupOptions &o) {
        return backupDatabases(programFolder, target, o);
    }, std::move(options));
}

void setAuditChainCheck(AuditChainCheck check)
{
    chainCheckSlot() = std::move(check);
}

const AuditChainCheck &auditChainCheck()
{
    return chainCheckSlot();
}

BackupCheck checkBackup(const QString &backupFolder)
{
    BackupCheck c;
    const QDir dir(backupFolder);
    QString error;
    const QVector<ManifestEntry> entries = readManifest(dir.filePath(kBackupManifestName), &error);
    if (!error.isEmpty()) {
        c.problems << error;
        return c;
    }
    for (const QString &needed : {kKitDatabaseFile, kResultDatabaseFile})
        if (std::none_of(entries.cbegin(), entries.cend(),
                         [&](const ManifestEntry &e) { return e.name == needed; }))
            c.problems << QStringLiteral("popis zálohy neuvádí soubor %1").arg(needed);
    // The heads the backup carries: its manifest's and those of its record files.
    QVector<TrailHead> heads;
    if (const TrailHead head = manifestHead(dir.filePath(kBackupManifestName)); head.isSet())
        heads << head;
    {
        QStringList records;
        for (const ManifestEntry &e : entries)
            if (e.name != kAuditDatabaseFile)
                records << dir.filePath(e.name);
        heads += readTrailHeads(records, true);
    }
    if (const TrailHead head = furthestHead(heads);
        head.isSet() && std::none_of(entries.cbegin(), entries.cend(), [](const ManifestEntry &e) {
            return e.name == kAuditDatabaseFile;
        }))
        c.problems << QStringLiteral("záloha neobsahuje auditní záznam %1, ačkoli %2 uvádí záznam "
                                     "auditu č. %3")
                          .arg(kAuditDatabaseFile, head.source)
                          .arg(head.row);
    for (const ManifestEntry &e : entries) {
        const QString path = dir.filePath(e.name);
        c.files << e.name;
        qint64 size = -1;
        const QByteArray sha = fileSha256(path, &size);
        if (sha.isEmpty()) {
            c.problems << QStringLiteral("soubor %1 chybí nebo jej nelze přečíst").arg(shown(path));
            continue;
        }
        if (size != e.size || sha != e.sha256) {
            c.problems << QStringLiteral("soubor %1 byl od zálohování změněn (nesouhlasí jeho "
                                         "velikost nebo otisk SHA-256)").arg(shown(path));
            continue;
        }
        const QString problem = integrityProblem(path);
        if (!problem.isEmpty()) {
            c.problems << QStringLiteral("soubor %1 neprošel kontrolou integrity: %2")
                              .arg(shown(path), problem);
            continue;
        }
        if (e.name == kAuditDatabaseFile && auditChainCheck()) {
            c.chainChecked = true;
            const QString broken = auditChainCheck()(path, heads);
            if (!broken.isEmpty())
                c.problems << QStringLiteral("auditní stopa %1 není celá: %2").arg(shown(path), broken);
        }
    }
    c.ok = c.problems.isEmpty();
    return c;
}

RestoreReport restoreBackup(const QString &backupFolder, const QString &programFolder,
                            const QDateTime &now)
{
    RestoreReport r;
    const BackupCheck check = checkBackup(backupFolder);
    if (!check.ok) {
        r.error = QStringLiteral("Záloha ve složce %1 nebyla obnovena, nic nebylo nahrazeno:\n- %2")
                      .arg(shown(backupFolder), check.problems.join(QStringLiteral("\n- ")));
        return r;
    }
    // What is replaced is kept first.
    r.savedTo = QDir(programFolder)
                    .filePath(kBackupFolderName + u'/' + QStringLiteral("pred-obnovou_")
                              + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
    if (!QDir().mkpath(r.savedTo)) {
        r.error = QStringLiteral("Složku %1 nelze vytvořit; nic nebylo nahrazeno.").arg(shown(r.savedTo));
        return r;
    }
    for (const QString &name : check.files) {
        const QString live = databasePath(programFolder, name);
        if (!QFileInfo::exists(live))
            continue;
        const QString why = keepCurrent(live, r.savedTo);
        if (!why.isEmpty()) {
            r.error = QStringLiteral("Nynější soubory nelze uschovat (%1); nic nebylo nahrazeno.").arg(why);
            return r;
        }
    }
    for (const QString &name : check.files) {
        const QString live = databasePath(programFolder, name);
        QString why = putBack(QDir(backupFolder).filePath(name), live);
        if (why.isEmpty())
            why = integrityProblem(live);
        if (!why.isEmpty()) {
            r.error = QStringLiteral("Obnova souboru %1 se nezdařila: %2\nPůvodní soubory jsou "
                                     "uschovány ve složce %3.")
                          .arg(shown(live), why, shown(r.savedTo));
            return r;
        }
        r.restored << name;
    }
    r.ok = true;
    return r;
}

}  // namespace tessaly
