#include "database.h"

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QTimer>
#include <QUrl>
#include <atomic>

#include "core/dialogs.h"
#include "core/storagefault.h"
#include "core/station.h"
#include "store/serverconfig.h"

namespace tessaly {

namespace {

std::atomic<int> connectionCounter{0};

// A server that did not answer is not asked again by every connection of the start (the trail,
// the kits, the results, the upgrade), each waiting out its connect timeout: for a few seconds
// after a failed attempt, a new connection to the same server is refused at once with the same
// reason. A write (the operator's "Znovu") always tries the server itself.
constexpr qint64 kUnreachableQuietMs = 5000;
struct Unreached {
    QElapsedTimer since;
    QString engineText;
};
QHash<QString, Unreached> &unreachedServers()
{
    static QHash<QString, Unreached> servers;  // under unreachedLock()
    return servers;
}
// The audit check and the backups open connections on threads of their own.
QMutex &unreachedLock()
{
    static QMutex lock;
    return lock;
}

// The files this process holds open through a connection, by their absolute path. Closing any
// descriptor of a file drops every POSIX lock the process holds on it, SQLite's own included: a
// file already open here (the trail's head writer, the audit check's thread, a backup's check)
// is not opened again by hand to read its header, so a transaction of another connection of
// this process keeps its locks. It was checked when first opened.
QMutex &openFilesLock()
{
    static QMutex lock;
    return lock;
}
QHash<QString, int> &openFiles()
{
    static QHash<QString, int> files;  // under openFilesLock()
    return files;
}
bool heldOpenHere(const QString &path)
{
    QMutexLocker locked(&openFilesLock());
    return openFiles().value(QFileInfo(path).absoluteFilePath()) > 0;
}

// A later column and the statement that adds it.
struct Upgrade {
    const char *column;  // nullptr: an index, looked for by name in the schema
    const char *index;
    const char *sql;
};

const Upgrade kUpgradeKit[] = {
    {"Par_1", nullptr, "ALTER TABLE Kit ADD Par_1 REAL;"},
    {"Par_2", nullptr, "ALTER TABLE Kit ADD Par_2 REAL;"},
};
const Upgrade kUpgradeResult[] = {
    {"Par_1", nullptr, "ALTER TABLE Result ADD Par_1 REAL;"},
    {"Par_2", nullptr, "ALTER TABLE Result ADD Par_2 REAL;"},
    {"Spod_3", nullptr, "ALTER TABLE Result ADD Spod_3 REAL;"},
    {"Horn_3", nullptr, "ALTER TABLE Result ADD Horn_3 REAL;"},
    // The list is asked for by date (today, a range, all in time order): ten years of results
    // are found through this index instead of by reading the whole table.
    {nullptr, "Result_Datum_Mereni",
     "CREATE INDEX IF NOT EXISTS Result_Datum_Mereni ON Result (Datum_Mereni);"},
    // The print selection narrows the list to the kit names ticked: the results of each kit
    // name found are read from this index by their dates, without a row of another kit read.
    {nullptr, "Result_Nazev_Kitu",
     "CREATE INDEX IF NOT EXISTS Result_Nazev_Kitu ON Result (Nazev_Kitu, Datum_Mereni);"},
};

// SQLite's result codes for a file that another connection holds.
constexpr int kSqliteBusy = 5, kSqliteLocked = 6;

QString inUseText()
{
    return QStringLiteral("Soubor je právě používán jiným programem (například zálohováním); "
                          "zkuste to za chvíli znovu.");
}

bool isInUse(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xFF;
    return ok && (code == kSqliteBusy || code == kSqliteLocked);
}

QString engineText(const QSqlError &e)
{
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.text();
    if (t.isEmpty())
        t = e.driverText();
    return t.trimmed();
}

bool createDatabase(const QString &folder, const QString &fileName, const QString &table,
                    QString (*createSql)(Engine), Dialogs &dialogs)
{
    const QString path = databasePath(folder, fileName);
    DatabaseConnection db;
    if (!db.open(path, true)) {
        dialogs.messageBox(MessageIcon::Error, db.errorText());
        return false;
    }
    bool ok = true;
    // (On a server a table already made by its owner is left as it is.)
    if (!db.ensureTable(table, createSql(db.engine()))) {
        dialogs.messageBox(MessageIcon::Error, db.errorText());
        ok = false;
    }
    db.close();
    return ok;
}

void upgradeOne(const QString &path, const char *table, const Upgrade *steps, int count,
                QString (*createSql)(Engine))
{
    DatabaseConnection db;
    if (!db.open(path, false))
        return;
    // A server's tables are made by its owner role at its set-up (tessaly-to-server --setup), or
    // by the first station that finds them missing where the station's role may make them.
    for (const QString &sql : dialect::schemaChangeBegin(db.engine()))
        db.exec(sql);
    if (db.isServer())
        db.ensureTable(QString::fromLatin1(table), createSql(db.engine()));
    // Only what is missing is written: reading the schema needs no lock, so a file that another
    // program is writing to costs the start nothing when it is up to date.
    const QSqlRecord columns = db.database().record(QString::fromLatin1(table));
    for (int i = 0; i < count; ++i) {
        const Upgrade &u = steps[i];
        if (u.column && columns.contains(QString::fromLatin1(u.column)))
            continue;
        if (u.index) {
            QSqlQuery q;
            if (db.prepareAndExec(q, dialect::indexExists(db.engine()),
                                  {QString::fromLatin1(u.index)})
                && q.next())
                continue;
        }
        // A failing statement (a damaged table, the file held by another program) is left for
        // the next start; nothing is shown.
        db.exec(QString::fromLatin1(u.sql));
    }
    // What the engine itself needs (the server keeps each number unique).
    const auto extra = QString::fromLatin1(table) == QLatin1String("Kit")
                           ? dialect::extraKitUpgrades(db.engine())
                           : dialect::extraResultUpgrades(db.engine());
    for (const dialect::ExtraStep &x : extra) {
        QSqlQuery q;
        if (db.prepareAndExec(q, dialect::indexExists(db.engine()), {x.index}) && q.next())
            continue;
        q = QSqlQuery();
        db.exec(x.sql);
    }
    for (const QString &sql : dialect::schemaChangeEnd(db.engine()))
        db.exec(sql);
    db.close();
}

}  // namespace

const QStringList &kitColumns()
{
    static const QStringList c = {"ID",      "Nazev_Kitu", "Metoda", "Nuklid",
                                  "Cistota", "Necistota",  "Par_1",  "Par_2"};
    return c;
}

const QStringList &resultColumns()
{
    static const QStringList c = {"ID",     "Datum_Mereni", "Uzivatel_M", "Nazev_Kitu",
                                  "Metoda", "Nuklid",       "Spod_1",     "Spod_2",
                                  "Horn_1", "Horn_2",       "Cistota",    "Necistota",
                                  "Pozadi", "Par_1",        "Par_2",      "Spod_3",
                                  "Horn_3"};
    return c;
}

QString databasePath(const QString &folder, const QString &fileName)
{
    // A site that keeps its records on a server names it in the settings file; the three
    // databases are then its tables there.
    if ((fileName == kKitDatabaseFile || fileName == kResultDatabaseFile
         || fileName == kAuditDatabaseFile)
        && hasServerSettings(folder))
        return serverLocation(folder);
    const QDir dir(folder);
    if (dir.exists(fileName))
        return dir.filePath(fileName);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &e : entries)
        if (e.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    return dir.filePath(fileName);
}

DatabaseConnection::DatabaseConnection()
    : name_(QStringLiteral("tessaly-db-%1").arg(++connectionCounter))
{
}

DatabaseConnection::~DatabaseConnection()
{
    close();
}

QSqlDatabase DatabaseConnection::database() const
{
    return QSqlDatabase::database(name_, false);
}

bool databaseExists(const QString &location)
{
    return isServerLocation(location) || QFileInfo::exists(location);
}

void DatabaseConnection::setEngineError(const QString &engineText)
{
    engineError_ = engineText;
    error_ = QStringLiteral("Chyba databáze %1: %2").arg(shown_, engineText);
}

bool DatabaseConnection::beginWrite(const QString &table)
{
    for (const QString &sql : dialect::beginWrite(engine_, table))
        if (!exec(sql))
            return false;
    return true;
}

bool DatabaseConnection::ensureTable(const QString &table, const QString &createSql)
{
    if (engine_ != Engine::Postgres)
        return exec(createSql);
    if (tablesThere_.contains(table, Qt::CaseInsensitive))
        return true;
    {
        QSqlQuery q;
        if (!prepareAndExec(q, dialect::tableExists(engine_), {table}))
            return false;
        if (q.next()) {
            tablesThere_ << table;
            return true;
        }
    }
    if (!exec(createSql))
        return false;
    tablesThere_ << table;
    return true;
}

void DatabaseConnection::recordFailure(const QSqlError &error)
{
    if (engine_ == Engine::Postgres) {
        // The server's SQLSTATE. None at all (libpq's own complaint), class 08 or an
        // administrator's shutdown (57P0x): the server is gone for this connection, which is
        // opened again before the next statement.
        const QString state = error.nativeErrorCode();
        const bool gone = state.isEmpty() || state.startsWith(QLatin1String("08"))
                          || state.startsWith(QLatin1String("57P0"));
        setEngineError(engineText(error));
        inUse_ = state == QLatin1String("40001") || state == QLatin1String("40P01")
                 || state == QLatin1String("55P03");
        unreachable_ = gone;
        if (gone) {
            lost_ = true;
            error_ += u'\n' + QStringLiteral("Databázový server není dostupný (výpadek sítě nebo "
                                             "serveru); zkuste to znovu, až bude server opět "
                                             "v provozu.");
        } else if (inUse_) {
            error_ += u'\n' + inUseText();
        } else if (state == QLatin1String("42501")) {
            // The station's role lacks a right it needs (a table it may not make or change).
            error_ += u'\n' + QStringLiteral("Role stanice nemá na databázovém serveru potřebné "
                                             "právo. Tabulky serveru a práva stanice nastaví "
                                             "správce nástrojem tessaly-to-server --setup.");
        } else if (state == QLatin1String("23505")) {
            error_ += u'\n' + QStringLiteral("Záznam s tímto číslem mezitím uložila jiná stanice; "
                                             "obnovte seznam a zkuste to znovu.");
        }
        return;
    }
    // SQLite's result codes (the low byte of an extended code): 8 READONLY, 10 IOERR, 13 FULL,
    // 14 CANTOPEN.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
    QString fault;
    if (ok && (code == kSqliteBusy || code == kSqliteLocked)) {
        fault = inUseText();
    } else if (ok && code == 13) {
        fault = storageFaultText(StorageFault::DiskFull);
    } else if (ok && (code == 8 || code == 10 || code == 14)) {
        const StorageFault f = probeStorage(path_);
        fault = f != StorageFault::None ? storageFaultText(f)
                : code == 8 ? QStringLiteral("Do databáze nelze zapisovat (je jen pro čtení).")
                            : QString();
    }
    setEngineError(engineText(error));
    inUse_ = isInUse(error);
    if (!fault.isEmpty())
        error_ += u'\n' + fault;
}

void DatabaseConnection::rollback()
{
    if (!open_ || lost_) {
        inTransaction_ = false;
        return;
    }
    // A failed commit on a full disk may already have ended the transaction; then there is
    // nothing to undo and the engine's complaint about it is not the operator's concern.
    inTransaction_ = false;
    QSqlQuery q(database());
    q.exec(QStringLiteral("ROLLBACK"));
}

bool DatabaseConnection::openUnchanging(const QString &path)
{
    close();
    engine_ = Engine::Sqlite;
    path_ = path;
    shown_ = QDir::toNativeSeparators(path);
    error_.clear();
    engineError_.clear();
    if (!QFileInfo::exists(path)) {
        engineError_ = QStringLiteral("soubor neexistuje");
        error_ = QStringLiteral("Databázový soubor %1 neexistuje.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (attemptOpen(true) != Attempt::Opened) {
        error_ = QStringLiteral("Databázový soubor %1 nelze přečíst: %2")
                     .arg(QDir::toNativeSeparators(path), engineError_);
        return false;
    }
    return true;
}

void shareWithGroup(const QString &path)
{
    // SQLite makes a new database file 0644 whatever the umask, and its -wal and -shm files with
    // the database file's mode: the station's group must be able to write all three. Only the
    // owner may change the mode; a file of another account is left to the start-up's check.
    for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        const QFileInfo info(file);
        if (!info.exists() || info.isSymLink() || info.ownerId() != ::geteuid())
            continue;
        const QFile::Permissions shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup;
        if ((info.permissions() & shared) != shared)
            QFile::setPermissions(file, info.permissions() | shared);
    }
}

bool DatabaseConnection::open(const QString &path, bool create)
{
    close();
    if (isServerLocation(path))
        return openServer(path);
    engine_ = Engine::Sqlite;
    path_ = path;
    error_.clear();
    engineError_.clear();
    inUse_ = false;
    const QString shown = QDir::toNativeSeparators(path);
    shown_ = shown;
    const auto damaged = [&] {
        return QStringLiteral("Databázový soubor %1 je poškozený nebo to není databáze (%2). "
                              "Soubor zůstává beze změny; seznamy, které jej potřebují, "
                              "zůstanou prázdné.")
            .arg(shown, engineError_);
    };

    QFileInfo info(path);
    if (info.exists() && heldOpenHere(path)) {
        // Open here already, and checked then.
    } else if (info.exists()) {
        // Check the file before SQLite sees it: SQLite would happily write a journal mode into
        // an empty file. A file that is not a database stays exactly as it is.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            engineError_ = f.errorString();
            error_ = QStringLiteral("Databázový soubor %1 nelze otevřít: %2").arg(shown, engineError_);
            return false;
        }
        const QByteArray header = f.read(16);
        f.close();
        if (header != QByteArray("SQLite format 3\0", 16)) {
            engineError_ = header.isEmpty() ? QStringLiteral("soubor je prázdný")
                                            : QStringLiteral("soubor není databáze SQLite");
            error_ = damaged();
            return false;
        }
    } else if (!create) {
        engineError_ = QStringLiteral("soubor neexistuje");
        error_ = QStringLiteral("Databázový soubor %1 neexistuje.").arg(shown);
        return false;
    }

