/*
 * Copies one station's kit, result and audit-trail files into the shared server database as one
 * transaction, and leaves the station's files unchanged. It first checks the folder and the
 * settings. Where owner settings are given, they must point at the same server. It then refuses
 * when any file still has a pending journal, hashes the files, reads the kits and results, and
 * verifies and reads the station's trail. On the server it takes the write lock and refuses a
 * station that was copied before. It then merges kits by name, renumbers results after the
 * server's highest ID, re-chains the trail after the server's last row and ends with a mapping
 * row. Every failure after the server is opened goes through fail(), which rolls the transaction
 * back.
 */
#include "stationcopy.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <optional>

#include "store/audittrail.h"
#include "store/database.h"
#include "store/serverconfig.h"
#include "store/serverschema.h"
#include "store/resultverdict.h"

namespace tessaly {

namespace {

// Sixty-four '0' characters, the length of a SHA-256 hex digest. This is the previous hash the
// first row gets when the server's Trail is still empty.
const QString kFirstPrevHash = QString(64, QLatin1Char('0'));

// How long the copy waits for the stations storing at its start to finish.
constexpr int kLockPatienceMs = 20000;

// The station's own file `name` in `folder` (any case of the name); empty when there is none.
// The folder's DATABAZE.CFG does not matter here: these are the files the station kept before.
QString stationFile(const QString &folder, const QString &name)
{
    // Only regular files are listed. The first entry whose name matches, ignoring case, is
    // returned, so of two files differing only in case, the one listed first wins.
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

// Returns the lowercase hex SHA-256 of the file's bytes, or an empty string when the file cannot
// be opened. The mapping row keeps it under "soubory" as evidence of what was copied.
QString sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// Local time with its UTC offset written into the ISO text, so the summary row's time states its
// own offset.
QString nowText()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

// What a station file gives: its rows, read while the file stays exactly as it was.
struct KitRow {
    // Filled positionally from kitColumns(), so id() and name() read the first two columns, the
    // ones kKitLabels calls ID and název.
    QVariantList values;  // the 8 columns of Kit
    int id() const { return values[0].toInt(); }
    QString name() const { return values[1].toString(); }
};

struct ResultRow {
    // Columns 1 to 3 are compared against the server's Datum_Mereni, Uzivatel_M and Nazev_Kitu in
    // that order. The 0x1f separator keeps "ab"+"c" distinct from "a"+"bc".
    QVariantList values;  // the 17 columns of Result
    // Set in the read loop for the last row under each ID. Only such rows take counts, verdicts
    // and origins in the copy.
    bool carriesRawData = false;  // the last row under its ID: the counts kept under it are its
    int id() const { return values[0].toInt(); }
    QString key() const
    {
        // Measured at that second by that operator on that kit: the same measurement.
        return values[1].toString() + QChar(0x1f) + values[2].toString() + QChar(0x1f)
               + values[3].toString();
    }
};

// The columns `wanted` of `table` that the file has, as a select list; a column the file lacks
// (a file never upgraded) is read as NULL.
QString selectList(DatabaseConnection &db, const QString &table, const QStringList &wanted)
{
    // The file's own record lists the columns it really has. For example, wanted {ID, Nazev, X}
    // with X missing gives "ID, Nazev, NULL", so q.value(c) still lines up with the c-th wanted
    // column.
    const QSqlRecord present = db.database().record(table);
    QStringList parts;
    for (const QString &c : wanted)
        parts << (present.contains(c) ? c : QStringLiteral("NULL"));
    return parts.join(QStringLiteral(", "));
}

bool hasTable(DatabaseConnection &db, const QString &table)
{
    // A failed query counts the same as a missing table: the result is true only when the query
    // ran and returned a row.
    QSqlQuery q;
    return db.prepareAndExec(q, dialect::tableExists(db.engine()), {table}) && q.next();
}

// A journal still holding changes means the station is running or was stopped without closing
// its files: what it holds is not yet in the file, and reading the file alone would miss it.
QString pendingJournal(const QString &file)
{
    // Only a "-wal" file that exists and is not empty stops the copy; an empty journal is taken as
    // closed. The message is for the operator and is empty when nothing is pending.
    const QFileInfo wal(file + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0)
        return QStringLiteral("Soubor %1 má nedokončený žurnál %2: stanice ještě běží nebo nebyla "
                              "řádně ukončena. Spusťte stanici, ukončete ji tlačítkem Konec "
                              "a kopírování opakujte.")
            .arg(QFileInfo(file).fileName(), wal.fileName());
    return QString();
}

QString valueText(const QVariant &v)
{
    // NULL is shown as the Czech word for empty; numbers are shown with up to 7 significant digits
    // in 'g' form.
    if (v.isNull())
        return QStringLiteral("prázdné");
    return QString::number(v.toDouble(), 'g', 7);
}

// Whether two values of a kit column are the same (limits are single precision on both sides).
bool sameValue(const QVariant &a, const QVariant &b, bool real)
{
    // Two NULLs are equal, and a NULL never equals a value. For real columns both sides are
    // rounded to float first, so a double 0.1 and a float 0.1 match; other columns are compared as
    // 64-bit integers.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return real ? float(a.toDouble()) == float(b.toDouble()) : a.toLongLong() == b.toLongLong();
}

// Indexed by kit column, in the same order as KitRow::values. Only entries 2 to 7 ever appear in a
// difference message.
const char *const kKitLabels[] = {"ID", "název", "metoda", "nuklid", "limit 1 (Cistota)",
                                  "limit 2 (Necistota)", "limit 3 (Par_1)", "limit 4 (Par_2)"};

// One statement prepared once and run for many rows: a copy of many thousand results then
// costs the server one round trip a row (the other stations' stores wait for the copy to end).
class Statement {
public:
    // Holds a reference to the connection, which must outlive it. The query is forward-only, so it
    // does not keep rows already read.
    Statement(DatabaseConnection &db, const QString &sql) : db_(db), q_(db.database()), sql_(sql)
    {
        q_.setForwardOnly(true);
    }
    bool run(const QVariantList &values)
    {
        // Prepared lazily on the first run. A failed prepare leaves prepared_ false, so the next
        // run tries again. Values are bound by position, so their count and order must match the
        // placeholders.
        if (!prepared_ && !q_.prepare(sql_))
            return failed();
        prepared_ = true;
        for (qsizetype i = 0; i < values.size(); ++i)
            q_.bindValue(int(i), values[i]);
        // On failure the connection's engine error is set, which is what fail() later reports, and
        // false is returned.
        return q_.exec() || failed();
    }
    // Gives the caller the executed query to read its rows. The copy loop calls finish() on it
    // before the next run.
    QSqlQuery &query() { return q_; }

private:
    bool failed()
    {
        // Prefers the database's own message and falls back to Qt's text when the driver gives
        // none.
        QString t = q_.lastError().databaseText().trimmed();
        db_.setEngineError(t.isEmpty() ? q_.lastError().text().trimmed() : t);
        return false;
    }

    DatabaseConnection &db_;
    QSqlQuery q_;
    QString sql_;
    bool prepared_ = false;
};

// Appends rows to the server's Trail, continuing its hash chain: each row's prevHash is the hash
// of the row before it. start() must run first, or ids begin at 1 after the all-zero hash even
// when the server already has rows.
class ServerTrailWriter {
public:
    explicit ServerTrailWriter(DatabaseConnection &db)
        : db_(db),
          insert_(db, QStringLiteral("INSERT INTO Trail (id, time, operator, event, record_id, "
                                     "old_values, new_values, reason, state, refers_to, prev_hash, "
                                     "hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          insertOrigin_(db, QStringLiteral("INSERT INTO Trail_Origin (id, station, mca_serial) "
                                           "VALUES (?, ?, ?)"))
    {
    }

    bool start()
    {
        QSqlQuery q;
        // The newest row gives the next id and the hash to chain after. An empty trail leaves the
        // defaults of id 1 and kFirstPrevHash.
        if (!db_.prepareAndExec(q, QStringLiteral("SELECT id, hash FROM Trail ORDER BY id DESC LIMIT 1")))
            return false;
        if (q.next()) {
            next_ = q.value(0).toLongLong() + 1;
            prev_ = q.value(1).toString();
        }
        return true;
    }

    // Appends `row` (its id, previous hash and hash set here) with its origin where it has one;
    // its new id, 0 on failure.
    qint64 append(TrailRow row, const RecordOrigin *origin)
    {
        // id and prevHash are filled in before trailRowHash is called, so the stored hash is
        // computed with the values the row is stored under.
        row.id = next_;
        row.prevHash = prev_;
        row.hash = trailRowHash(row);
        // A null string is replaced by an empty one before binding.
        auto nn = [](const QString &s) { return s.isNull() ? QStringLiteral("") : s; };
        if (!insert_.run({row.id, nn(row.time), nn(row.operatorName), nn(row.event),
                          nn(row.recordId), nn(row.oldValues), nn(row.newValues), nn(row.reason),
                          nn(row.state), row.refersTo, row.prevHash, row.hash}))
            return 0;
        // The origin row shares the trail row's id. When either insert fails, 0 is returned and
        // neither next_ nor prev_ moves.
        if (origin && !insertOrigin_.run({row.id, nn(origin->station), nn(origin->mcaSerial)}))
            return 0;
        prev_ = row.hash;
        // Returns the id just used, then advances to the next one.
        return next_++;
    }

    qint64 nextId() const { return next_; }

private:
    DatabaseConnection &db_;
    Statement insert_;
    Statement insertOrigin_;
    qint64 next_ = 1;
    QString prev_ = kFirstPrevHash;
};

// The station's trail rows with the record numbers they will carry on the server: the rows of a
// result that was copied (from the row that stored it up to the next result stored under the
// same number) name its new number; every other number is kept as "původní N", so that it can
// never be taken for a server record of that number.
QVector<QString> mappedRecordIds(const QVector<TrailRow> &rows, const QVector<ResultRow> &results,
                                 const QVector<std::pair<int, int>> &ids)
{
    // ids must run parallel to results, ids[i] being the (old, new) pair of results[i]; the copy
    // loop builds report.resultIds in exactly that order. The old ID and the measurement date
    // together pick out one row, even where an old ID was used twice.
    QHash<QString, int> newIdByStored;  // old ID + date -> new ID
    for (qsizetype i = 0; i < results.size(); ++i)
        newIdByStored.insert(QString::number(results[i].id()) + u'|' + results[i].values[1].toString(),
                             ids[i].second);
    // A walk through the trail in order. A result_ row with a numeric record ID that stores a
    // result, in a state other than confirmed or not_done, sets which new number that old ID means
    // from then on. It looks the number up by the date in its new_values, and later result_ rows
    // about that ID inherit it. Example: stored ID 5 dated D, copied as 103, makes later rows on 5
    // read "103". An ID whose stored row matched nothing reads "původní 5".
    const QString stored = trailEventCode(TrailEvent::ResultStored);
    QHash<QString, int> current;  // old record ID -> new ID of the result it names now
    QVector<QString> out;
    out.reserve(rows.size());
    for (const TrailRow &r : rows) {
        // Digits and commas only, so "12,13" counts as numeric. No single stored key matches it,
        // though, so a result row like that becomes "původní 12,13".
        const bool numeric = !r.recordId.isEmpty()
                             && std::all_of(r.recordId.begin(), r.recordId.end(),
                                            [](QChar c) { return c.isDigit() || c == u','; });
        if (r.event.startsWith(QLatin1String("result_")) && numeric) {
            if (r.event == stored && r.state != QLatin1String("confirmed")
                && r.state != QLatin1String("not_done")) {
                const QString date = QJsonDocument::fromJson(r.newValues.toUtf8())
                                         .object()
                                         .value(QStringLiteral("Datum_Mereni"))
                                         .toString();
                current.insert(r.recordId, newIdByStored.value(r.recordId + u'|' + date, 0));
            }
            const int mapped = current.value(r.recordId, 0);
            out.append(mapped > 0 ? QString::number(mapped)
                                  : QStringLiteral("původní ") + r.recordId);
        } else if (r.event.startsWith(QLatin1String("kit_")) && numeric) {
            out.append(QStringLiteral("původní ") + r.recordId);
        } else {
            // Rows with an empty or non-numeric record ID, and rows of other events, keep their
            // record ID unchanged.
            out.append(r.recordId);
        }
    }
    return out;
}

QJsonArray pairsJson(const QVector<std::pair<int, int>> &pairs)
{
    // Each pair becomes a two-element array; for example (5, 103) gives [5,103].
    QJsonArray a;
    for (const auto &[from, to] : pairs)
        a.append(QJsonArray{from, to});
    return a;
}

}  // namespace

StationCopyReport copyStationToServer(const QString &folder, const QString &settingsPathIn,
                                      const QString &who, const QString &ownerSettingsPath)
{
    StationCopyReport report;
    // The absolute native path is used in messages, as the summary row's record ID and as
    // "stanice" in the mapping.
    const QString shownFolder = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo(folder).isDir()) {
        report.error = QStringLiteral("Složka stanice %1 neexistuje.").arg(shownFolder);
        return report;
    }
    // An empty settings path means the station's own settings file in its folder. When none is
    // found, the message names the file that was expected there.
    const QString settingsPath = settingsPathIn.isEmpty() ? serverSettingsPath(folder) : settingsPathIn;
    if (settingsPath.isEmpty() || !QFileInfo(settingsPath).isFile()) {
        report.error = QStringLiteral("Soubor nastavení databázového serveru %1 neexistuje.")
                           .arg(QDir::toNativeSeparators(
                               settingsPath.isEmpty() ? QDir(folder).filePath(kServerSettingsFile)
                                                      : settingsPath));
        return report;
    }
    QString stationRole;
    {
        QString why;
        const std::optional<ServerSettings> s = readServerSettings(settingsPath, &why);
        if (!s) {
            report.error = why;
            return report;
        }
        report.server = serverDisplayName(*s);
        // The station's role is the user of its own settings file; it is given to setUpServer as
        // the role to grant rights to.
        stationRole = s->user;
        if (!ownerSettingsPath.isEmpty()) {
            const std::optional<ServerSettings> o = readServerSettings(ownerSettingsPath, &why);
            if (!o) {
                report.error = why;
                return report;
            }
            // The owner's settings must name the same host, port and database as the station's.
            // Otherwise the copy stops before anything on a server is touched.
            if (o->host != s->host || o->port != s->port || o->database != s->database) {
                report.error = QStringLiteral("Nastavení vlastníka %1 míří na %2, stanice na %3. "
                                              "Nic nebylo zkopírováno.")
                                   .arg(QDir::toNativeSeparators(ownerSettingsPath),
                                        serverDisplayName(*o), report.server);
                return report;
            }
        }
    }

