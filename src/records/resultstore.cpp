/*
 * Reads and writes table Result through a DatabaseConnection. readResult takes the 17 columns by
 * position, so kSelect, the INSERT column list and readResult must keep the same order. append
 * picks the next ID and inserts within one immediate transaction. select builds its WHERE from the
 * filter with bound values. read and remove act on the earliest-stored row of an ID, ordered by
 * rowid, so duplicate IDs do not make them fail.
 */
#include "resultstore.h"

#include <QSqlQuery>

namespace tessaly {

namespace {

const char *const kSelect =
    "SELECT ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, Spod_1, Spod_2, Horn_1, "
    "Horn_2, Cistota, Necistota, Pozadi, Par_1, Par_2, Spod_3, Horn_3 FROM Result";

// A NULL column becomes nullopt, so an absent value stays distinct from a stored 0.
std::optional<float> optionalFloat(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toFloat();
}

QVariant orNull(const std::optional<float> &v)
{
    // nullopt is written as a NULL typed as double; present values are widened from float to
    // double.
    return v ? QVariant(double(*v)) : QVariant(QMetaType(QMetaType::Double));
}

ResultRecord readResult(const QSqlQuery &q)
{
    ResultRecord r;
    // The non-optional columns read a NULL as 0 through toInt and toFloat.
    r.id = q.value(0).toInt();
    r.datumMereni = databaseDate(q.value(1).toString());
    r.uzivatelM = q.value(2).toString();
    r.nazevKitu = q.value(3).toString();
    r.metoda = q.value(4).toInt();
    r.nuklid = q.value(5).toString();
    r.spod1 = q.value(6).toFloat();
    r.spod2 = q.value(7).toFloat();
    r.horn1 = q.value(8).toFloat();
    r.horn2 = q.value(9).toFloat();
    r.cistota = q.value(10).toFloat();
    r.necistota = q.value(11).toFloat();
    r.pozadi = q.value(12).toFloat();
    r.par1 = optionalFloat(q.value(13));
    r.par2 = optionalFloat(q.value(14));
    r.spod3 = optionalFloat(q.value(15));
    r.horn3 = optionalFloat(q.value(16));
    return r;
}

// A name taken literally inside a LIKE pattern.
QString likeContains(const QString &name)
{
    // Backslash is the escape character named in select's ESCAPE clause. For example, 5%_a becomes
    // %5\%\_a%, which matches any kit name containing that text literally.
    QString escaped;
    escaped.reserve(name.size() + 4);
    for (const QChar c : name) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

}  // namespace

bool ResultStore::open(const QString &path)
{
    return db_.open(path, false);
}

void ResultStore::close()
{
    db_.close();
}

std::optional<int> ResultStore::append(ResultRecord &result)
{
    // BEGIN IMMEDIATE takes SQLite's write lock before MAX(ID) is read, so no other writer can
    // take the same ID between the read and the insert.
    if (!db_.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return std::nullopt;
    auto fail = [this]() -> std::optional<int> {
        // The engine error of the failing step is saved and put back after ROLLBACK, whose own
        // exec would otherwise replace it.
        const QString err = db_.engineError();
        db_.exec(QStringLiteral("ROLLBACK"));
        db_.setEngineError(err);
        return std::nullopt;
    };
    QSqlQuery q;
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT MAX(ID) FROM Result")) || !q.next())
        return fail();
    // On an empty table MAX(ID) is NULL and the new ID is 1; when the highest ID is 41 it becomes
    // 42.
    const int id = q.value(0).isNull() ? 1 : q.value(0).toInt() + 1;
    q = QSqlQuery();
    // A record without a valid date is stamped with the current time.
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
    if (!db_.exec(QStringLiteral("INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, "
                                 "Metoda, Nuklid, Spod_1, Spod_2, Horn_1, Horn_2, Cistota, "
                                 "Necistota, Pozadi, Par_1, Par_2, Spod_3, Horn_3) VALUES "
                                 "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  values))
        return fail();
    if (!db_.exec(QStringLiteral("COMMIT")))
        return fail();
    // The record is updated only after COMMIT succeeds. Its date is read back from the stored
    // text, so it holds exactly what the file holds, and any precision the text lacks is dropped.
    result.id = id;
    result.datumMereni = databaseDate(databaseDateText(when));
    return id;
}

bool ResultStore::select(const ResultFilter &filter, QVector<ResultRecord> *rows)
{
    // The output is cleared first, so a failed query leaves it empty.
    rows->clear();
    QString sql = QString::fromLatin1(kSelect);
    QVariantList values;
    QStringList conditions;
    if (filter.dateRange) {
        conditions << QStringLiteral("Datum_Mereni >= ?") << QStringLiteral("Datum_Mereni <= ?");
        // The start date is taken from midnight of its day; the end is used with its own time.
        values << databaseDateText(QDateTime(filter.from.date(), QTime(0, 0, 0)))
               << databaseDateText(filter.to);
    }
    if (!filter.kitNames.isEmpty()) {
        QStringList names;
        for (const QString &n : filter.kitNames) {
            names << QStringLiteral("Nazev_Kitu LIKE ? ESCAPE '\\'");
            values << likeContains(n);
        }
        // Kit names are joined with OR inside parentheses and then ANDed with the date range. Two
        // names give (Nazev_Kitu LIKE ? ESCAPE '\' OR Nazev_Kitu LIKE ? ESCAPE '\').
        conditions << u'(' + names.join(QStringLiteral(" OR ")) + u')';
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // rowid as the second key keeps rows with the same ID or date in the order they were stored.
    sql += filter.order == ResultFilter::Order::ById ? QStringLiteral(" ORDER BY ID, rowid")
                                                     : QStringLiteral(" ORDER BY Datum_Mereni, rowid");
    QSqlQuery q;
    if (!db_.prepareAndExec(q, sql, values))
        return false;
    while (q.next())
        rows->append(readResult(q));
    return true;
}

std::optional<ResultRecord> ResultStore::read(int id)
{
    QSqlQuery q;
    if (!db_.prepareAndExec(q, QString::fromLatin1(kSelect) +
                                   QStringLiteral(" WHERE ID = ? ORDER BY rowid LIMIT 1"),
                            {id})
        || !q.next())
        return std::nullopt;
    return readResult(q);
}

bool ResultStore::remove(int id)
{
    QSqlQuery q;
    // Only one row is deleted, the earliest stored, even when several rows share the ID.
    if (!db_.prepareAndExec(q, QStringLiteral("DELETE FROM Result WHERE rowid = (SELECT rowid "
                                              "FROM Result WHERE ID = ? ORDER BY rowid LIMIT 1)"),
                            {id}))
        return false;
    // Returns false when no row had this ID.
    return q.numRowsAffected() > 0;
}

int ResultStore::highestId()
{
    QSqlQuery q;
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT MAX(ID) FROM Result")) || !q.next())
        return -1;
    // Returns -1 when the engine fails and 0 on an empty table, so callers can tell the two apart.
    return q.value(0).isNull() ? 0 : q.value(0).toInt();
}

int ResultStore::count()
{
    QSqlQuery q;
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT count(*) FROM Result")) || !q.next())
        return -1;
    // Returns -1 when the engine fails.
    return q.value(0).toInt();
}

}  // namespace tessaly
