// Store latency on each engine: a measured result with its counts and its two audit trail rows,
// as the purity test stores it, into SQLite files in the program folder (range 0) and into a
// PostgreSQL server named by DATABAZE.CFG (range 1; the server from the variables that
// scripts/pg-test-server.sh prints, a fresh database of the benchmark's own).
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include "benchsupport.h"
#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/resultstore.h"

using namespace tessaly;

namespace {

// Runs `sql` on the benchmark server's database `database` as its superuser.
bool onServer(const QString &database, const QString &sql)
{
    // Stays false when the connection does not open or the statement fails; callers read false as
    // a reason to skip.
    bool ok = false;
    {
        // The handle lives in an inner block so that it is gone before removeDatabase runs, which
        // Qt needs to drop a named connection. Each call adds and removes the one fixed name
        // "bench-admin", so calls must not overlap.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
        db.setHostName(qEnvironmentVariable("TESSALY_PG_HOST"));
        db.setPort(qEnvironmentVariable("TESSALY_PG_PORT").toInt());
        db.setUserName(qEnvironmentVariable("TESSALY_PG_USER"));
        // Only the first line of the password file is used, trimmed. If the file cannot be opened,
        // no password is set and the open goes ahead without one.
        QFile pw(qEnvironmentVariable("TESSALY_PG_PASSWORD_FILE"));
        if (pw.open(QIODevice::ReadOnly))
            db.setPassword(QString::fromUtf8(pw.readLine()).trimmed());
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return ok;
}

// Fixed modulo patterns fill every spectrum, so each iteration stores the same bytes. For example,
// channel 1 of background reading 0 gets (7+0)%23 = 7, and channel 1 of part 1 gets (13+1)%97 =
// 14.
StoredRawData counts()
{
    StoredRawData raw;
    raw.raw.nuclide = QStringLiteral("Tc-99m");
    raw.raw.windowLow = 80;
    raw.raw.windowHigh = 104;
    for (int r = 0; r < 3; ++r) {
        CountReading bg{210, 9.98, 10.0, {}};
        for (int ch = 1; ch <= kChannels; ++ch)
            bg.spectrum[std::size_t(ch)] = (ch * 7 + r) % 23;
        raw.raw.background.push_back(bg);
    }
    for (int p = 0; p < 2; ++p) {
        CountReading part{9000, 9.5, 10.0, {}};
        for (int ch = 1; ch <= kChannels; ++ch)
            part.spectrum[std::size_t(ch)] = (ch * 13 + p) % 97;
        raw.raw.parts[std::size_t(p)] = part;
    }
    raw.expandedU = 0.31;
    return raw;
}

void BM_StoreOnEngine(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    QTemporaryDir dir;
    QString database;
    // Range 0 keeps the SQLite files in the temporary folder, and range 1 points the station at a
    // fresh server database.
    if (state.range(0) == 1) {
        if (qEnvironmentVariableIsEmpty("TESSALY_PG_HOST")) {
            state.SkipWithError("no server: eval \"$(bash scripts/pg-test-server.sh start)\" first");
            return;
        }
        // The name is "bench_" plus 12 hex digits of a braceless, dashless UUID, so it can go
        // unquoted into CREATE and DROP.
        database = QStringLiteral("bench_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        if (!onServer(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + database)) {
            state.SkipWithError("the server refused a new database");
            return;
        }
        // This file is written before prepareDatabases runs, so it is already in the program
        // folder when the station is prepared.
        QFile cfg(QDir(dir.path()).filePath(QStringLiteral("DATABAZE.CFG")));
        cfg.open(QIODevice::WriteOnly);
        cfg.write(QStringLiteral("host=%1\nport=%2\ndatabase=%3\nuser=%4\npassword_file=%5\n")
                      .arg(qEnvironmentVariable("TESSALY_PG_HOST"), qEnvironmentVariable("TESSALY_PG_PORT"),
                           database, qEnvironmentVariable("TESSALY_PG_USER"),
                           qEnvironmentVariable("TESSALY_PG_PASSWORD_FILE"))
                      .toUtf8());
    }
    {
        // This inner block destroys the station, trail and store before the server database is
        // dropped.
        Station station;
        station.programFolder = dir.path();
        benchsupport::QuietDialogs dialogs;
        prepareDatabases(station, dialogs);
        AuditTrail trail(&station.ops);
        trail.open(databasePath(dir.path(), kAuditDatabaseFile));
        ResultStore store;
        store.open(station.resultsDatabasePath);
        // Once the trail is attached, every append also writes to the audit database that was
        // opened above.
        store.setTrail(&trail);
        const StoredRawData raw = counts();
        for (auto _ : state) {
            ResultRecord r;
            r.uzivatelM = QStringLiteral("Novak");
            r.nazevKitu = QStringLiteral("MAG3");
            r.metoda = 1;
            r.spod1 = 10;
            r.horn1 = 90;
            if (!store.append(r, &raw))
                state.SkipWithError("store failed");
        }
    }
    // Only the PostgreSQL run sets a database name. The drop's result is ignored.
    if (!database.isEmpty())
        onServer(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE ") + database + QStringLiteral(" WITH (FORCE)"));
}
// Real time is used, so waits on the file or the server count in the figures.
BENCHMARK(BM_StoreOnEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

}  // namespace