    // The station's files: read as they are, nothing written to them.
    const QString kitFile = stationFile(folder, kKitDatabaseFile);
    const QString resultFile = stationFile(folder, kResultDatabaseFile);
    const QString trailFile = stationFile(folder, kAuditDatabaseFile);
    // The trail file is optional. The copy is refused only when both the kit and the result files
    // are missing.
    if (kitFile.isEmpty() && resultFile.isEmpty()) {
        report.error = QStringLiteral("Ve složce %1 nejsou databáze stanice (%2, %3).")
                           .arg(shownFolder, kKitDatabaseFile, kResultDatabaseFile);
        return report;
    }
    // Every found file is checked for a pending journal and hashed before any of them is opened.
    QJsonObject fileHashes;
    for (const QString &f : {kitFile, resultFile, trailFile}) {
        if (f.isEmpty())
            continue;
        if (const QString why = pendingJournal(f); !why.isEmpty()) {
            report.error = why;
            return report;
        }
        fileHashes.insert(QFileInfo(f).fileName(), sha256Of(f));
    }

    // Kits are read in ID order, then rowid order, so rows sharing an ID keep the order they have
    // in the file.
    QVector<KitRow> kits;
    if (!kitFile.isEmpty()) {
        DatabaseConnection db;
        QSqlQuery q;
        if (!db.openUnchanging(kitFile)
            || !db.prepareAndExec(q, QStringLiteral("SELECT %1 FROM Kit ORDER BY ID, rowid")
                                         .arg(selectList(db, QStringLiteral("Kit"), kitColumns())))) {
            report.error = db.errorText();
            return report;
        }
        while (q.next()) {
            KitRow k;
            for (int c = 0; c < kitColumns().size(); ++c)
                k.values << q.value(c);
            kits.append(k);
        }
    }