    // A folder that may not be written (a read-only disk): SQLite cannot make the files its
    // journal needs beside the database, so a cleanly closed file is opened read-only and
    // unchanging; what is stored can be read, every write is refused with the reason.
    const StorageFault folderFault = info.exists() ? probeStorage(path) : StorageFault::None;
    const QFileInfo wal(path + QStringLiteral("-wal"));
    const bool readOnlyFallback = (folderFault == StorageFault::ReadOnly
                                   || folderFault == StorageFault::NoPermission)
                                  && (!wal.exists() || wal.size() == 0);
    Attempt attempt = attemptOpen(false);
    if (attempt != Attempt::Opened && readOnlyFallback)
        attempt = attemptOpen(true);
    if (attempt == Attempt::NotOpened) {
        error_ = QStringLiteral("Databázový soubor %1 nelze otevřít: %2").arg(shown, engineError_);
        if (folderFault != StorageFault::None)
            error_ += u'\n' + storageFaultText(folderFault);
        return false;
    }
    if (attempt == Attempt::Unreadable) {
        if (inUse_) {
            // Not damaged: another program holds the file for now.
            heldAtOpen_ = true;
            error_ = QStringLiteral("Databázový soubor %1 nelze otevřít (%2).\n%3")
                         .arg(shown, engineError_, inUseText());
        } else if (folderFault != StorageFault::None) {
            // Not a damaged file: the folder refuses what SQLite needs to read it.
            error_ = QStringLiteral("Databázový soubor %1 nelze otevřít (%2).\n%3")
                         .arg(shown, engineError_, storageFaultText(folderFault));
        } else {
            error_ = damaged();
        }
        return false;
    }
    shareWithGroup(path);
    // A stored result must survive a power cut.
    for (const QString &sql : dialect::afterOpen(engine_))
        exec(sql);
    error_.clear();
    engineError_.clear();
    inUse_ = false;
    return true;
}

