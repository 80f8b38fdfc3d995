#include "backup.h"

#include "store/serverconfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <thread>
#include <sqlite3.h>

#include "store/audittrail.h"
#include "store/database.h"

namespace tessaly {

namespace {

// Pages copied per step of an online backup (4 MB with the usual 4 KB pages): the window gets
// the event loop back between steps.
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

// Copies the database `from` into `to` through the online backup, a part at a time. `to` is
// replaced in one transaction of its own; the source may be written meanwhile (the copy then
// starts over and is whole all the same). Empty on success, otherwise why not.
QString onlineCopy(sqlite3 *from, sqlite3 *to, const BackupIdle &idle)
{
    sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        return QString::fromUtf8(sqlite3_errmsg(to));
    int held = 0;
    int rc;
    for (;;) {
        rc = sqlite3_backup_step(b, kPagesPerStep);
        if (rc == SQLITE_DONE)
            break;
        if (heldByOther(rc)) {
            held += kBusyWaitMs;
            if (held > kHeldPatienceMs)
                break;
        } else if (rc != SQLITE_OK) {
            break;
        }
        if (idle)
            idle();
    }
    sqlite3_backup_finish(b);
    if (rc == SQLITE_DONE)
        return {};
    if (heldByOther(rc))
        return QStringLiteral("soubor je právě používán jiným programem; zkuste to za chvíli znovu");
    const int code = sqlite3_errcode(to);
    return QString::fromUtf8(sqlite3_errstr(code != SQLITE_OK ? code : rc));
}

QByteArray fileSha256(const QString &path, qint64 *size, const BackupIdle &idle = {})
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
        if (idle)
            idle();
    }
    if (f.error() != QFileDevice::NoError)
        return {};
    *size = f.size();
    return hash.result().toHex();
}