    // The results; their counts are read one at a time while they are copied.
    QVector<ResultRow> results;
    // Declared outside the block because counts, verdicts and origins are read from it result by
    // result in the copy loop, long after the result rows themselves.
    DatabaseConnection resultDb;
    bool stationHasRawData = false;
    bool stationHasVerdicts = false;
    bool stationHasOrigins = false;
    if (!resultFile.isEmpty()) {
        QSqlQuery q;
        if (!resultDb.openUnchanging(resultFile)
            || !resultDb.prepareAndExec(
                q, QStringLiteral("SELECT %1 FROM Result ORDER BY ID, rowid")
                       .arg(selectList(resultDb, QStringLiteral("Result"), resultColumns())))) {
            report.error = resultDb.errorText();
            return report;
        }
        // Later rows overwrite earlier ones, so each ID ends up mapped to its last row in ID,
        // rowid order. For example, ID 7 at indices 3 and 4 gives lastOfId[7] = 4.
        QHash<int, qsizetype> lastOfId;
        while (q.next()) {
            ResultRow r;
            for (int c = 0; c < resultColumns().size(); ++c)
                r.values << q.value(c);
            lastOfId.insert(r.id(), results.size());
            results.append(r);
        }
        // A number used twice (a row from before numbers were kept unique) keeps its counts with
        // the row stored last under it, as the station showed them.
        for (const qsizetype i : std::as_const(lastOfId))
            results[i].carriesRawData = true;
        // Each table found here decides whether that kind of data is read at all; a file lacking a
        // table simply copies none of it.
        stationHasRawData = hasTable(resultDb, QStringLiteral("Result_Data"));
        stationHasVerdicts = hasTable(resultDb, QStringLiteral("Result_Verdict"));
        stationHasOrigins = hasTable(resultDb, QStringLiteral("Result_Origin"));
    }