DatabaseConnection::Attempt DatabaseConnection::attemptOpen(bool readOnly)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        if (!readOnly) {
            db.setDatabaseName(path_);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyWaitMs));
        } else {
            db.setDatabaseName(QStringLiteral("file:")
                               + QString::fromLatin1(QUrl::toPercentEncoding(
                                   QFileInfo(path_).absoluteFilePath(), "/"))
                               + QStringLiteral("?immutable=1"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        }
        if (!db.open()) {
            engineError_ = engineText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
            return Attempt::NotOpened;
        }
        open_ = true;
        registered_ = QFileInfo(path_).absoluteFilePath();
        QMutexLocker locked(&openFilesLock());
        ++openFiles()[registered_];
    }
    // Reading the schema is the first thing that touches the pages: a damaged file fails
    // here, before anything is written.
    QString failure;
    {
        QSqlQuery probe(database());
        if (probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return Attempt::Opened;
        failure = engineText(probe.lastError());
        inUse_ = isInUse(probe.lastError());
    }
    close();
    engineError_ = failure;
    return Attempt::Unreadable;
}

bool DatabaseConnection::readyToWrite()
{
    if ((!reopenBeforeWrite_ && (open_ || !heldAtOpen_)) || path_.isEmpty())
        return true;
    const QString path = path_;
    forWrite_ = true;
    const bool opened = open(path, false);
    forWrite_ = false;
    if (!opened)
        return false;
    reopenBeforeWrite_ = false;
    return true;
}

bool DatabaseConnection::wrote(bool ok)
{
    if (!ok)
        reopenBeforeWrite_ = true;
    return ok;
}

void DatabaseConnection::checkpoint()
{
    if (!open_)
        return;
    // PASSIVE: copies what no reader still needs and never waits for anybody (a list being
    // read, another program), so a store never freezes the window for it.
    const QString sql = dialect::checkpoint(engine_);
    if (sql.isEmpty())
        return;
    QSqlQuery q(database());
    q.exec(sql);
}

void DatabaseConnection::close()
{
    heldAtOpen_ = false;
    tablesThere_.clear();
    lost_ = false;
    if (!registered_.isEmpty()) {
        QMutexLocker locked(&openFilesLock());
        if (--openFiles()[registered_] <= 0)
            openFiles().remove(registered_);
        registered_.clear();
    }
    if (!QSqlDatabase::contains(name_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
    open_ = false;
}

bool DatabaseConnection::openServer(const QString &location)
{
    engine_ = Engine::Postgres;
    path_ = location;
    error_.clear();
    engineError_.clear();
    inUse_ = false;
    unreachable_ = false;
    lost_ = false;
    const QString settingsPath = serverSettingsPathOf(location);
    shown_ = QDir::toNativeSeparators(settingsPath);
    QString why;
    const std::optional<ServerSettings> settings = readServerSettings(settingsPath, &why);
    if (!settings) {
        engineError_ = why;
        error_ = why;
        return false;
    }
    shown_ = serverDisplayName(*settings);
    const std::optional<QString> password = readServerPassword(*settings, &why);
    if (!password) {
        engineError_ = why;
        error_ = why;
        return false;
    }
    const QString serverKey =
        QStringLiteral("%1:%2/%3").arg(settings->host).arg(settings->port).arg(settings->database);
    const auto refused = [&] {
        unreachable_ = true;
        heldAtOpen_ = true;  // tried again when the records are next needed
        error_ = QStringLiteral("Databázový server %1 není dostupný: %2\nStanice pracuje dál; "
                                "záznamy se načtou, až bude server opět v provozu.")
                     .arg(shown_, engineError_);
        return false;
    };
    {
        QMutexLocker locked(&unreachedLock());
        if (const auto it = unreachedServers().constFind(serverKey);
            !forWrite_ && it != unreachedServers().constEnd() && it->since.elapsed() < kUnreachableQuietMs) {
            engineError_ = it->engineText;
            locked.unlock();
            return refused();
        }
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(dialect::driver(engine_), name_);
        db.setHostName(settings->host);
        db.setPort(settings->port);
        db.setDatabaseName(settings->database);
        db.setUserName(settings->user);
        db.setPassword(*password);
        // A server that does not answer is given up after a few seconds; a connection whose
        // peer has vanished is noticed by the keep-alives instead of a statement waiting on it.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=tessaly;"
                                            "keepalives_idle=5;keepalives_interval=2;"
                                            "keepalives_count=3;tcp_user_timeout=15000")
                                 .arg(settings->connectTimeoutS));
        if (!db.open()) {
            engineError_ = engineText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
            {
                QMutexLocker locked(&unreachedLock());
                Unreached &u = unreachedServers()[serverKey];
                u.since.start();
                u.engineText = engineError_;
            }
            return refused();
        }
        open_ = true;
    }
    {
        QMutexLocker locked(&unreachedLock());
        unreachedServers().remove(serverKey);
    }
    for (const QString &sql : dialect::afterOpen(engine_))
        exec(sql);
    error_.clear();
    engineError_.clear();
    return true;
}

bool DatabaseConnection::reconnectIfLost()
{
    if (!lost_)
        return true;
    inTransaction_ = false;
    // The connection stays registered (queries of the caller still name it); it is closed and
    // opened afresh.
    QSqlDatabase db = database();
    db.close();
    if (!db.open()) {
        unreachable_ = true;
        setEngineError(engineText(db.lastError()));
        error_ += u'\n' + QStringLiteral("Databázový server není dostupný (výpadek sítě nebo "
                                         "serveru); zkuste to znovu, až bude server opět v provozu.");
        return false;
    }
    lost_ = false;
    unreachable_ = false;
    for (const QString &sql : dialect::afterOpen(engine_))
        exec(sql);
    return true;
}

bool DatabaseConnection::prepareAndExec(QSqlQuery &query, const QString &sql,
                                        const QVariantList &values)
{
    if (runStatement(query, sql, values))
        return true;
    // A server connection found dead at a statement outside a transaction (the server was
    // restarted meanwhile): nothing of the work is lost with it, so the statement is tried once
    // more on a fresh connection. Inside a transaction the caller starts over.
    if (engine_ != Engine::Postgres || !lost_ || inTransaction_)
        return false;
    return runStatement(query, sql, values);
}

bool DatabaseConnection::runStatement(QSqlQuery &query, const QString &sql,
                                      const QVariantList &values)
{
    if (!open_ && engine_ == Engine::Postgres && heldAtOpen_ && !path_.isEmpty())
        open(path_, false);  // the server was not there at the start; perhaps it is now
    if (!open_) {
        if (error_.isEmpty())
            setEngineError(QStringLiteral("databáze není otevřena"));
        return false;
    }
    query = QSqlQuery();
    if (!reconnectIfLost())
        return false;
    query = QSqlQuery(database());
    // The server's driver reads a forward-only result a row at a time, which holds the whole
    // connection until the last row: a list being read in parts and the pages read meanwhile
    // share one connection, so there the result comes whole.
    query.setForwardOnly(engine_ != Engine::Postgres);
    if (engine_ == Engine::Postgres && values.isEmpty()) {
        // The server prepares only queries: statements without values (transactions, locks,
        // the tables' DDL) are sent as they are.
        if (!query.exec(sql)) {
            recordFailure(query.lastError());
            if (sql.startsWith(QLatin1String("BEGIN")))
                inTransaction_ = false;
            return false;
        }
        if (sql.startsWith(QLatin1String("BEGIN")))
            inTransaction_ = true;
        else if (sql == QLatin1String("COMMIT") || sql == QLatin1String("ROLLBACK"))
            inTransaction_ = false;
        return true;
    }
    if (!query.prepare(sql)) {
        recordFailure(query.lastError());
        return false;
    }
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        recordFailure(query.lastError());
        return false;
    }
    return true;
}