// Calls `idle` from inside a long statement (the check of a large file), at most every 20 ms.
class IdleDuringStatement {
public:
    IdleDuringStatement(sqlite3 *db, const BackupIdle &idle) : db_(db), idle_(idle)
    {
        if (!idle_)
            return;
        clock_.start();
        sqlite3_progress_handler(db_, 20000, &IdleDuringStatement::call, this);
    }
    ~IdleDuringStatement()
    {
        if (idle_)
            sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }

private:
    static int call(void *self)
    {
        auto *me = static_cast<IdleDuringStatement *>(self);
        if (me->clock_.elapsed() >= 20) {
            me->idle_();
            me->clock_.restart();
        }
        return 0;
    }
    sqlite3 *db_;
    const BackupIdle &idle_;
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
        if (onlineCopy(from.get(), to.get(), {}).isEmpty())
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
            && onlineCopy(source.get(), target.get(), {}).isEmpty()) {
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

// Runs `work` on a thread of its own while the window's event loop runs (without touches).
BackupReport aside(const std::function<BackupReport()> &work)
{
    BackupReport result;
    QEventLoop loop;
    std::thread worker([&] {
        result = work();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return result;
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

QString integrityProblem(const QString &path, const BackupIdle &idle)
{
    Connection db;
    if (!QFileInfo(path).isFile())
        return QStringLiteral("soubor neexistuje");
    if (!db.open(path, SQLITE_OPEN_READONLY, true))
        return db.error();
    QStringList rows;
    const IdleDuringStatement alive(db.get(), idle);
    if (!db.exec("PRAGMA integrity_check", &rows))
        return db.error();
    if (rows == QStringList{QStringLiteral("ok")})
        return {};
    return rows.mid(0, 3).join(QStringLiteral("; "));
}

BackupReport backupDatabases(const QString &programFolder, const QString &target,
                             const BackupIdle &idle)
{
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
    if (!QDir().mkpath(target)) {
        r.error = QStringLiteral("Složku %1 nelze vytvořit.").arg(shown(target));
        return r;
    }
    // The trail is checked whole before it is copied; a trail that does not pass is copied
    // all the same (the copy may be what is needed to find out what happened), marked.
    {
        const QString trailPath = databasePath(programFolder, kAuditDatabaseFile);
        const bool trailThere = QFileInfo::exists(trailPath);
        if (trailThere || furthestHead(readTrailHeads(trailHeadFiles(programFolder))).isSet()) {
            const TrailCheck check = verifyTrailFile(trailPath);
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
    for (const QString &name : databaseFilesToBackUp(programFolder)) {
        const QString live = databasePath(programFolder, name);
        const QString part = dir.filePath(name + QStringLiteral(".part"));
        const QString named = dir.filePath(name);
        auto fail = [&](const QString &why) {
            QFile::remove(part);
            r.error = QStringLiteral("Záloha souboru %1 se nezdařila: %2").arg(shown(live), why);
            return r;
        };
        if (!QFileInfo(live).isFile())
            return fail(QStringLiteral("soubor neexistuje"));
        QFile::remove(part);
        {
            Connection from, to;
            if (!from.open(live, SQLITE_OPEN_READWRITE))
                return fail(from.error());
            if (!to.open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
                return fail(to.error());
            const QString why = onlineCopy(from.get(), to.get(), idle);
            if (!why.isEmpty())
                return fail(why);
            // The copy is one plain file: no journal beside it wherever it is opened.
            to.exec("PRAGMA journal_mode=DELETE");
        }
        const QString problem = integrityProblem(part, idle);
        if (!problem.isEmpty())
            return fail(QStringLiteral("kopie neprošla kontrolou (%1)").arg(problem));
        QFile::remove(named);
        if (!QFile::rename(part, named))
            return fail(QStringLiteral("soubor %1 nelze zapsat").arg(shown(named)));
        qint64 size = 0;
        const QByteArray sha = fileSha256(named, &size, idle);
        if (sha.isEmpty())
            return fail(QStringLiteral("soubor %1 nelze přečíst").arg(shown(named)));
        manifest += name.toUtf8() + ';' + QByteArray::number(size) + ';' + sha + '\n';
        r.files << name;
        if (name == kAuditDatabaseFile)
            r.head = copiedHead(named);
        if (idle)
            idle();
    }
    if (r.head.isSet())
        manifest += kManifestHeadName.toUtf8() + ';' + QByteArray::number(r.head.row) + ';'
                    + r.head.hash.toLatin1() + '\n';
    QSaveFile m(dir.filePath(kBackupManifestName));
    if (!m.open(QIODevice::WriteOnly) || m.write(manifest) != manifest.size() || !m.commit()) {
        r.error = QStringLiteral("Popis zálohy %1 nelze zapsat (%2).")
                      .arg(shown(dir.filePath(kBackupManifestName)), m.errorString());
        return r;
    }
    r.ok = true;
    return r;
}

QStringList pruneDailyBackups(const QString &root, int keep)
{
    QDir dir(root);
    QStringList dated;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (datedName().match(name).hasMatch())
            dated << name;
    std::sort(dated.begin(), dated.end());
    QStringList removed;
    while (dated.size() > std::max(keep, 0)) {
        const QString oldest = dated.takeFirst();
        if (QDir(dir.filePath(oldest)).removeRecursively())
            removed << oldest;
    }
    return removed;
}

BackupReport dailyBackup(const QString &programFolder, const QDate &today, const BackupIdle &idle,
                         bool *made, int keep)
{
    if (made)
        *made = false;
    BackupReport r;
    if (hasServerSettings(programFolder)) {
        r.ok = true;  // nothing of the station's own to copy: the server keeps its backups
        return r;
    }
    const QString root = QDir(programFolder).filePath(kBackupFolderName);
    const QString folder = QDir(root).filePath(today.toString(QStringLiteral("yyyy-MM-dd")));
    if (QFileInfo::exists(QDir(folder).filePath(kBackupManifestName))) {
        r.ok = true;
        r.folder = folder;
    } else {
        r = backupDatabases(programFolder, folder, idle);
        if (made)
            *made = r.ok;
    }
    // Old copies go only once today's is whole.
    if (r.ok)
        pruneDailyBackups(root, keep);
    return r;
}

BackupReport backupDatabasesAside(const QString &programFolder, const QString &target)
{
    return aside([&] { return backupDatabases(programFolder, target); });
}

BackupReport dailyBackupAside(const QString &programFolder, const QDate &today, bool *made)
{
    return aside([&] { return dailyBackup(programFolder, today, {}, made); });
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
