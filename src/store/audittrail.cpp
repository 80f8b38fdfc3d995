#include "audittrail.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QSqlQuery>
#include <QVariant>

#include "core/storagefault.h"
#include "store/serverconfig.h"

namespace tessaly {

namespace {

// An empty text is stored as one, never as NULL.
QString notNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

const QString kFirstPrevHash = QString(64, QLatin1Char('0'));

QString jsonText(const QJsonObject &o)
{
    return o.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString nowText()
{
    return QDateTime::currentDateTime().toOffsetFromUtc(
                                           QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODate);
}

TrailRow readRow(const QSqlQuery &q)
{
    TrailRow r;
    r.id = q.value(0).toLongLong();
    r.time = q.value(1).toString();
    r.operatorName = q.value(2).toString();
    r.event = q.value(3).toString();
    r.recordId = q.value(4).toString();
    r.oldValues = q.value(5).toString();
    r.newValues = q.value(6).toString();
    r.reason = q.value(7).toString();
    r.state = q.value(8).toString();
    r.refersTo = q.value(9).toLongLong();
    r.prevHash = q.value(10).toString();
    r.hash = q.value(11).toString();
    return r;
}

const char *const kSelectColumns =
    "SELECT id, time, operator, event, record_id, old_values, new_values, reason, state, "
    "refers_to, prev_hash, hash FROM Trail";

}  // namespace

QString trailOutcomeText(TrailOutcome outcome)
{
    switch (outcome) {
    case TrailOutcome::Final: return QString();
    case TrailOutcome::Confirmed: return QStringLiteral("potvrzeno");
    case TrailOutcome::NotConfirmed: return QStringLiteral("nepotvrzeno");
    case TrailOutcome::NotDone: return QStringLiteral("neprovedeno");
    }
    return QString();
}

QString trailCheckText(const TrailCheck &check)
{
    if (!check.readable)
        return QStringLiteral("Auditní záznam nelze přečíst: %1").arg(check.why);
    if (check.intact)
        return QStringLiteral("Auditní záznam je neporušený (řádků: %1).").arg(check.rows);
    return QStringLiteral("Auditní záznam je porušen: první porušený řádek je %1 (%2).")
        .arg(check.firstBroken)
        .arg(check.why);
}

QString trailRowHash(const TrailRow &row)
{
    // Each field with its length in front: no two different rows give the same text.
    QByteArray text;
    auto add = [&text](const QString &field) {
        const QByteArray utf8 = field.toUtf8();
        text += QByteArray::number(utf8.size()) + ':' + utf8 + ';';
    };
    add(QString::number(row.id));
    add(row.time);
    add(row.operatorName);
    add(row.event);
    add(row.recordId);
    add(row.oldValues);
    add(row.newValues);
    add(row.reason);
    add(row.state);
    add(QString::number(row.refersTo));
    add(row.prevHash);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

bool AuditTrail::open(const QString &path, bool create)
{
    openError_.clear();
    if (!create)
        return db_.open(path, false);
    if (!db_.open(path, true)) {
        // A folder that refuses the new file says why (a read-only disk, no permission).
        openError_ = db_.errorText();
        if (const StorageFault fault = isServerLocation(path) ? StorageFault::None : probeStorage(path);
            fault != StorageFault::None
            && !openError_.contains(storageFaultText(fault)))
            openError_ += u'\n' + storageFaultText(fault);
        return false;
    }
    if (!makeTable()) {
        openError_ = db_.errorText();
        // A server not reached now is tried again at the next change.
        if (!db_.isServer())
            db_.close();
        return false;
    }
    return true;
}

bool AuditTrail::makeTable()
{
    // Two stations starting at the same moment may both make the table on a server: the one
    // that loses that race finds it made at its second try.
    const Engine e = db_.engine();
    for (int attempt = 0; attempt < 2 && !tableMade_; ++attempt) {
        bool ok = true;
        for (const QString &sql : dialect::schemaChangeBegin(e))
            ok = ok && db_.exec(sql);
        ok = ok && db_.exec(dialect::createTrail(e));
        QSqlQuery q;
        const bool guarded = ok && db_.prepareAndExec(q, dialect::trailGuarded(e)) && q.next();
        q = QSqlQuery();
        if (!guarded)
            for (const QString &guard : dialect::trailGuards(e))
                ok = ok && db_.exec(guard);
        for (const QString &sql : dialect::schemaChangeEnd(e))
            db_.exec(sql);
        tableMade_ = ok;
    }
    return tableMade_;
}

void AuditTrail::close()
{
    db_.close();
}

qint64 AuditTrail::append(TrailRow row)
{
    // Another program (or another station on the same server) writing the trail at this moment
    // is waited for a little, the window alive meanwhile: a store is not refused, nor its
    // confirmation left out, for a moment's lock.
    qint64 id = 0;
    retryWhileInUse([&] { return (id = appendOnce(row)) > 0; }, [this] { return db_.inUse(); },
                    kTrailPatienceMs, 20);
    return id;
}

qint64 AuditTrail::appendOnce(TrailRow row)
{
    if (!db_.isOpen() && !(db_.isServer() && db_.heldAtOpen())) {
        if (db_.errorText().isEmpty())
            db_.setEngineError(QStringLiteral("auditní záznam není otevřen"));
        return 0;
    }
    if (!db_.readyToWrite())
        return 0;
    // A server that was not there when the trail was opened: its table is made now.
    if (db_.isServer() && !tableMade_ && !makeTable())
        return 0;
    auto fail = [this]() -> qint64 {
        db_.rollback();
        db_.wrote(false);
        return 0;
    };
    if (!db_.beginWrite(QStringLiteral("Trail")))
        return fail();
    {
        QSqlQuery q(db_.database());
        if (!db_.prepareAndExec(q, QStringLiteral("SELECT id, hash FROM Trail ORDER BY id DESC "
                                                  "LIMIT 1")))
            return fail();
        if (q.next()) {
            row.id = q.value(0).toLongLong() + 1;
            row.prevHash = q.value(1).toString();
        } else {
            row.id = 1;
            row.prevHash = kFirstPrevHash;
        }
    }
    row.time = nowText();
    if (row.operatorName.isEmpty())
        row.operatorName = ops_ ? ops_->operatorName : QStringLiteral("Neznamy");
    row.hash = trailRowHash(row);
    if (!db_.exec(QStringLiteral("INSERT INTO Trail (id, time, operator, event, record_id, "
                                 "old_values, new_values, reason, state, refers_to, prev_hash, "
                                 "hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {row.id, notNull(row.time), notNull(row.operatorName), notNull(row.event),
                   notNull(row.recordId), notNull(row.oldValues), notNull(row.newValues),
                   notNull(row.reason), notNull(row.state), row.refersTo, row.prevHash, row.hash}))
        return fail();
    if (!db_.exec(QStringLiteral("COMMIT")))
        return fail();
    db_.wrote(true);
    db_.checkpoint();
    return row.id;
}

static TrailRow rowOf(const TrailEntry &entry, const QString &state)
{
    TrailRow row;
    row.operatorName = entry.operatorName;
    row.event = trailEventCode(entry.event);
    row.recordId = entry.recordId;
    row.oldValues = jsonText(entry.oldValues);
    row.newValues = jsonText(entry.newValues);
    row.reason = entry.reason;
    row.state = state;
    return row;
}

qint64 AuditTrail::begin(const TrailEntry &entry)
{
    const qint64 id = append(rowOf(entry, QStringLiteral("pending")));
    if (id > 0 && afterBegin_)
        afterBegin_(id);
    return id;
}

qint64 AuditTrail::closeRow(qint64 rowId, const QString &state)
{
    TrailRow pending;
    {
        QSqlQuery q(db_.database());
        if (!db_.prepareAndExec(q, QLatin1String(kSelectColumns) + QStringLiteral(" WHERE id = ?"),
                                {rowId})
            || !q.next())
            return 0;
        pending = readRow(q);
    }
    TrailRow row;
    row.operatorName = pending.operatorName;
    row.event = pending.event;
    row.recordId = pending.recordId;
    row.state = state;
    row.refersTo = rowId;
    return append(row);
}

bool AuditTrail::confirm(qint64 row)
{
    return closeRow(row, QStringLiteral("confirmed")) > 0;
}

bool AuditTrail::abandon(qint64 row)
{
    return closeRow(row, QStringLiteral("not_done")) > 0;
}

bool AuditTrail::note(const TrailEntry &entry)
{
    return append(rowOf(entry, QStringLiteral("final"))) > 0;
}

bool AuditTrail::readAll(QVector<TrailRow> *rows)
{
    rows->clear();
    QSqlQuery q(db_.database());
    q.setForwardOnly(true);
    if (!db_.prepareAndExec(q, QLatin1String(kSelectColumns) + QStringLiteral(" ORDER BY id")))
        return false;
    while (q.next())
        rows->append(readRow(q));
    return true;
}

QVector<QPair<TrailRow, TrailOutcome>> AuditTrail::history(const QString &eventPrefix,
                                                           const QString &recordId)
{
    QVector<QPair<TrailRow, TrailOutcome>> out;
    QVector<TrailRow> rows;
    {
        QSqlQuery q(db_.database());
        q.setForwardOnly(true);
        if (!db_.prepareAndExec(q, QLatin1String(kSelectColumns)
                                       + QStringLiteral(" WHERE record_id = ? ORDER BY id"),
                                {recordId}))
            return out;
        while (q.next()) {
            TrailRow r = readRow(q);
            if (r.event.startsWith(eventPrefix))
                rows.append(std::move(r));
        }
    }
    for (const TrailRow &r : rows) {
        if (r.state == QLatin1String("confirmed") || r.state == QLatin1String("not_done"))
            continue;
        TrailOutcome outcome = TrailOutcome::Final;
        if (r.state == QLatin1String("pending")) {
            outcome = TrailOutcome::NotConfirmed;
            for (const TrailRow &c : rows)
                if (c.refersTo == r.id)
                    outcome = c.state == QLatin1String("confirmed") ? TrailOutcome::Confirmed
                                                                    : TrailOutcome::NotDone;
        }
        out.append({r, outcome});
    }
    return out;
}

TrailCheck AuditTrail::verify()
{
    TrailCheck check;
    QVector<TrailRow> rows;
    if (!db_.isOpen() || !readAll(&rows)) {
        check.why = db_.errorText();
        return check;
    }
    check.readable = true;
    check.rows = rows.size();
    QString prev = kFirstPrevHash;
    qint64 expectedId = 1;
    for (const TrailRow &r : rows) {
        QString why;
        if (r.id != expectedId)
            why = QStringLiteral("chybí řádek %1").arg(expectedId);
        else if (r.prevHash != prev)
            why = QStringLiteral("nenavazuje na předchozí řádek");
        else if (trailRowHash(r) != r.hash)
            why = QStringLiteral("obsah řádku byl změněn");
        if (!why.isEmpty()) {
            check.firstBroken = r.id != expectedId ? expectedId : r.id;
            check.why = why;
            return check;
        }
        prev = r.hash;
        ++expectedId;
    }
    check.intact = true;
    return check;
}

QString trailChainProblem(const QString &path)
{
    const TrailCheck check = verifyTrailCopy(path);
    return check.intact ? QString() : trailCheckText(check);
}

TrailCheck verifyTrailCopy(const QString &path)
{
    TrailCheck check;
    AuditTrail trail;
    if (!trail.openCopy(path)) {
        check.why = trail.errorText();
        return check;
    }
    return trail.verify();
}

TrailCheck verifyTrailFile(const QString &path)
{
    TrailCheck check;
    if (!databaseExists(path)) {
        check.why = QStringLiteral("soubor %1 neexistuje").arg(QFileInfo(path).fileName());
        return check;
    }
    AuditTrail trail;
    if (!trail.open(path, false)) {
        check.why = trail.errorText();
        return check;
    }
    return trail.verify();
}

QString trailEventTextOfCode(const QString &code)
{
    for (int e = int(TrailEvent::KitCreated); e <= int(TrailEvent::BackupRestored); ++e)
        if (trailEventCode(TrailEvent(e)) == code)
            return trailEventText(TrailEvent(e));
    return code;
}

QStringList resultTrailLines(const QString &path, const ResultRecord &result)
{
    QStringList lines;
    if (!databaseExists(path))
        return lines;
    AuditTrail trail;
    if (!trail.open(path, false))
        return lines;
    const auto rows = trail.history(QStringLiteral("result_"), QString::number(result.id));
    const QString stored = databaseDateText(result.datumMereni);
    qsizetype from = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TrailRow &r = rows[i].first;
        if (r.event == trailEventCode(TrailEvent::ResultStored)
            && QJsonDocument::fromJson(r.newValues.toUtf8())
                       .object()
                       .value(QStringLiteral("Datum_Mereni"))
                       .toString()
                   == stored)
            from = i;
    }
    if (from < 0)
        return lines;
    for (qsizetype i = from; i < rows.size(); ++i) {
        const TrailRow &r = rows[i].first;
        const QDateTime when = QDateTime::fromString(r.time, Qt::ISODate);
        QString line = QStringLiteral("%1  %2  %3")
                           .arg(when.isValid() ? when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                               : r.time,
                                trailEventTextOfCode(r.event), r.operatorName);
        const QString outcome = trailOutcomeText(rows[i].second);
        if (!outcome.isEmpty())
            line += QStringLiteral("  (%1)").arg(outcome);
        if (!r.reason.isEmpty())
            line += QStringLiteral("  důvod: ") + r.reason;
        line += QStringLiteral("  [řádek %1]").arg(r.id);
        lines << line;
    }
    return lines;
}

QJsonObject kitJson(const KitRecord &kit)
{
    return QJsonObject{
        {QStringLiteral("ID"), kit.id},
        {QStringLiteral("Nazev_Kitu"), kit.nazevKitu},
        {QStringLiteral("Metoda"), kit.metoda},
        {QStringLiteral("Nuklid"), int(kit.nuklid)},
        {QStringLiteral("Cistota"), double(kit.cistota)},
        {QStringLiteral("Necistota"), double(kit.necistota)},
        {QStringLiteral("Par_1"), double(kit.par1)},
        {QStringLiteral("Par_2"), double(kit.par2)},
    };
}

QJsonObject resultJson(const ResultRecord &r)
{
    QJsonObject o{
        {QStringLiteral("ID"), r.id},
        {QStringLiteral("Datum_Mereni"), databaseDateText(r.datumMereni)},
        {QStringLiteral("Uzivatel_M"), r.uzivatelM},
        {QStringLiteral("Nazev_Kitu"), r.nazevKitu},
        {QStringLiteral("Metoda"), r.metoda},
        {QStringLiteral("Nuklid"), r.nuklid},
        {QStringLiteral("Spod_1"), double(r.spod1)},
        {QStringLiteral("Spod_2"), double(r.spod2)},
        {QStringLiteral("Horn_1"), double(r.horn1)},
        {QStringLiteral("Horn_2"), double(r.horn2)},
        {QStringLiteral("Cistota"), double(r.cistota)},
        {QStringLiteral("Necistota"), double(r.necistota)},
        {QStringLiteral("Pozadi"), double(r.pozadi)},
    };
    auto opt = [&o](const char *name, const std::optional<float> &v) {
        if (v)
            o.insert(QLatin1String(name), double(*v));
    };
    opt("Par_1", r.par1);
    opt("Par_2", r.par2);
    opt("Spod_3", r.spod3);
    opt("Horn_3", r.horn3);
    return o;
}

}  // namespace tessaly