bool DatabaseConnection::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q;
    return prepareAndExec(q, sql, values);
}

bool createKitDatabase(const QString &folder, Dialogs &dialogs)
{
    return createDatabase(folder, kKitDatabaseFile, QStringLiteral("Kit"), &dialect::createKit, dialogs);
}

bool createResultDatabase(const QString &folder, Dialogs &dialogs)
{
    return createDatabase(folder, kResultDatabaseFile, QStringLiteral("Result"), &dialect::createResult, dialogs);
}

void upgradeDatabases(const QString &folder)
{
    upgradeDatabasesAt(databasePath(folder, kKitDatabaseFile),
                       databasePath(folder, kResultDatabaseFile));
}

void upgradeDatabasesAt(const QString &kitLocation, const QString &resultLocation)
{
    upgradeOne(kitLocation, "Kit", kUpgradeKit, int(std::size(kUpgradeKit)), &dialect::createKit);
    upgradeOne(resultLocation, "Result", kUpgradeResult, int(std::size(kUpgradeResult)),
               &dialect::createResult);
}

void prepareDatabases(Station &station, Dialogs &dialogs)
{
    const QString folder = station.programFolder;
    if (!databaseExists(databasePath(folder, kKitDatabaseFile)))
        createKitDatabase(folder, dialogs);
    station.kitDatabasePath = databasePath(folder, kKitDatabaseFile);
    if (!databaseExists(databasePath(folder, kResultDatabaseFile)))
        createResultDatabase(folder, dialogs);
    station.resultsDatabasePath = databasePath(folder, kResultDatabaseFile);
    upgradeDatabases(folder);
}

