/*
 * Reads and changes the Kit table. refresh caches every row in rows_, ordered by ID and then by
 * row key, and find reads one kit. The raw writers (insertRow, updateRow, removeRow, exchangeRows)
 * each check readyToWrite, report through wrote and checkpoint after success. Because IDs may
 * repeat where the row key is SQLite's rowid, update, remove and exchange act on the first row
 * with a given ID, the same row the list shows first. The public insert, update, remove and
 * exchange build a trail entry and hand the raw change to runTrailed. Old values are read for that
 * entry only when trail_ is set.
 */
#include "kitcatalogue.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include "store/audittrail.h"

namespace tessaly {

namespace {

const char *const kSelectColumns =
    "SELECT ID, Nazev_Kitu, Metoda, Nuklid, Cistota, Necistota, Par_1, Par_2 FROM Kit";

KitRecord readKit(const QSqlQuery &q)
{
    KitRecord k;
    k.id = q.value(0).toInt();
    k.nazevKitu = q.value(1).toString();
    k.metoda = q.value(2).toInt();
    // Clamping keeps a stored value outside a byte from wrapping. For example, 300 becomes 255,
    // not 44.
    k.nuklid = std::uint8_t(std::clamp(q.value(3).toInt(), 0, 255));
    k.cistota = q.value(4).toFloat();
    k.necistota = q.value(5).toFloat();
    k.par1 = q.value(6).toFloat();
    k.par2 = q.value(7).toFloat();
    return k;
}

QVariantList kitValues(const KitRecord &k)
{
    // The order matches the column lists of the INSERT and of updateRow's SET clause, and the
    // placeholders bind by that position.
    return {k.id,
            k.nazevKitu,
            k.metoda,
            int(k.nuklid),
            double(k.cistota),
            double(k.necistota),
            double(k.par1),
            double(k.par2)};
}

// The row key of the first row (in the order the kit list reads them) with this ID.
QString firstRowWithId(Engine e)
{
    // %1 appears twice, so both the selected column and the ordering use the row key. Choosing the
    // lowest key agrees with refresh's order within one ID.
    return QStringLiteral("(SELECT %1 FROM Kit WHERE ID = ? ORDER BY %1 LIMIT 1)")
        .arg(dialect::rowKey(e));
}

}  // namespace

bool KitCatalogue::open(const QString &path)
{
    rows_.clear();
    return db_.open(path, false);
}

void KitCatalogue::close()
{
    db_.close();
    rows_.clear();
}

bool KitCatalogue::refresh()
{
    rows_.clear();
    QSqlQuery q;
    // Sorting by row key after ID keeps kits with a repeated ID in a fixed order. That order
    // matches firstRowWithId, so the row shown first is the one changed.
    if (!db_.prepareAndExec(q, QString::fromLatin1(kSelectColumns) + QStringLiteral(" ORDER BY ID, ")
                                   + dialect::rowKey(db_.engine())))
        return false;
    while (q.next())
        rows_.append(readKit(q));
    return true;
}

std::optional<KitRecord> KitCatalogue::find(int id)
{
    QSqlQuery q;
    if (!db_.prepareAndExec(q, QString::fromLatin1(kSelectColumns) + QStringLiteral(" WHERE ID = ? ORDER BY ")
                                   + dialect::rowKey(db_.engine()) + QStringLiteral(" LIMIT 1"),
                            {id}))
        return std::nullopt;
    if (!q.next())
        return std::nullopt;
    return readKit(q);
}

int KitCatalogue::nextId()
{
    QSqlQuery q;
    // MAX(ID) is NULL on an empty table, which gives 1; a highest ID of 7 gives 8.
    if (db_.prepareAndExec(q, QStringLiteral("SELECT MAX(ID) FROM Kit")) && q.next())
        return q.value(0).isNull() ? 1 : q.value(0).toInt() + 1;
    // Not readable: continue from the rows last read.
    return rows_.isEmpty() ? 1 : rows_.last().id + 1;
}

bool KitCatalogue::insertRow(const KitRecord &kit)
{
    if (!db_.readyToWrite())
        return false;
    if (!db_.wrote(db_.exec(QStringLiteral("INSERT INTO Kit (ID, Nazev_Kitu, Metoda, Nuklid, "
                                           "Cistota, Necistota, Par_1, Par_2) VALUES (?, ?, "
                                           "?, ?, ?, ?, ?, ?)"),
                            kitValues(kit))))
        return false;
    db_.checkpoint();
    return true;
}

bool KitCatalogue::updateRow(int id, const KitRecord &kit)
{
    if (!db_.readyToWrite())
        return false;
    QVariantList values = kitValues(kit);
    // The old id is appended last and binds the subquery's placeholder. kit.id fills the SET
    // clause and may differ from it, so an update can renumber a kit.
    values << id;
    QSqlQuery q;
    if (!db_.wrote(db_.prepareAndExec(
            q,
            QStringLiteral("UPDATE Kit SET ID = ?, Nazev_Kitu = ?, Metoda = ?, Nuklid = ?, "
                           "Cistota = ?, Necistota = ?, Par_1 = ?, Par_2 = ? WHERE ")
                + dialect::rowKey(db_.engine()) + QStringLiteral(" = ") + firstRowWithId(db_.engine()),
            values)))
        return false;
    // The statement succeeded but matched no row, so the missing number is recorded as the engine
    // error and the call fails.
    if (q.numRowsAffected() < 1) {
        db_.setEngineError(QStringLiteral("kit č. %1 v databázi není").arg(id));
        return false;
    }
    q = QSqlQuery();
    db_.checkpoint();
    return true;
}

bool KitCatalogue::removeRow(int id)
{
    if (!db_.readyToWrite())
        return false;
    QSqlQuery q;
    if (!db_.wrote(db_.prepareAndExec(
            q, QStringLiteral("DELETE FROM Kit WHERE ") + dialect::rowKey(db_.engine())
                   + QStringLiteral(" = ") + firstRowWithId(db_.engine()),
            {id})))
        return false;
    // When no row carried the ID, false is returned, though the checkpoint still runs.
    const bool removed = q.numRowsAffected() > 0;
    q = QSqlQuery();
    db_.checkpoint();
    return removed;
}

bool KitCatalogue::exchangeRows(int firstId, int secondId)
{
    // The same ID twice, or an ID of 0, means there is nothing to exchange, and this counts as
    // success.
    if (firstId == secondId || firstId == 0 || secondId == 0)
        return true;
    bool failed = false;
    const QString key = dialect::rowKey(db_.engine());
    // -1 stands both for a failed query and for a missing row; `failed` tells the two apart.
    auto rowidOf = [&](int id) -> qint64 {
        QSqlQuery q;
        if (!db_.prepareAndExec(q, QStringLiteral("SELECT %1 FROM Kit WHERE ID = ? ORDER BY %1 LIMIT 1").arg(key),
                                {id})) {
            failed = true;
            return -1;
        }
        return q.next() ? q.value(0).toLongLong() : -1;
    };
    // The two rows are taken by their row numbers, so no number is ever parked in the file and
    // a kit that happens to carry a parking number is not disturbed.
    const qint64 first = rowidOf(firstId);
    const qint64 second = rowidOf(secondId);
    if (failed)
        return false;
    // If either kit is missing, nothing is changed and no error is reported.
    if (first < 0 || second < 0)
        return true;
    // The row keys are looked up before the write transaction begins.
    if (!db_.readyToWrite() || !db_.wrote(db_.beginWrite(QStringLiteral("Kit"))))
        return false;
    // Both numbers change in one statement: where the engine keeps each number unique, the
    // rows are never seen with the same number.
    const bool ok = db_.exec(QStringLiteral("UPDATE Kit SET ID = CASE WHEN %1 = ? THEN CAST(? AS INTEGER) ELSE CAST(? AS INTEGER) END "
                                            "WHERE %1 IN (?, ?)").arg(key),
                             {first, secondId, firstId, first, second});
    if (!ok) {
        // Rolling back ends the open transaction, and wrote(false) reports the failure.
        db_.rollback();
        return db_.wrote(false);
    }
    if (!db_.exec(QStringLiteral("COMMIT"))) {
        // A refused commit (full disk) must not leave the exchange open for a later statement.
        db_.rollback();
        return db_.wrote(false);
    }
    db_.checkpoint();
    return true;
}

// --- Changes with their trail rows ---------------------------------------------------------

bool KitCatalogue::trailed(const TrailEntry &entry, const std::function<bool()> &change)
{
    // trailError_ is filled only when runTrailed refuses; any other outcome that is not Done
    // leaves it empty.
    trailError_.clear();
    QString why;
    const TrailedOutcome outcome = runTrailed(trail_, entry, change, &why);
    if (outcome == TrailedOutcome::Refused)
        trailError_ = why;
    return outcome == TrailedOutcome::Done;
}

bool KitCatalogue::insert(const KitRecord &kit)
{
    TrailEntry entry;
    entry.event = TrailEvent::KitCreated;
    entry.recordId = QString::number(kit.id);
    entry.newValues = kitJson(kit);
    return trailed(entry, [&] { return insertRow(kit); });
}

bool KitCatalogue::update(int id, const KitRecord &kit, const QString &reason)
{
    TrailEntry entry;
    entry.event = TrailEvent::KitChanged;
    entry.recordId = QString::number(id);
    // Without a trail the lookup is skipped. A kit that is not found leaves oldValues empty, and
    // the change still runs.
    if (trail_) {
        if (const std::optional<KitRecord> old = find(id))
            entry.oldValues = kitJson(*old);
    }
    entry.newValues = kitJson(kit);
    entry.reason = reason;
    return trailed(entry, [&] { return updateRow(id, kit); });
}

bool KitCatalogue::remove(int id, const QString &reason)
{
    TrailEntry entry;
    entry.event = TrailEvent::KitDeleted;
    entry.recordId = QString::number(id);
    if (trail_) {
        if (const std::optional<KitRecord> old = find(id))
            entry.oldValues = kitJson(*old);
    }
    entry.reason = reason;
    return trailed(entry, [&] { return removeRow(id); });
}

bool KitCatalogue::exchange(int firstId, int secondId)
{
    // This repeats exchangeRows' early return so that no trail row is written for an exchange that
    // changes nothing.
    if (firstId == secondId || firstId == 0 || secondId == 0)
        return true;
    TrailEntry entry;
    entry.event = TrailEvent::KitExchanged;
    entry.recordId = QStringLiteral("%1,%2").arg(firstId).arg(secondId);
    if (trail_) {
        const std::optional<KitRecord> a = find(firstId);
        const std::optional<KitRecord> b = find(secondId);
        // This check runs only with a trail. Without one, exchangeRows handles missing kits
        // itself.
        if (!a || !b)
            return true;  // nothing to exchange, nothing to trace
        // The entry records only the names, keyed by the two numbers, before and after the
        // exchange.
        entry.oldValues = QJsonObject{{QString::number(firstId), a->nazevKitu},
                                      {QString::number(secondId), b->nazevKitu}};
        entry.newValues = QJsonObject{{QString::number(firstId), b->nazevKitu},
                                      {QString::number(secondId), a->nazevKitu}};
    }
    return trailed(entry, [&] { return exchangeRows(firstId, secondId); });
}

}  // namespace tessaly