    QVector<TrailRow> trailRows;
    QHash<qint64, RecordOrigin> trailOrigins;
    if (!trailFile.isEmpty()) {
        AuditTrail station;
        if (!station.openCopy(trailFile)) {
            report.error = station.errorText();
            return report;
        }
        const TrailCheck check = station.verify();
        // Only a trail that verifies intact is copied, since re-chaining on the server would hide
        // a break.
        if (!check.intact) {
            // Chained anew on the server, a broken trail would look whole there.
            report.error = QStringLiteral("Auditní záznam stanice (%1) nelze převzít: %2 "
                                          "Nic nebylo zkopírováno.")
                               .arg(QFileInfo(trailFile).fileName(), trailCheckText(check));
            return report;
        }
        // Origins are keyed by the station's trail row id, and are looked up by it when the rows
        // are appended.
        if (!station.readAll(&trailRows) || !station.readOrigins(&trailOrigins)) {
            report.error = station.errorText();
            return report;
        }
    }

    // Set up by its owner first, where the owner's settings are given; the copy is then written
    // as the owner.
    if (!ownerSettingsPath.isEmpty()) {
        const ServerSetupReport setup = setUpServer(ownerSettingsPath, stationRole);
        if (!setup.ok) {
            report.error = setup.error + QStringLiteral("\nNic nebylo zkopírováno.");
            return report;
        }
        report.serverSetUp = true;
        report.setupLines = serverSetupSummary(setup);
    }