bool retryWhileInUse(const std::function<bool()> &attempt, const std::function<bool()> &inUse,
                     int patienceMs, int pauseMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (attempt())
            return true;
        if (!inUse() || clock.elapsed() + pauseMs > patienceMs)
            return false;
        QEventLoop pause;
        QTimer::singleShot(pauseMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

QString databaseDateText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime databaseDate(const QString &text)
{
    // Fixed layout "YYYY-MM-DD HH:MM:SS", read by hand: a list of many thousands of results
    // is read without the cost of a general date parser.
    auto num = [&](int pos, int len, bool *ok) {
        int v = 0;
        for (int i = pos; i < pos + len; ++i) {
            const QChar c = text[i];
            if (c < u'0' || c > u'9') {
                *ok = false;
                return 0;
            }
            v = v * 10 + (c.unicode() - u'0');
        }
        return v;
    };
    if (text.size() >= 19 && text[4] == u'-' && text[7] == u'-' && text[13] == u':'
        && text[16] == u':') {
        bool ok = true;
        const QDate d(num(0, 4, &ok), num(5, 2, &ok), num(8, 2, &ok));
        const QTime t(num(11, 2, &ok), num(14, 2, &ok), num(17, 2, &ok));
        if (ok && d.isValid() && t.isValid())
            return QDateTime(d, t);
    }
    QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    return dt;
}

}  // namespace tessaly
