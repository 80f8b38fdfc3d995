#pragma once
// The station's two SQLite databases in the program folder: the kit catalogue (table Kit in
// kit.db) and the measurement results (table Result in Results.db).
//
// A database file that exists is only ever opened after it has been checked to be an SQLite
// database; a damaged file, or one that is not a database, is reported by name and left exactly
// as it is (nothing is written to it, nothing is created beside it).

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "store/dialect.h"

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

namespace tessaly {

class Dialogs;
struct Station;

inline const QString kKitDatabaseFile = QStringLiteral("kit.db");
inline const QString kResultDatabaseFile = QStringLiteral("Results.db");
inline const QString kAuditDatabaseFile = QStringLiteral("audit.db");

// Column names of the two tables, in their order.
const QStringList &kitColumns();     // 8 columns
const QStringList &resultColumns();  // 17 columns

// Path of `fileName` in `folder`; an existing entry whose name differs only in case is used.
// Gives the station's group read and write rights on the SQLite file `path` and its -wal and
// -shm files, where this account owns them.
void shareWithGroup(const QString &path);

QString databasePath(const QString &folder, const QString &fileName);

// Whether the records at `location` (a file path or a server location) are there to be opened:
// a file that exists; a server location always (its tables are made on the server when missing).
bool databaseExists(const QString &location);

// One connection to one database file, or to the database server named by a server location
// (serverconfig.h), under a connection name of its own.
class DatabaseConnection {
public:
    DatabaseConnection();
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    // Opens `path`. With `create` a missing file is created; without it a missing file is an
    // error. An existing file is checked first (SQLite header, readable schema); a bad one is
    // refused untouched. On success the connection uses a WAL journal and synchronous=FULL.
    // A server location opens the server instead (`create` has no meaning there); a server that
    // cannot be reached is told in Czech and the connection is tried again when next used.
    bool open(const QString &path, bool create);
    // Opens a copy that nobody writes (a backup) to be read only: nothing of it is changed, not
    // even its journal mode, so its size and SHA-256 stay as its manifest gives them.
    bool openUnchanging(const QString &path);
    void close();
    bool isOpen() const { return open_; }
    QString path() const { return path_; }
    Engine engine() const { return engine_; }
    bool isServer() const { return engine_ == Engine::Postgres; }
    // Whether the last failure was the server gone (not reached, or the connection lost).
    bool serverUnreachable() const { return unreachable_; }

    // The last error: a Czech sentence naming the file, with the engine's own description.
    QString errorText() const { return error_; }
    // The engine's description alone.
    QString engineError() const { return engineError_; }
    // Whether the last failure was another program holding the file (a later try may succeed).
    bool inUse() const { return inUse_; }
    // Whether the last open() failed only because another program held the file (and close()
    // has not been called since): such a connection is opened again when next needed.
    bool heldAtOpen() const { return heldAtOpen_; }

    QSqlDatabase database() const;

    // Runs one statement with bound values. False (and the error recorded) on failure.
    bool exec(const QString &sql, const QVariantList &values = {});
    bool prepareAndExec(QSqlQuery &query, const QString &sql, const QVariantList &values = {});

    // Starts a transaction that writes `table` (dialect::beginWrite).
    bool beginWrite(const QString &table);

    // Makes table `table` with `createSql` (CREATE TABLE IF NOT EXISTS) where it is missing. On a
    // server the table is looked for first and the statement is run only when it is not there:
    // the station's role may not make tables (the server's owner role makes them), and a table
    // found once is not looked for again on this connection. False (the error recorded) when the
    // table is missing and cannot be made.
    bool ensureTable(const QString &table, const QString &createSql);

    // Records a failure of the engine for this file.
    void setEngineError(const QString &engineText);

    // Ends the open transaction, undoing it, without touching the error recorded before (the
    // reason the transaction failed is what the operator is to see).
    void rollback();

    // A write refused (full disk, read-only folder) is followed by a fresh connection: `wrote`
    // passes a write's outcome on and marks a refused one; `readyToWrite`, called before the
    // next write, then opens the file again, so a file that was opened read-only is written
    // once the folder is writable again. A file that could not be opened at all (another
    // program held it) is opened here too. False when that opening fails (the error recorded).
    bool readyToWrite();
    bool wrote(bool ok);

    // Moves what the WAL journal holds into the database file itself, so that a copy of the
    // .db file alone (a backup, a USB stick) has every stored row. Called after each finished
    // change; a reader holding the file only delays it to the next one (no error is recorded).
    void checkpoint();

private:
    enum class Attempt { Opened, NotOpened, Unreadable };
    // Opens the connection (read-write, or read-only on an unchanging file) and reads the
    // schema. On failure the connection is closed again and the engine's text recorded.
    Attempt attemptOpen(bool readOnly);
    bool openServer(const QString &location);
    // A server connection lost since the last statement is opened again before the next one.
    bool reconnectIfLost();
    bool runStatement(QSqlQuery &query, const QString &sql, const QVariantList &values);
    // Records a failed statement: the engine's text and, where the engine says so (a full disk,
    // a read-only file, an I/O error), the Czech reason for the operator.
    void recordFailure(const QSqlError &error);

    QString name_;
    QString path_;
    QString registered_;  // the file as counted among the files open in this process
    QString shown_;  // how the file or server is named to the operator
    Engine engine_ = Engine::Sqlite;
    bool unreachable_ = false;
    bool lost_ = false;
    bool inTransaction_ = false;
    bool forWrite_ = false;  // opening for a write: the server is asked whatever it said before  // on a server: a transaction begun and not yet ended
    QString error_;
    QString engineError_;
    QStringList tablesThere_;  // on a server: tables found by ensureTable()
    bool inUse_ = false;  // the last failure: another program holds the file
    bool heldAtOpen_ = false;
    bool open_ = false;
    bool reopenBeforeWrite_ = false;
};

// How long one statement waits for another program to let go of a file before it gives up: short,
// so that the window never freezes behind a backup tool or a reader; longer waits are made of
// several tries with the event loop running between them (retryWhileInUse).
constexpr int kBusyWaitMs = 100;

// Runs `attempt` until it succeeds, fails for a reason other than the file being in use
// (`inUse` says which), or `patienceMs` have passed. Between tries the event loop runs for
// `pauseMs` (repaints, timers, the link watch), so the window stays alive meanwhile. Returns
// the outcome of the last try.
bool retryWhileInUse(const std::function<bool()> &attempt, const std::function<bool()> &inUse,
                     int patienceMs, int pauseMs = 200);

// Creates a database file with its table in the old layout (the upgrade adds the later columns).
// Each failing step shows the engine's description in an error box and the next step is tried.
// Returns true when the file and its table exist afterwards.
bool createKitDatabase(const QString &folder, Dialogs &dialogs);
bool createResultDatabase(const QString &folder, Dialogs &dialogs);

// Adds the columns of later versions to both files; shows nothing, whatever fails, and touches
// neither a missing nor a damaged file.
void upgradeDatabases(const QString &folder);
// The same for the two tables at these locations (files, or a server location for both).
void upgradeDatabasesAt(const QString &kitLocation, const QString &resultLocation);

// The start-up's database step: creates kit.db and Results.db where missing (in this order),
// sets the two database paths of the station and upgrades both.
void prepareDatabases(Station &station, Dialogs &dialogs);

// Date and time as stored: "YYYY-MM-DD HH:MM:SS".
QString databaseDateText(const QDateTime &when);
QDateTime databaseDate(const QString &text);

}  // namespace tessaly