    // The server: its tables made where missing (as a station's first start makes them).
    const QString location = serverLocationOfFile(ownerSettingsPath.isEmpty() ? settingsPath
                                                                                : ownerSettingsPath);
    DatabaseConnection db;
    if (!db.open(location, false)) {
        report.error = db.serverUnreachable()
                           ? QStringLiteral("Databázový server %1 není dostupný: %2\nNic nebylo "
                                            "zkopírováno.")
                                 .arg(report.server, db.engineError())
                           : db.errorText();
        return report;
    }
    upgradeDatabasesAt(location, location);
    {
        // Only whether the trail opens on the server is used; the object is closed at the end of
        // the block.
        AuditTrail serverTrail;
        if (!serverTrail.open(location, true)) {
            report.error = serverTrail.errorText();
            return report;
        }
    }

    // Builds a fresh report keeping only the server, alreadyCopied and the error, so partial
    // counts are never reported. Without an error already set, the message takes the connection's
    // engine error. The rollback undoes everything written since the lock was taken.
    auto fail = [&]() -> StationCopyReport {
        StationCopyReport failed;
        failed.server = report.server;
        failed.alreadyCopied = report.alreadyCopied;
        failed.error = report.error.isEmpty()
                           ? QStringLiteral("Kopírování na %1 se nezdařilo, na serveru nezůstalo nic "
                                            "z této kopie: %2")
                                 .arg(report.server, db.engineError())
                           : report.error;
        db.rollback();
        return failed;
    };

    // Every station's writers wait while the copy runs; the numbers read below stay the highest.
    // (The counts' table is written only by a writer of Result.) A station storing at this
    // moment is waited for.
    const bool locked = retryWhileInUse(
        [&db] {
            if (db.beginWrite(QStringLiteral("Kit, Result, Trail")))
                return true;
            db.rollback();
            return false;
        },
        [&db] { return db.inUse(); }, kLockPatienceMs);
    // Made inside the transaction because counts are upserted into it in the copy loop.
    if (!locked || !db.ensureTable(QStringLiteral("Result_Data"), dialect::createResultData(db.engine())))
        return fail();

