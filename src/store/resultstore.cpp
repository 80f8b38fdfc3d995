/*
 * Stores, reads and removes measured results in table Result, with their counts, verdict, origin
 * and signatures kept in side tables keyed by the result's ID, and an audit-trail row for each
 * change. A write takes the Result table through beginWrite, begins a pending trail row, runs its
 * statements and commits, then confirms the trail row; any failure rolls back and abandons that
 * trail row. Numbers come from the table's highest ID together with a mark file, so a restored
 * older file does not give a number out twice. On a server location, results can wait in a queue
 * file; append sends them first, and a token per store lets Result_Sent recognise a repeated send.
 * The list readers fetch side-table rows 500 IDs at a time and match them back by ID.
 */
#include "resultstore.h"

#include "store/resultverdict.h"
#include "verdict/evaluation.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlQuery>
#include <algorithm>

#include "store/audittrail.h"
#include "core/stationlog.h"
#include "store/idmark.h"
#include "store/serverconfig.h"
#include "resultrow.h"

namespace tessaly {

namespace {

QString selectAll()
{
    // The columns come in kResultColumnList order, so readResultRow(q, 0) reads them from the
    // start.
    return QStringLiteral("SELECT ") + QLatin1String(kResultColumnList) + QStringLiteral(" FROM Result");
}

QJsonObject originJson(const RecordOrigin &origin)
{
    return QJsonObject{{QStringLiteral("Stanice"), origin.station}, {QStringLiteral("MCA"), origin.mcaSerial}};
}

QVariant orNull(const std::optional<float> &v)
{
    // An empty optional binds as a typed NULL double, so the column stays NULL and readResultRow
    // gives it back empty.
    return v ? QVariant(double(*v)) : QVariant(QMetaType(QMetaType::Double));
}

}  // namespace

// The queue path is set only for a server location. An empty path makes waitingCount report
// nothing waiting and queueResult fail. folder_ is the folder of the server settings, or else of
// the database file itself; originNow takes the station's name from it.
bool ResultStore::open(const QString &path)
{
    // A server's results that cannot be sent wait in the program folder beside the settings.
    queue_.setPath(isServerLocation(path)
                       ? QFileInfo(serverSettingsPathOf(path)).absoluteDir().filePath(kResultQueueFile)
                       : QString());
    idMark_ = resultIdMarkPathOf(path);
    folder_ = QFileInfo(isServerLocation(path) ? serverSettingsPathOf(path) : path).absolutePath();
    return db_.open(path, false);
}

RecordOrigin ResultStore::originNow() const
{
    // An origin callback, when set, decides both station and MCA; otherwise the station comes from
    // the folder and the MCA stays empty.
    if (origin_)
        return origin_();
    return RecordOrigin{stationName(folder_), QString()};
}

bool ResultStore::queueResult(const ResultRecord &result, const StoredRawData *raw)
{
    trailError_.clear();
    if (queue_.path().isEmpty() || !queue_.push(result, raw, originNow())) {
        // With no queue the error text is the database's, because the result could not be queued
        // at all; otherwise it is the queue's own.
        trailError_ = queue_.path().isEmpty() ? db_.errorText() : queue_.errorText();
        return false;
    }
    return true;
}

int ResultStore::waitingCount()
{
    // A negative count from the queue is read as nothing waiting.
    return queue_.path().isEmpty() ? 0 : std::max(0, queue_.count());
}

// Stores the queue's first entry, then the next, until the queue is empty or a step fails, and
// returns how many were stored and dropped. A failing step leaves that entry, and all after it,
// queued for the next call.
int ResultStore::sendWaiting()
{
    int sent = 0;
    while (std::optional<QueuedResult> next = queue_.first()) {
        ResultRecord r = next->result;
        // A result queued before origins were kept was measured here all the same; its MCA is
        // not known any more.
        const RecordOrigin origin = next->origin ? *next->origin : RecordOrigin{originNow().station, QString()};
        // The entry's own token goes with it, so a server that stored it before returns the
        // earlier number instead of storing it a second time.
        if (!appendRow(r, next->raw ? &*next->raw : nullptr, next->token, origin))
            break;
        // Dropped only once the server has it; a station stopped in between sends it again
        // and the server recognises its token.
        if (!queue_.drop(next->seq))
            break;
        ++sent;
    }
    return sent;
}

// Results still waiting are sent first. If any remain, the new result is refused rather than
// stored ahead of them. The token is used only on a server and only with raw data, because it is
// carried in StoredRawData.
std::optional<int> ResultStore::append(ResultRecord &result, const StoredRawData *raw)
{
    if (waitingCount() > 0) {
        sendWaiting();
        if (waitingCount() > 0) {
            // The error left by the failed sending is kept; this text is set only when none was
            // recorded.
            if (db_.errorText().isEmpty())
                db_.setEngineError(QStringLiteral("dříve změřené výsledky čekají na odeslání"));
            return std::nullopt;
        }
    }
    return appendRow(result, raw, raw && db_.isServer() ? raw->token : QString(), originNow());
}

void ResultStore::close()
{
    db_.close();
}

bool ResultStore::reopen()
{
    // An open database counts as reopened; a closed one is opened again at its old path only when
    // heldAtOpen allows it.
    if (db_.isOpen())
        return true;
    return db_.heldAtOpen() && db_.open(db_.path(), false);
}

std::optional<int> ResultStore::appendWhenFree(ResultRecord &result, const StoredRawData *raw,
                                               int patienceMs)
{
    std::optional<int> id;
    // The lambda stores append's result in `id` and reports success, so the retry stops at the
    // first stored result. Retrying goes on while the database reports it is in use, within
    // patienceMs.
    retryWhileInUse([&] { return (id = append(result, raw)).has_value(); },
                    [this] { return db_.inUse(); }, patienceMs);
    return id;
}

std::optional<int> ResultStore::appendRow(ResultRecord &result, const StoredRawData *raw,
                                          const QString &token, const RecordOrigin &origin)
{
    trailError_.clear();
    if (!db_.readyToWrite())
        return std::nullopt;
    qint64 trailRow = 0;
    // Every failure after the trail row has begun must abandon it, so the trail never shows a
    // stored result that the rollback undid.
    auto fail = [this, &trailRow]() -> std::optional<int> {
        db_.rollback();
        db_.wrote(false);
        if (trailRow > 0)
            trail_->abandon(trailRow);
        return std::nullopt;
    };
    // Every station writing to the table waits for the others here: the highest ID read below
    // is still the highest when the row goes in.
    if (!db_.beginWrite(QStringLiteral("Result")))
        return fail();
    QSqlQuery q;
    // Result_Sent maps a token to the number it was stored under, so that store and token are
    // committed together.
    if (!token.isEmpty()) {
        if (!db_.ensureTable(QStringLiteral("Result_Sent"), dialect::createResultSent(db_.engine()))
            || !db_.prepareAndExec(q, QStringLiteral("SELECT ID FROM Result_Sent WHERE Token = ?"), {token}))
            return fail();
        // The found number is returned without writing anything. A trail row left pending for this
        // token by an uncertain commit is confirmed, because the result did reach the table.
        if (q.next()) {
            // Stored already: the answer to an earlier sending was lost. Its trail row, left
            // pending then, is the change that happened.
            const int stored = q.value(0).toInt();
            q = QSqlQuery();
            db_.rollback();
            if (const qint64 pending = uncertain_.take(token); pending > 0 && trail_)
                trail_->confirm(pending);
            result.id = stored;
            return stored;
        }
        q = QSqlQuery();
        // Not there: the earlier try did not reach the table after all.
        if (const qint64 pending = uncertain_.take(token); pending > 0 && trail_)
            trail_->abandon(pending);
    }
    // MAX(ID) is read inside the write transaction, so no other writer can take the same number
    // before the insert.
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT MAX(ID) FROM Result")) || !q.next())
        return fail();
    // Above the table's highest and above what this folder gave before a restore put an older
    // file back.
    ResultIdMark mark = readResultIdMark(idMark_);
    // An empty table gives NULL, which is read as 0 before nextResultId weighs it against the
    // mark.
    const int id = nextResultId(q.value(0).isNull() ? 0 : q.value(0).toInt(), mark);
    q = QSqlQuery();
    // A result with no valid date gets the current time. That same value goes into the row, the
    // trail entry and the record handed back.
    const QDateTime when =
        result.datumMereni.isValid() ? result.datumMereni : QDateTime::currentDateTime();
    const QVariantList values = {
        id,
        databaseDateText(when),
        result.uzivatelM,
        result.nazevKitu,
        result.metoda,
        result.nuklid,
        double(result.spod1),
        double(result.spod2),
        double(result.horn1),
        double(result.horn2),
        double(result.cistota),
        double(result.necistota),
        double(result.pozadi),
        orNull(result.par1),
        orNull(result.par2),
        orNull(result.spod3),
        orNull(result.horn3),
    };
    // The counts and the verdict that go with the row, as they are stored.
    const QByteArray countsJson = raw ? rawDataJson(*raw) : QByteArray();
    // The stored bytes are built once, so the counts hash in the trail is taken from exactly what
    // Result_Data receives.
    const QByteArray countsSpectra = raw ? rawDataSpectra(raw->raw) : QByteArray();
    // The number is held by the open transaction: the trail row names it before the row is
    // stored, and a station killed in between leaves that trail row unconfirmed and no result.
    if (trail_) {
        ResultRecord traced = result;
        traced.id = id;
        traced.datumMereni = when;
        TrailEntry entry;
        entry.event = TrailEvent::ResultStored;
        entry.recordId = QString::number(id);
        // The whole record as stored: the row, the hash of the counts kept with it and the
        // verdict it was released with; the records check holds the tables against it.
        entry.newValues = resultJson(traced);
        if (raw) {
            // The counts hash and verdict added here are the parts that resultContentHash takes,
            // so a later check and a signature see the same content.
            entry.newValues.insert(QLatin1String(kCountsHashKey), countsHash(countsJson, countsSpectra));
            if (raw->verdict)
                entry.newValues.insert(QLatin1String(kVerdictKey), verdictJson(*raw->verdict));
        }
        entry.newValues.insert(QLatin1String(kOriginKey), originJson(origin));
        entry.operatorName = result.uzivatelM;
        // The trail row begins before the insert. If the trail refuses it, nothing is stored and
        // the refusal's text is kept for the caller.
        trailRow = trail_->begin(entry);
        if (trailRow <= 0) {
            trailError_ = trailRefusedText(trail_->errorText());
            return fail();
        }
    }
    // The bound values follow the column list one for one, with optional columns bound as typed
    // NULLs.
    if (!db_.exec(QStringLiteral("INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, "
                                 "Metoda, Nuklid, Spod_1, Spod_2, Horn_1, Horn_2, Cistota, "
                                 "Necistota, Pozadi, Par_1, Par_2, Spod_3, Horn_3) VALUES "
                                 "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  values))
        return fail();
    if (raw) {
        // A row left by an older deletion under this number is replaced, never mixed in.
        if (!db_.ensureTable(QStringLiteral("Result_Data"), dialect::createResultData(db_.engine())) ||
            !db_.exec(dialect::upsertResultData(db_.engine()),
                      {id, QString::fromUtf8(countsJson), countsSpectra}))
            return fail();
    }
    // Only a result released with a verdict gets a Result_Verdict row; verdictsFor later judges
    // the others from their row and counts.
    if (raw && raw->verdict) {
        QVariantList values{id};
        values += verdictColumnValues(*raw->verdict);
        if (!db_.ensureTable(QStringLiteral("Result_Verdict"), dialect::createResultVerdict(db_.engine()))
            || !db_.exec(dialect::upsertResultVerdict(db_.engine()), values))
            return fail();
    }
    // Where it was measured, in the same transaction: a result is never stored without it.
    if (!db_.ensureTable(QStringLiteral("Result_Origin"), dialect::createResultOrigin(db_.engine()))
        || !db_.exec(dialect::upsertResultOrigin(db_.engine()),
                     {id, origin.station.isNull() ? QStringLiteral("") : origin.station,
                      origin.mcaSerial.isNull() ? QStringLiteral("") : origin.mcaSerial}))
        return fail();
    // The token goes in within the same transaction as the row, so after a commit either both are
    // there or neither is.
    if (!token.isEmpty()
        && !db_.exec(QStringLiteral("INSERT INTO Result_Sent (Token, ID) VALUES (?, ?)"), {token, id}))
        return fail();
    if (!db_.exec(QStringLiteral("COMMIT"))) {
        // Only a server commit with a token and a lost connection is treated as uncertain. Its
        // trail row is kept pending in uncertain_ under the token rather than abandoned, and the
        // next appendRow with that token confirms or abandons it.
        if (!token.isEmpty() && db_.isServer() && db_.serverUnreachable()) {
            // The connection went while the server committed: the row may be there. The trail
            // row stays pending until the next try with this token learns which.
            db_.rollback();
            db_.wrote(false);
            if (trailRow > 0)
                uncertain_.insert(token, trailRow);
            return std::nullopt;
        }
        return fail();
    }
    // After the commit the trail row is confirmed and the mark is moved up. A mark that cannot be
    // written is only logged, and the result stays stored.
    db_.checkpoint();
    if (trailRow > 0)
        trail_->confirm(trailRow);
    // The number is given: the mark follows (a mark left behind by a full disk is made good by
    // the restore tool, which also reads the highest number of the file it replaces).
    mark.given = id;
    if (QString why; !writeResultIdMark(idMark_, mark, &why))
        qCInfo(lcStation).noquote() << "result number mark not written:" << why;
    result.id = id;
    // The date is passed through its stored text, so the caller holds the time as it will read
    // back from the table.
    result.datumMereni = databaseDate(databaseDateText(when));
    return id;
}

// The conditions are joined with AND; the kit names are joined with OR among themselves, each
// matching as a contained text. The date range runs from the start of the `from` day up to `to`
// itself. For example, `from` 12.03 at 10:15 still includes 12.03 at 08:00. The row key breaks
// ties between equal IDs or dates, so the order is repeatable.
bool ResultStore::select(const ResultFilter &filter, QVector<ResultRecord> *rows)
{
    rows->clear();
    QString sql = selectAll();
    QVariantList values;
    QStringList conditions;
    if (filter.dateRange) {
        conditions << QStringLiteral("Datum_Mereni >= ?") << QStringLiteral("Datum_Mereni <= ?");
        values << databaseDateText(QDateTime(filter.from.date(), QTime(0, 0, 0)))
               << databaseDateText(filter.to);
    }
    if (!filter.kitNames.isEmpty()) {
        QStringList names;
        for (const QString &n : filter.kitNames) {
            names << QStringLiteral("Nazev_Kitu ") + dialect::likeOperator(db_.engine())
                         + QStringLiteral(" ? ESCAPE '\\'");
            values << likeContains(n);
        }
        conditions << u'(' + names.join(QStringLiteral(" OR ")) + u')';
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    const QString key = dialect::rowKey(db_.engine());
    sql += filter.order == ResultFilter::Order::ById ? QStringLiteral(" ORDER BY ID, ") + key
                                                     : QStringLiteral(" ORDER BY Datum_Mereni, ") + key;
    QSqlQuery q;
    if (!db_.prepareAndExec(q, sql, values))
        return false;
    while (q.next())
        rows->append(readResultRow(q, 0));
    return true;
}

std::optional<ResultRecord> ResultStore::read(int id)
{
    QSqlQuery q;
    // Several rows may carry one ID; the one with the lowest row key is returned, which is the
    // same row removeRow deletes first.
    if (!db_.prepareAndExec(q, selectAll() + QStringLiteral(" WHERE ID = ? ORDER BY ")
                                   + dialect::rowKey(db_.engine()) + QStringLiteral(" LIMIT 1"),
                            {id})
        || !q.next())
        return std::nullopt;
    return readResultRow(q, 0);
}

// Without a trail the row is deleted directly. Otherwise the old row is imaged before the delete,
// and the result is true only when runTrailed reports Done; a refusal leaves its text in
// trailError_.
bool ResultStore::remove(int id, const QString &reason)
{
    trailError_.clear();
    if (!trail_)
        return removeRow(id);
    TrailEntry entry;
    entry.event = TrailEvent::ResultDeleted;
    entry.recordId = QString::number(id);
    if (const std::optional<ResultRecord> old = read(id))
        entry.oldValues = resultJson(*old);
    entry.reason = reason;
    QString why;
    const TrailedOutcome outcome = runTrailed(trail_, entry, [&] { return removeRow(id); }, &why);
    if (outcome == TrailedOutcome::Refused)
        trailError_ = why;
    return outcome == TrailedOutcome::Done;
}

// Deletes only the first row, by row key, that carries this ID, so rows sharing a number go one at
// a time. Returns false when no row had the number, even though the transaction commits.
bool ResultStore::removeRow(int id)
{
    if (!db_.readyToWrite())
        return false;
    auto fail = [this] {
        db_.rollback();
        db_.wrote(false);
        return false;
    };
    if (!db_.beginWrite(QStringLiteral("Result")))
        return fail();
    QSqlQuery q;
    const QString key = dialect::rowKey(db_.engine());
    if (!db_.prepareAndExec(
            q, QStringLiteral("DELETE FROM Result WHERE %1 = (SELECT %1 FROM Result "
                              "WHERE ID = ? ORDER BY %1 LIMIT 1)").arg(key),
            {id}))
        return fail();
    const bool removed = q.numRowsAffected() > 0;
    q = QSqlQuery();
    // The counts, the verdict and the origin go with the last row of their number.
    if (removed && (!db_.ensureTable(QStringLiteral("Result_Data"), dialect::createResultData(db_.engine())) ||
                    !db_.exec(QStringLiteral("DELETE FROM Result_Data WHERE ID = ? AND NOT EXISTS "
                                             "(SELECT 1 FROM Result WHERE ID = ?)"),
                              {id, id})
                    || !db_.ensureTable(QStringLiteral("Result_Verdict"),
                                        dialect::createResultVerdict(db_.engine()))
                    || !db_.exec(QStringLiteral("DELETE FROM Result_Verdict WHERE ID = ? AND NOT "
                                                "EXISTS (SELECT 1 FROM Result WHERE ID = ?)"),
                                 {id, id})
                    || !db_.ensureTable(QStringLiteral("Result_Origin"),
                                        dialect::createResultOrigin(db_.engine()))
                    || !db_.exec(QStringLiteral("DELETE FROM Result_Origin WHERE ID = ? AND NOT "
                                                "EXISTS (SELECT 1 FROM Result WHERE ID = ?)"),
                                 {id, id})))
        return fail();
    if (!db_.exec(QStringLiteral("COMMIT")))
        return fail();
    db_.wrote(true);
    db_.checkpoint();
    // The newest result deleted frees its number, as it always did, though never one that a
    // restore stepped back over.
    if (removed && !idMark_.isEmpty()) {
        ResultIdMark mark = readResultIdMark(idMark_);
        const int highest = highestId();
        if (highest >= 0 && mark.given > highest) {
            mark.given = std::max(highest, mark.floor);
            writeResultIdMark(idMark_, mark);
        }
    }
    return removed;
}

std::optional<StoredRawData> ResultStore::readRaw(int id, bool withSpectra)
{
    QSqlQuery q;
    // Checking for the table first makes a database without Result_Data give nothing rather than a
    // query error.
    if (!db_.prepareAndExec(q, dialect::tableExists(db_.engine()), {QStringLiteral("Result_Data")})
        || !q.next())
        return std::nullopt;
    q = QSqlQuery();
    if (!db_.prepareAndExec(q, withSpectra
                                   ? QStringLiteral("SELECT Udaje, Spektra FROM Result_Data WHERE ID = ?")
                                   : QStringLiteral("SELECT Udaje, NULL FROM Result_Data WHERE ID = ?"),
                            {id})
        || !q.next())
        return std::nullopt;
    return parseRawData(q.value(0).toString().toUtf8(), q.value(1).toByteArray());
}

QString ResultStore::countsHashOf(int id)
{
    QSqlQuery q;
    if (!db_.prepareAndExec(q, dialect::tableExists(db_.engine()), {QStringLiteral("Result_Data")})
        || !q.next())
        return {};
    q = QSqlQuery();
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT Udaje, Spektra FROM Result_Data WHERE ID = ?"), {id})
        || !q.next())
        return {};
    // The hash is taken over both columns exactly as stored. With no table or row it is empty,
    // which resultContentHash treats as no counts.
    return countsHash(q.value(0).toString().toUtf8(), q.value(1).toByteArray());
}

std::optional<ReleasedVerdict> ResultStore::readVerdict(int id)
{
    QSqlQuery q;
    if (!db_.prepareAndExec(q, dialect::tableExists(db_.engine()), {QStringLiteral("Result_Verdict")})
        || !q.next())
        return std::nullopt;
    q = QSqlQuery();
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT %1 FROM Result_Verdict WHERE ID = ?")
                                   .arg(QLatin1String(kVerdictColumns)),
                            {id})
        || !q.next())
        return std::nullopt;
    return verdictFromQuery(q, 0);
}

std::optional<RecordOrigin> ResultStore::readOrigin(int id)
{
    ResultRecord r;
    r.id = id;
    // A single record through originsFor gives one element, empty when nothing is stored for the
    // number.
    return originsFor({r}).front();
}

QVector<std::optional<RecordOrigin>> ResultStore::originsFor(const QVector<ResultRecord> &results)
{
    // The output is aligned with the input, one entry per result, and is empty where no origin is
    // stored.
    QVector<std::optional<RecordOrigin>> out(results.size());
    QSqlQuery q;
    if (results.isEmpty()
        || !db_.prepareAndExec(q, dialect::tableExists(db_.engine()), {QStringLiteral("Result_Origin")})
        || !q.next())
        return out;
    QHash<int, RecordOrigin> stored;
    // A chunk at a time, by ID (the table's key).
    constexpr qsizetype kAtOnce = 500;
    for (qsizetype first = 0; first < results.size(); first += kAtOnce) {
        QVariantList ids;
        for (qsizetype i = first; i < std::min(results.size(), first + kAtOnce); ++i)
            ids << results[i].id;
        const QStringList marks(ids.size(), QStringLiteral("?"));
        q = QSqlQuery();
        // A chunk whose query fails ends the loop, so the results of that chunk and all later
        // chunks get no origin.
        if (!db_.prepareAndExec(q, QStringLiteral("SELECT ID, Stanice, MCA FROM Result_Origin WHERE ID IN (%1)")
                                       .arg(marks.join(u',')),
                                ids))
            break;
        while (q.next())
            stored.insert(q.value(0).toInt(), RecordOrigin{q.value(1).toString(), q.value(2).toString()});
    }
    for (qsizetype i = 0; i < results.size(); ++i)
        if (const auto it = stored.constFind(results[i].id); it != stored.constEnd())
            out[i] = *it;
    return out;
}

ReleasedVerdict ResultStore::verdictFor(const ResultRecord &result)
{
    // verdictsFor always returns one verdict per input, so front() is that result's verdict.
    return verdictsFor({result}).front();
}

QVector<ReleasedVerdict> ResultStore::verdictsFor(const QVector<ResultRecord> &results)
{
    QHash<int, ReleasedVerdict> stored;
    QSqlQuery q;
    if (!results.isEmpty()
        && db_.prepareAndExec(q, dialect::tableExists(db_.engine()), {QStringLiteral("Result_Verdict")})
        && q.next()) {
        // A chunk at a time, by ID (the table's key).
        constexpr qsizetype kAtOnce = 500;
        for (qsizetype first = 0; first < results.size(); first += kAtOnce) {
            QVariantList ids;
            for (qsizetype i = first; i < std::min(results.size(), first + kAtOnce); ++i)
                ids << results[i].id;
            QStringList marks(ids.size(), QStringLiteral("?"));
            q = QSqlQuery();
            if (!db_.prepareAndExec(q, QStringLiteral("SELECT ID, %1 FROM Result_Verdict WHERE ID IN (%2)")
                                           .arg(QLatin1String(kVerdictColumns), marks.join(u',')),
                                    ids))
                break;
            while (q.next())
                stored.insert(q.value(0).toInt(), verdictFromQuery(q, 1));
        }
    }
    QVector<ReleasedVerdict> out;
    out.reserve(results.size());
    for (const ResultRecord &r : results) {
        const auto it = stored.constFind(r.id);
        if (it != stored.constEnd()) {
            out.append(*it);
            continue;
        }
        // Stored before verdicts were kept: judged once by the result window's rule, from the
        // row and the counts kept with it.
        const std::optional<StoredRawData> raw = r.id > 0 ? readRaw(r.id, false) : std::nullopt;
        out.append(judgeStoredResult(r, raw ? &raw->raw : nullptr));
    }
    return out;
}

QString ResultStore::contentHashOf(const ResultRecord &result)
{
    // The same three parts that sign binds a signature to: the row, the hash of the stored counts
    // and the stored verdict, with an empty object when there is none.
    const std::optional<ReleasedVerdict> verdict = readVerdict(result.id);
    return resultContentHash(result, countsHashOf(result.id),
                             verdict ? verdictJson(*verdict) : QJsonObject());
}

QVector<ResultReview> ResultStore::reviewsFor(const QVector<ResultRecord> &results)
{
    // A result with no readable signature stays Measured with no signature.
    QVector<ResultReview> out(results.size());
    QSqlQuery q;
    if (results.isEmpty()
        || !db_.prepareAndExec(q, dialect::tableExists(db_.engine()), {QStringLiteral("Result_Signature")})
        || !q.next())
        return out;
    // The last signature of each result, by its number and time of measurement (a number freed
    // by a deletion and given again is another result).
    const auto key = [](int id, const QString &measured) {
        // The number together with the stored measurement text tells apart two results given the
        // same number. An example key is "57|" followed by the stored date text.
        return QString::number(id) + u'|' + measured;
    };
    QHash<QString, ResultSignature> last;
    constexpr qsizetype kAtOnce = 500;
    for (qsizetype first = 0; first < results.size(); first += kAtOnce) {
        QVariantList ids;
        for (qsizetype i = first; i < std::min(results.size(), first + kAtOnce); ++i)
            ids << results[i].id;
        QStringList marks(ids.size(), QStringLiteral("?"));
        q = QSqlQuery();
        // Ordering by Poradi makes each later signature replace an earlier one in `last`, so the
        // last one given is kept.
        if (!db_.prepareAndExec(q, QStringLiteral("SELECT ID, Datum_Mereni, Podepsal, Cas, Vyznam, "
                                                  "Duvod, Otisk FROM Result_Signature WHERE ID IN "
                                                  "(%1) ORDER BY Poradi")
                                       .arg(marks.join(u',')),
                                ids))
            break;
        while (q.next()) {
            ResultSignature s;
            s.resultId = q.value(0).toInt();
            s.measured = q.value(1).toString();
            s.signer = q.value(2).toString();
            s.signedAt = QDateTime::fromString(q.value(3).toString(), Qt::ISODate);
            const std::optional<SignatureMeaning> meaning = signatureMeaningFromKey(q.value(4).toString());
            // An earlier signature with the same key, if any, stays in `last`.
            if (!meaning)
                continue;  // no meaning, no signature
            s.meaning = *meaning;
            s.reason = q.value(5).toString();
            s.contentHash = q.value(6).toString();
            last.insert(key(s.resultId, s.measured), s);
        }
    }
    q = QSqlQuery();
    for (qsizetype i = 0; i < results.size(); ++i) {
        const ResultRecord &r = results[i];
        const auto it = last.constFind(key(r.id, databaseDateText(r.datumMereni)));
        if (it == last.constEnd())
            continue;
        ResultReview &review = out[i];
        review.signature = *it;
        // The content hash is computed again for each signed result. Any difference from the hash
        // signed marks the signature void, whatever it meant.
        if (it->contentHash != contentHashOf(r))
            review.state = ReviewState::Void;
        else
            review.state = it->meaning == SignatureMeaning::Approved ? ReviewState::Approved
                                                                     : ReviewState::Rejected;
    }
    return out;
}

// Stores a second person's approval or rejection of the result as it was shown. It is refused when
// the signer's name is that of the measuring user, or when, under the write lock, the row is gone,
// its date differs, its content hash is not `shownHash`, or it is already approved or rejected. A
// void or unsigned result can be signed.
bool ResultStore::sign(const ResultRecord &shown, const QString &shownHash, ResultSignature &signature)
{
    trailError_.clear();
    if (shown.uzivatelM == signature.signer) {
        trailError_ = QStringLiteral("Výsledek nemůže schválit ani zamítnout uživatel, který jej změřil.");
        return false;
    }
    if (!db_.readyToWrite())
        return false;
    qint64 trailRow = 0;
    auto fail = [this, &trailRow](const QString &why = {}) {
        db_.rollback();
        if (why.isEmpty())
            db_.wrote(false);  // the engine refused: a fresh connection for the next write
        if (trailRow > 0)
            trail_->abandon(trailRow);
        if (!why.isEmpty())
            trailError_ = why;
        return false;
    };
    if (!db_.ensureTable(QStringLiteral("Result_Signature"), dialect::createResultSignature(db_.engine())))
        return fail();
    // The writers of results wait here: the row signed is the row held.
    if (!db_.beginWrite(QStringLiteral("Result")))
        return fail();
    // Read after beginWrite, so no other writer changes the row between this check and the insert.
    const std::optional<ResultRecord> now = read(shown.id);
    if (!now || now->datumMereni != shown.datumMereni)
        return fail(QStringLiteral("Výsledek č. %1 již v databázi není; podpis nebyl uložen.").arg(shown.id));
    if (contentHashOf(*now) != shownHash)
        return fail(QStringLiteral("Výsledek č. %1 byl mezitím změněn; podpis nebyl uložen.\n"
                                   "Otevřete jej znovu.").arg(shown.id));
    const ResultReview before = reviewFor(*now);
    if (before.state == ReviewState::Approved || before.state == ReviewState::Rejected)
        return fail(QStringLiteral("Výsledek č. %1 mezitím podepsal(a) %2; podpis nebyl uložen.")
                        .arg(shown.id)
                        .arg(before.signature->signer));
    QSqlQuery q;
    // Signature numbers are taken under the same lock: an empty table gives 1, and a highest of 41
    // gives 42.
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT MAX(Poradi) FROM Result_Signature")) || !q.next())
        return fail();
    const qint64 number = q.value(0).isNull() ? 1 : q.value(0).toLongLong() + 1;
    q = QSqlQuery();
    signature.resultId = shown.id;
    signature.measured = databaseDateText(now->datumMereni);
    signature.contentHash = shownHash;
    const QDateTime local = QDateTime::currentDateTime();
    // The offset in force at signing is fixed in the time, so the ISO text stored in Cas carries
    // it, for example "+01:00".
    signature.signedAt = local.toOffsetFromUtc(local.offsetFromUtc());
    // An approval keeps no reason, so Duvod is empty for every approval.
    if (signature.meaning == SignatureMeaning::Approved)
        signature.reason.clear();
    if (trail_) {
        TrailEntry entry;
        entry.event = TrailEvent::ResultSigned;
        entry.recordId = QString::number(shown.id);
        entry.newValues = signatureJson(signature);
        entry.reason = signature.reason;
        entry.operatorName = signature.signer;
        trailRow = trail_->begin(entry);
        if (trailRow <= 0)
            return fail(trailRefusedText(trail_->errorText()));
    }
    if (!db_.exec(QStringLiteral("INSERT INTO Result_Signature (Poradi, ID, Datum_Mereni, Podepsal, "
                                 "Cas, Vyznam, Duvod, Otisk) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                  {number, shown.id, signature.measured, signature.signer,
                   signature.signedAt.toString(Qt::ISODate), signatureMeaningKey(signature.meaning),
                   // never NULL: an empty text where no reason is given
                   signature.reason.isNull() ? QStringLiteral("") : signature.reason,
                   signature.contentHash}))
        return fail();
    if (!db_.exec(QStringLiteral("COMMIT")))
        return fail();
    db_.wrote(true);
    db_.checkpoint();
    if (trailRow > 0)
        trail_->confirm(trailRow);
    return true;
}

// Gives -1 when the query fails and 0 for an empty table, so callers can tell the two apart.
int ResultStore::highestId()
{
    QSqlQuery q;
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT MAX(ID) FROM Result")) || !q.next())
        return -1;
    return q.value(0).isNull() ? 0 : q.value(0).toInt();
}

bool ResultStore::readable()
{
    QSqlQuery q;
    // Succeeds for an empty table as well; only a failing select makes the table count as
    // unreadable.
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT %1 FROM Result LIMIT 1")
                                   .arg(dialect::rowKey(db_.engine()))))
        return false;
    q.next();
    return true;
}

int ResultStore::count()
{
    QSqlQuery q;
    // Gives -1 when the count cannot be read.
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT count(*) FROM Result")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

}  // namespace tessaly
