/*
 * Turns one row of table Result into a ResultRecord and builds the contains pattern used by the
 * kit-name filter. readResultRow reads its 17 values from a given offset, so a query may select
 * other columns before them.
 */
#include "resultrow.h"

#include <QSqlQuery>
#include <QVariant>
#include <optional>

#include "database.h"

namespace tessaly {

namespace {

// A NULL column gives no value rather than 0, so an empty Par_1, Par_2, Spod_3 or Horn_3 is told
// apart from a stored zero.
std::optional<float> optionalFloat(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toFloat();
}

}  // namespace

ResultRecord readResultRow(const QSqlQuery &q, int first)
{
    ResultRecord r;
    // The offsets follow the order of kResultColumnList: the query must select those columns in
    // that order, starting at `first`.
    r.id = q.value(first + 0).toInt();
    r.datumMereni = databaseDate(q.value(first + 1).toString());
    r.uzivatelM = q.value(first + 2).toString();
    r.nazevKitu = q.value(first + 3).toString();
    r.metoda = q.value(first + 4).toInt();
    r.nuklid = q.value(first + 5).toString();
    r.spod1 = q.value(first + 6).toFloat();
    r.spod2 = q.value(first + 7).toFloat();
    r.horn1 = q.value(first + 8).toFloat();
    r.horn2 = q.value(first + 9).toFloat();
    r.cistota = q.value(first + 10).toFloat();
    r.necistota = q.value(first + 11).toFloat();
    r.pozadi = q.value(first + 12).toFloat();
    r.par1 = optionalFloat(q.value(first + 13));
    r.par2 = optionalFloat(q.value(first + 14));
    r.spod3 = optionalFloat(q.value(first + 15));
    r.horn3 = optionalFloat(q.value(first + 16));
    return r;
}

// Each backslash, percent or underscore gets a backslash before it, and the whole is wrapped in
// percent signs: "a_b%" becomes "%a\_b\%%", which LIKE ... ESCAPE '\' matches literally anywhere
// in the name.
QString likeContains(const QString &name)
{
    QString escaped;
    escaped.reserve(name.size() + 4);
    for (const QChar c : name) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

}  // namespace tessaly