    // Copied before? The station's trail named in an earlier copy, or its results on the server.
    {
        // A station without trail rows has no first hash. The loop then stops at once and only the
        // result check below can find an earlier copy.
        const QString firstHash = trailRows.isEmpty() ? QString() : trailRows.first().hash;
        QSqlQuery q;
        if (!db.prepareAndExec(q, QStringLiteral("SELECT time, new_values FROM Trail WHERE event = ?"),
                               {trailEventCode(TrailEvent::StationCopied)}))
            return fail();
        while (q.next() && !firstHash.isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
            // Compares against the "prvni_hash" written in the "stopa" object of an earlier
            // summary row, which is the station's own first-row hash.
            if (o.value(QStringLiteral("stopa")).toObject().value(QStringLiteral("prvni_hash")).toString()
                == firstHash) {
                report.alreadyCopied = true;
                report.error = QStringLiteral("Data této stanice už na serveru %1 jsou (zkopírována "
                                              "%2). Nic nebylo zkopírováno.")
                                   .arg(report.server, q.value(0).toString());
                return fail();
            }
        }
    }
    if (!results.isEmpty()) {
        // The lowest and highest measurement text bound the server query. Server rows in that
        // range are keyed like ResultRow::key, and a single match refuses the whole copy.
        QString from = results.first().values[1].toString(), to = from;
        for (const ResultRow &r : results) {
            from = qMin(from, r.values[1].toString());
            to = qMax(to, r.values[1].toString());
        }
        QSqlQuery q;
        if (!db.prepareAndExec(q, QStringLiteral("SELECT Datum_Mereni, Uzivatel_M, Nazev_Kitu FROM "
                                                 "Result WHERE Datum_Mereni >= ? AND Datum_Mereni <= ?"),
                               {from, to}))
            return fail();
        QSet<QString> onServer;
        while (q.next())
            onServer.insert(q.value(0).toString() + QChar(0x1f) + q.value(1).toString() + QChar(0x1f)
                            + q.value(2).toString());
        int found = 0;
        const ResultRow *example = nullptr;
        for (const ResultRow &r : results)
            if (onServer.contains(r.key())) {
                ++found;
                example = example ? example : &r;
            }
        if (found > 0) {
            report.alreadyCopied = true;
            // For example, 3 matches out of 40 are reported as "shodných: 3 z 40", with the first
            // matching station row as the example.
            report.error = QStringLiteral("Na serveru %1 už jsou výsledky této stanice (shodných: %2 "
                                          "z %3, např. ID %4 z %5, kit %6). Nic nebylo zkopírováno.")
                               .arg(report.server)
                               .arg(found)
                               .arg(results.size())
                               .arg(example->id())
                               .arg(example->values[1].toString(), example->values[3].toString());
            return fail();
        }
    }

    // Kits, merged by name.
    QHash<QString, KitRow> serverKits;
    // nextKit ends one above the highest server kit ID, and is 1 on an empty table. For duplicate
    // names on the server, the row with the lowest ID is the one matched.
    int nextKit = 1;
    {
        QSqlQuery q;
        if (!db.prepareAndExec(q, QStringLiteral("SELECT %1 FROM Kit ORDER BY ID")
                                      .arg(kitColumns().join(QStringLiteral(", ")))))
            return fail();
        while (q.next()) {
            KitRow k;
            for (int c = 0; c < kitColumns().size(); ++c)
                k.values << q.value(c);
            nextKit = qMax(nextKit, k.id() + 1);
            if (!serverKits.contains(k.name()))
                serverKits.insert(k.name(), k);
        }
    }
    QVector<std::pair<int, int>> kitsAdded, kitsKept;
    Statement insertKit(db, QStringLiteral("INSERT INTO Kit (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                                .arg(kitColumns().join(QStringLiteral(", "))));
    // Taken by value because a new kit's ID is rewritten. A name already on the server keeps the
    // server's values, notes any differing column and maps the old ID to the server's.
    for (KitRow kit : kits) {
        const auto there = serverKits.constFind(kit.name());
        if (there != serverKits.constEnd()) {
            QStringList differs;
            // Columns from 2 on are compared; only the limits, from column 4, are compared as
            // reals.
            for (int c = 2; c < kitColumns().size(); ++c)
                if (!sameValue(there->values[c], kit.values[c], c >= 4))
                    differs << QStringLiteral("%1 na serveru %2, ve stanici %3")
                                   .arg(QString::fromUtf8(kKitLabels[c]), valueText(there->values[c]),
                                        valueText(kit.values[c]));
            if (!differs.isEmpty())
                report.kitDifferences << QStringLiteral("Kit „%1“ (ve stanici ID %2, na serveru ID %3): "
                                                        "%4; ponechány hodnoty serveru.")
                                             .arg(kit.name())
                                             .arg(kit.id())
                                             .arg(there->id())
                                             .arg(differs.join(QStringLiteral(", ")));
            kitsKept.append({kit.id(), there->id()});
            continue;
        }
        const int oldId = kit.id();
        // For example, station kit "A" with ID 3 on a server whose highest kit ID is 10 is
        // inserted as 11 and recorded as (3, 11).
        kit.values[0] = nextKit++;
        if (!insertKit.run(kit.values))
            return fail();
        kitsAdded.append({oldId, kit.id()});
        report.kitsAddedNames << QStringLiteral("„%1“ (ve stanici ID %2, na serveru ID %3)")
                                     .arg(kit.name())
                                     .arg(oldId)
                                     .arg(kit.id());
        // Added to the map so a second station kit of the same name is then kept as this one.
        serverKits.insert(kit.name(), kit);
    }
    report.kitsAdded = int(kitsAdded.size());
    report.kitsKept = int(kitsKept.size());

    // Results, each under the server's next number, with the counts kept under its old number.
    int nextResult = 1;
    {
        QSqlQuery q;
        if (!db.prepareAndExec(q, QStringLiteral("SELECT MAX(ID) FROM Result")) || !q.next())
            return fail();
        // MAX(ID) is NULL on an empty table, which gives 1.
        nextResult = q.value(0).isNull() ? 1 : q.value(0).toInt() + 1;
    }
    Statement insertResult(
        db, QStringLiteral("INSERT INTO Result (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(resultColumns().join(QStringLiteral(", "))));
    Statement insertRawData(db, dialect::upsertResultData(db.engine()));
    std::optional<Statement> readRawData;
    if (stationHasRawData)
        readRawData.emplace(resultDb, QStringLiteral("SELECT Udaje, Spektra FROM Result_Data WHERE ID = ?"));
    // The verdict each result was released with goes with it, under its new number.
    std::optional<Statement> readVerdict, insertVerdict;
    if (stationHasVerdicts) {
        if (!db.ensureTable(QStringLiteral("Result_Verdict"), dialect::createResultVerdict(db.engine())))
            return fail();
        readVerdict.emplace(resultDb, QStringLiteral("SELECT %1 FROM Result_Verdict WHERE ID = ?")
                                          .arg(QLatin1String(kVerdictColumns)));
        insertVerdict.emplace(db, dialect::upsertResultVerdict(db.engine()));
    }
    // Where each was measured, under its new number, where the station kept it.
    std::optional<Statement> readOrigin, insertOrigin;
    if (stationHasOrigins) {
        if (!db.ensureTable(QStringLiteral("Result_Origin"), dialect::createResultOrigin(db.engine())))
            return fail();
        readOrigin.emplace(resultDb, QStringLiteral("SELECT Stanice, MCA FROM Result_Origin WHERE ID = ?"));
        insertOrigin.emplace(db, dialect::upsertResultOrigin(db.engine()));
    }
    // Results take consecutive numbers in ID, rowid order. For example, with server maximum 102
    // and station IDs 1, 2, 2, they become 103, 104 and 105. Only 105, the last row under ID 2,
    // takes old 2's counts, verdict and origin.
    for (ResultRow r : results) {
        const int oldId = r.id();
        const int newId = nextResult++;
        r.values[0] = newId;
        if (!insertResult.run(r.values))
            return fail();
        if (stationHasRawData && r.carriesRawData) {
            // The read runs on the station's connection, so its error is put into the report here;
            // fail() keeps an error already set.
            if (!readRawData->run({oldId})) {
                report.error = resultDb.errorText();
                return fail();
            }
            QSqlQuery &raw = readRawData->query();
            if (raw.next()) {
                // Counts kept without spectra stay without them (NULL, not an empty blob).
                const QVariant spectra = raw.value(1).isNull() ? QVariant()
                                                               : QVariant(raw.value(1).toByteArray());
                if (!insertRawData.run({newId, raw.value(0).toString(), spectra}))
                    return fail();
                ++report.rawDataCopied;
            }
            // Releases the read so the same statement can run again for the next ID.
            raw.finish();
        }
        if (stationHasVerdicts && r.carriesRawData) {
            if (!readVerdict->run({oldId})) {
                report.error = resultDb.errorText();
                return fail();
            }
            QSqlQuery &verdict = readVerdict->query();
            if (verdict.next()) {
                // The new number comes first, then the verdict columns in kVerdictColumns order,
                // which the upsert's placeholders must follow.
                QVariantList values{newId};
                for (int c = 0; c < kVerdictColumnCount; ++c)
                    values << verdict.value(c);
                if (!insertVerdict->run(values))
                    return fail();
            }
            verdict.finish();
        }
        if (stationHasOrigins && r.carriesRawData) {
            if (!readOrigin->run({oldId})) {
                report.error = resultDb.errorText();
                return fail();
            }
            QSqlQuery &origin = readOrigin->query();
            if (origin.next() && !insertOrigin->run({newId, origin.value(0).toString(), origin.value(1).toString()}))
                return fail();
            origin.finish();
        }
        report.resultIds.append({oldId, newId});
    }
    report.resultsCopied = int(report.resultIds.size());

    // The station's trail, chained on after the server's, then the row with the mapping.
    ServerTrailWriter writer(db);
    if (!writer.start())
        return fail();
    const qint64 firstTrailId = writer.nextId();
    const QVector<QString> recordIds = mappedRecordIds(trailRows, results, report.resultIds);
    QHash<qint64, qint64> trailIds;
    for (qsizetype i = 0; i < trailRows.size(); ++i) {
        TrailRow row = trailRows[i];
        row.recordId = recordIds[i];
        // A reference is mapped to the new id of a row already appended; a reference to a later or
        // unknown row becomes 0.
        row.refersTo = row.refersTo > 0 ? trailIds.value(row.refersTo, 0) : 0;
        // Looked up by the station's row id, not the new server id.
        const auto origin = trailOrigins.constFind(trailRows[i].id);
        const qint64 id = writer.append(row, origin != trailOrigins.constEnd() ? &*origin : nullptr);
        if (id <= 0)
            return fail();
        trailIds.insert(trailRows[i].id, id);
    }
    report.trailRowsCopied = int(trailRows.size());

    // "od" is the server id of the first copied row. The hashes are the station's own first and
    // last row hashes, and "prvni_hash" is what a later copy is checked against.
    QJsonObject trail{{QStringLiteral("radku"), report.trailRowsCopied}};
    if (!trailRows.isEmpty()) {
        trail.insert(QStringLiteral("od"), firstTrailId);
        trail.insert(QStringLiteral("prvni_hash"), trailRows.first().hash);
        trail.insert(QStringLiteral("posledni_hash"), trailRows.last().hash);
    }
    const QJsonObject mapping{
        {QStringLiteral("stanice"), shownFolder},
        {QStringLiteral("soubory"), fileHashes},
        {QStringLiteral("vysledky"), pairsJson(report.resultIds)},
        {QStringLiteral("kity_pridane"), pairsJson(kitsAdded)},
        {QStringLiteral("kity_ponechane"), pairsJson(kitsKept)},
        {QStringLiteral("stopa"), trail},
    };
    TrailRow summary;
    summary.time = nowText();
    summary.operatorName = who.isEmpty() ? QStringLiteral("Neznamy") : who;
    summary.event = trailEventCode(TrailEvent::StationCopied);
    summary.recordId = shownFolder;
    summary.newValues = QString::fromUtf8(QJsonDocument(mapping).toJson(QJsonDocument::Compact));
    summary.state = QStringLiteral("final");
    // The origin names the station with an empty MCA serial.
    const RecordOrigin copiedFrom{stationName(folder), QString()};
    report.mappingTrailRow = writer.append(summary, &copiedFrom);
    if (report.mappingTrailRow <= 0)
        return fail();

    // Nothing before this point is committed, so a failure anywhere leaves the server without any
    // of this copy.
    if (!db.exec(QStringLiteral("COMMIT")))
        return fail();
    report.ok = true;
    return report;
}

QStringList stationCopySummary(const StationCopyReport &r)
{
    QStringList lines;
    // A failed copy prints only its error.
    if (!r.ok)
        return {r.error};
    lines << r.setupLines;
    lines << QStringLiteral("Zkopírováno na %1:").arg(r.server)
          << QStringLiteral("- kity: přidáno %1, už na serveru %2").arg(r.kitsAdded).arg(r.kitsKept);
    for (const QString &k : r.kitsAddedNames)
        lines << QStringLiteral("  přidán kit ") + k;
    lines
          << QStringLiteral("- výsledky: %1 (z toho s naměřenými údaji %2)")
                 .arg(r.resultsCopied)
                 .arg(r.rawDataCopied)
          << QStringLiteral("- řádky auditního záznamu: %1").arg(r.trailRowsCopied);
    // The first and last pairs give the ranges because results were numbered in the station's ID
    // order. For example, "1–40 ve stanici dostala na serveru 103–142".
    if (!r.resultIds.isEmpty())
        lines << QStringLiteral("- čísla výsledků: %1–%2 ve stanici dostala na serveru %3–%4 "
                                "(převodní tabulka je v auditním záznamu serveru, řádek %5)")
                     .arg(r.resultIds.first().first)
                     .arg(r.resultIds.last().first)
                     .arg(r.resultIds.first().second)
                     .arg(r.resultIds.last().second)
                     .arg(r.mappingTrailRow);
    else
        lines << QStringLiteral("- převodní tabulka je v auditním záznamu serveru, řádek %1")
                     .arg(r.mappingTrailRow);
    // Kit differences come last, each prefixed with a warning, since the server's values were
    // kept.
    for (const QString &d : r.kitDifferences)
        lines << QStringLiteral("Pozor: ") + d;
    return lines;
}

}  // namespace tessaly
