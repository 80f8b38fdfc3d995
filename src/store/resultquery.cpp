/*
 * Builds the filters and SQL statements that choose which results the results list shows, and
 * reads those results in two stages. It also corrects the dates of the print selection and turns
 * each cell of a result row into text. A ResultFilter made by allResultsFilter, rangeFilter,
 * todayFilter or selectionFilter goes to resultListSql, which binds every date and kit pattern as
 * a value. ResultListSource::beginRowids runs that statement for row keys alone, readRowids drains
 * it a page at a time, and fetch turns a page of keys back into ResultRecords in the same order.
 * ResultCellFormat settles its date, time and decimal formats once in its constructor, and cell()
 * applies them.
 */
#include "resultquery.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <optional>

#include "core/numbers.h"
#include "resultrow.h"

namespace tessaly {

// ---- Queries -------------------------------------------------------------------------------

ResultFilter allResultsFilter()
{
    ResultFilter f;
    f.dateRange = false;
    f.order = ResultFilter::Order::ByDate;
    return f;
}

ResultFilter rangeFilter(const QDateTime &from, const QDateTime &to, const QStringList &kitNames,
                         ResultFilter::Order order)
{
    ResultFilter f;
    f.dateRange = true;
    // The lower bound is the start of the first day, whatever time `from` holds.
    f.from = QDateTime(from.date(), QTime(0, 0, 0));
    f.to = to;
    f.kitNames = kitNames;
    f.order = order;
    return f;
}

ResultFilter todayFilter(const QDate &today)
{
    // Both bounds fall on `today`. rangeFilter resets the lower bound to midnight anyway, and no
    // kit names are given, so this lists every result of the day.
    return rangeFilter(QDateTime(today, QTime(0, 0, 0)), QDateTime(today, QTime(23, 59, 59)), {},
                       ResultFilter::Order::ById);
}

namespace {


}  // namespace

// Builds the date-only statement first, because the kit names are cleared, and then splices the IN
// condition in just before " ORDER BY ". The kit values are appended after the date values, which
// matches the order of their placeholders. Example: with dateRange set and names {A, B}, the SQL
// is "... WHERE Datum_Mereni >= ? AND Datum_Mereni <= ? AND Nazev_Kitu IN (?,?) ORDER BY ...",
// with the values from-date, to-date, A, B.
SqlStatement resultListSql(const ResultFilter &filter, const QString &columns,
                           const QStringList &matchingKitNames, Engine engine)
{
    ResultFilter byDate = filter;
    byDate.kitNames.clear();
    SqlStatement s = resultListSql(byDate, columns, engine);
    QString marks;
    for (const QString &n : matchingKitNames) {
        // One placeholder per name. beginRowids never calls this with an empty list; it uses a
        // no-rows statement for that case instead.
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
        s.values << n;
    }
    const QString condition = QStringLiteral("Nazev_Kitu IN (") + marks + u')';
    // The two-argument overload always appends " ORDER BY ", so this position exists.
    const qsizetype order = s.sql.indexOf(QStringLiteral(" ORDER BY "));
    // Without a date range the date-only statement has no WHERE at all, so the kit condition has
    // to open it.
    s.sql.insert(order, (filter.dateRange ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) + condition);
    return s;
}

SqlStatement resultListSql(const ResultFilter &filter, const QString &columns, Engine engine)
{
    SqlStatement s;
    s.sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM Result");
    QStringList conditions;
    if (filter.dateRange) {
        conditions << QStringLiteral("Datum_Mereni >= ?") << QStringLiteral("Datum_Mereni <= ?");
        // The lower bound is cut back to midnight here as well, so a filter built by hand also
        // starts at the beginning of its first day.
        s.values << databaseDateText(QDateTime(filter.from.date(), QTime(0, 0, 0)))
                 << databaseDateText(filter.to);
    }
    // Each kit name becomes its own pattern condition. They are joined by OR inside parentheses so
    // that the AND with the date bounds applies to the whole group.
    if (!filter.kitNames.isEmpty()) {
        QStringList names;
        for (const QString &n : filter.kitNames) {
            names << QStringLiteral("Nazev_Kitu ") + dialect::likeOperator(engine)
                         + QStringLiteral(" ? ESCAPE '\\'");
            // The pattern is bound as a value and never pasted into the SQL. The ESCAPE '\'
            // clause, which matches the escaping done by likeContains, keeps "%" and "_" inside a
            // kit name literal.
            s.values << likeContains(n);
        }
        conditions << u'(' + names.join(QStringLiteral(" OR ")) + u')';
    }
    if (!conditions.isEmpty())
        s.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // The engine's row key is the second sort key, so rows with the same ID or the same time of
    // measurement are still put in order by it.
    const QString key = dialect::rowKey(engine);
    s.sql += filter.order == ResultFilter::Order::ById ? QStringLiteral(" ORDER BY ID, ") + key
                                                       : QStringLiteral(" ORDER BY Datum_Mereni, ") + key;
    return s;
}

bool ResultListSource::open(const QString &path)
{
    return db_.open(path, false);
}

QString ResultListSource::errorText() const
{
    // The engine's own message is preferred; the connection's text is used only when the engine
    // reported nothing.
    return db_.engineError().isEmpty() ? db_.errorText() : db_.engineError();
}

// Lists the distinct stored names by seeking from one name to the next, which costs one lookup per
// distinct name, not per row. Any failure, or more than `limit` names, returns nothing, and the
// caller then keeps the LIKE statement.
std::optional<QStringList> ResultListSource::storedKitNamesMatching(const QStringList &names, int limit)
{
    // One step of the index a name: the first stored name after the one before.
    QStringList stored;
    QSqlQuery step;
    // min() over an empty table still yields one row holding NULL, so the loop below does not run
    // and the result is an empty list.
    if (!db_.prepareAndExec(step, QStringLiteral("SELECT min(Nazev_Kitu) FROM Result")) || !step.next())
        return std::nullopt;
    QVariant name = step.value(0);
    while (!name.isNull()) {
        // The check comes before the append. With a limit of 2000, exactly 2000 names succeed, and
        // finding a 2001st returns nothing.
        if (stored.size() >= limit)
            return std::nullopt;
        stored << name.toString();
        if (!db_.prepareAndExec(step, QStringLiteral("SELECT Nazev_Kitu FROM Result WHERE "
                                                     "Nazev_Kitu > ? ORDER BY Nazev_Kitu LIMIT 1"),
                                {name}))
            return std::nullopt;
        // No next row means the last name has been passed; a null value ends the loop.
        name = step.next() ? step.value(0) : QVariant();
    }
    // Each stored name judged by the very condition the list would apply to the rows.
    QString condition;
    // One "? LIKE ? ESCAPE" term per filter name, joined by OR. For each stored name, the values
    // are bound as pairs of (stored name, pattern).
    for (qsizetype i = 0; i < names.size(); ++i) {
        condition += condition.isEmpty() ? QString() : QStringLiteral(" OR ");
        condition += QStringLiteral("? ") + dialect::likeOperator(db_.engine())
                     + QStringLiteral(" ? ESCAPE '\\'");
    }
    // The engine evaluates the match itself, so a stored name is judged with the same LIKE rules
    // (case and collation) that the list's own condition would apply to the rows.
    condition = QStringLiteral("CASE WHEN ") + condition + QStringLiteral(" THEN 1 ELSE 0 END");
    QStringList matching;
    QSqlQuery judge;
    // One query per stored name, so at most `limit` round trips.
    for (const QString &n : std::as_const(stored)) {
        QVariantList values;
        for (const QString &name : names)
            values << n << likeContains(name);
        if (!db_.prepareAndExec(judge, QStringLiteral("SELECT ") + condition, values) || !judge.next())
            return std::nullopt;
        if (judge.value(0).toInt() == 1)
            matching << n;
    }
    return matching;
}

bool ResultListSource::beginRowids(const ResultFilter &filter)
{
    // Any earlier listing is dropped first, so rows of an old query never mix with the new one.
    endRowids();
    const QString key = dialect::rowKey(db_.engine());
    SqlStatement s = resultListSql(filter, key, db_.engine());
    if (!filter.kitNames.isEmpty()) {
        // When the names cannot be resolved, `s` stays the LIKE statement built above, which gives
        // the same rows without the index.
        if (const auto names = storedKitNamesMatching(filter.kitNames)) {
            // No stored name matches, so a statement that selects no rows takes the place of an
            // empty "IN ()".
            s = names->isEmpty()
                    ? SqlStatement{QStringLiteral("SELECT %1 FROM Result WHERE %2").arg(key, dialect::noRows()), {}}  // no such kit
                    : resultListSql(filter, key, *names, db_.engine());
        }
    }
    // listing_ keeps the running query for readRowids to drain.
    return db_.prepareAndExec(listing_, s.sql, s.values);
}

int ResultListSource::readRowids(int max, QVector<qint64> *rowids)
{
    int read = 0;
    // Stops after `max` keys or when the query has no further row.
    while (read < max && listing_.isActive() && listing_.next()) {
        rowids->append(listing_.value(0).toLongLong());
        ++read;
    }
    // A short read means the list has ended or has failed; either way the listing is released. A
    // read of exactly `max` keys leaves it open, and the next call then reads 0 and releases it.
    if (read < max) {
        // Checked before endRowids resets listing_, because only then can a failure be told apart
        // from a normal end.
        const bool failed = listing_.isActive() && listing_.lastError().isValid();
        endRowids();
        if (failed)
            return -1;
    }
    return read;
}

// Drains the listing in pages of 65536 until a page comes back short. Example: 100000 rows read
// 65536 and then 34464, so it returns true. 131072 rows read 65536, 65536 and then 0.
bool ResultListSource::selectRowids(const ResultFilter &filter, QVector<qint64> *rowids)
{
    rowids->clear();
    if (!beginRowids(filter))
        return false;
    while (true) {
        const int read = readRowids(65536, rowids);
        if (read < 0)
            return false;
        if (read < 65536)
            return true;
    }
}

// Fetches a whole page in one query with an IN list of keys. The engine may return rows in any
// order, so they are collected by key and then laid out again in the order of `rowids`.
bool ResultListSource::fetch(const QVector<qint64> &rowids, QVector<ResultRecord> *rows)
{
    rows->clear();
    if (rowids.isEmpty())
        return true;
    QString marks;
    QVariantList values;
    values.reserve(rowids.size());
    for (qint64 id : rowids) {
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
        values << id;
    }
    QSqlQuery q;
    if (!db_.prepareAndExec(q,
                            QStringLiteral("SELECT %1, ").arg(dialect::rowKey(db_.engine()))
                                + QLatin1String(kResultColumnList)
                                + QStringLiteral(" FROM Result WHERE %1 IN (").arg(dialect::rowKey(db_.engine()))
                                + marks + u')',
                            values))
        return false;
    QHash<qint64, ResultRecord> found;
    found.reserve(rowids.size());
    while (q.next()) {
        // The row's fields start at column 1, because column 0 holds the row key.
        ResultRecord r = readResultRow(q, 1);
        found.insert(q.value(0).toLongLong(), std::move(r));
    }
    rows->reserve(rowids.size());
    for (qint64 id : rowids)
        rows->append(found.value(id));
    return true;
}

// ---- Print selection -----------------------------------------------------------------------

int selectionBoxMin(int box)
{
    // box % 3 maps the "Do :" boxes 3..5 onto 0..2, so both dates share the same limits.
    switch (box % 3) {
    case 0: return kDayMin;
    case 1: return kMonthMin;
    default: return kYearMin;
    }
}

int selectionBoxMax(int box)
{
    switch (box % 3) {
    case 0: return kDayMax;
    case 1: return kMonthMax;
    default: return kYearMax;
    }
}

int stepSelectionBox(int arrowButton, int currentValue)
{
    // Example: button 7 means box 3 (the "Do :" day) and a step of -1. From the value 1 it gives
    // clamp(0, 1, 31) = 1.
    const int box = arrowButton / 2;
    const int step = (arrowButton % 2 == 0) ? 1 : -1;
    return std::clamp(currentValue + step, selectionBoxMin(box), selectionBoxMax(box));
}

bool isLeapYear(int year)
{
    // 2000 is a leap year (divisible by 400); 2100 would not be (divisible by 100 only).
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Always yields a valid QDate. Examples: 31/4/2023 gives 30 April, 31/2/2023 gives 28 February,
// 31/2/2024 gives 29 February, and day 0 is clamped to 1.
QDate correctedDate(int day, int month, int year)
{
    day = std::clamp(day, kDayMin, kDayMax);
    month = std::clamp(month, kMonthMin, kMonthMax);
    year = std::clamp(year, kYearMin, kYearMax);
    if ((month == 4 || month == 6 || month == 9 || month == 11) && day > 30)
        day = 30;
    if (month == 2) {
        const int last = isLeapYear(year) ? 29 : 28;
        if (day > last)
            day = last;
    }
    return QDate(year, month, day);
}

ResultFilter selectionFilter(const PrintSelectionCommand &command)
{
    if (command.kind == PrintSelectionCommand::Kind::All)
        return allResultsFilter();
    const PrintSelectionBoxes &b = command.boxes;
    const QDate first = correctedDate(b.fromDay, b.fromMonth, b.fromYear);
    const QDate last = correctedDate(b.toDay, b.toMonth, b.toYear);
    // The ticked names become the kit filter; an empty list applies no kit condition.
    return rangeFilter(QDateTime(first, QTime(0, 0, 0)), QDateTime(last, QTime(23, 59, 59)),
                       command.tickedNames, ResultFilter::Order::ByDate);
}

// ---- Results table -------------------------------------------------------------------------

QString resultColumnHeader(int column)
{
    switch (column) {
    case ColDatum: return QStringLiteral("Čas měření");
    case ColUzivatel: return QStringLiteral("Měřil");
    case ColKit: return QStringLiteral("Kit");
    case ColMetoda: return QStringLiteral("Met.");
    case ColNuklid: return QStringLiteral("Nuklid");
    // Columns not named here have no header text.
    default: return QString();
    }
}

int resultColumnWidthTwips(int column)
{
    switch (column) {
    case ColDatum: return 2100;
    case ColUzivatel: return 2100;
    case ColKit: return 3100;
    case ColMetoda: return 600;
    // Every column not listed, ColId and ColNuklid among them, has width 0.
    default: return 0;
    }
}

Qt::Alignment resultColumnAlignment(int column)
{
    if (column == ColId || column == ColMetoda)
        return Qt::AlignCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

ResultCellFormat::ResultCellFormat(const QLocale &locale)
    : locale_(locale),
      dateFormat_(locale.dateFormat(QLocale::ShortFormat)),
      timeFormat_(locale.timeFormat(QLocale::LongFormat)),
      decimalPoint_(locale.decimalPoint())
{
    // The long time of a locale may carry the time-zone name ("t"); the list shows the clock
    // time alone. Quoted literals are left as they are.
    QString cleaned;
    bool quoted = false;
    // Each apostrophe toggles the quoted state, and the apostrophe itself is kept. A doubled
    // apostrophe toggles twice, so the state does not change.
    for (const QChar c : std::as_const(timeFormat_)) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        cleaned += c;
    }
    // simplified() removes the space left where the "t" stood: "HH:mm:ss t" becomes "HH:mm:ss ",
    // and then "HH:mm:ss".
    timeFormat_ = cleaned.simplified();
    if (timeFormat_.isEmpty())
        timeFormat_ = QStringLiteral("HH:mm:ss");
    if (dateFormat_.isEmpty())
        dateFormat_ = QStringLiteral("dd/MM/yyyy");
    // A year always with its four digits (the short form of many locales, Czech among them,
    // has two): a record kept for years must not read as another century's.
    if (!dateFormat_.contains(QStringLiteral("yyyy")))
        dateFormat_.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    if (decimalPoint_.isEmpty())
        decimalPoint_ = QStringLiteral(".");
}

QString ResultCellFormat::localised(QString text) const
{
    return withDecimalSeparator(std::move(text), decimalPoint_);
}

QString ResultCellFormat::dateTime(const QDateTime &when) const
{
    // An invalid time prints "?", like every other empty cell.
    if (!when.isValid())
        return QStringLiteral("?");
    return locale_.toString(when.date(), dateFormat_) + u' ' +
           locale_.toString(when.time(), timeFormat_);
}

QString ResultCellFormat::number(float value) const
{
    return localised(formatGeneral(value));
}

QString ResultCellFormat::fixed2(double value) const
{
    return localised(format0_00(value));
}

QString ResultCellFormat::fixed1(double value) const
{
    return localised(format0_0(value));
}

QString ResultCellFormat::cell(const ResultRecord &r, int column) const
{
    // Text columns print "?" when empty, and optional numbers print "?" when absent. The other
    // numeric columns always print a number, even 0.
    auto text = [](const QString &s) { return s.isEmpty() ? QStringLiteral("?") : s; };
    auto optional = [this](const std::optional<float> &v) {
        return v ? number(*v) : QStringLiteral("?");
    };
    switch (column) {
    case ColId: return QString::number(r.id);
    case ColDatum: return dateTime(r.datumMereni);
    case ColUzivatel: return text(r.uzivatelM);
    case ColKit: return text(r.nazevKitu);
    case ColMetoda: return QString::number(r.metoda);
    case ColNuklid: return text(r.nuklid);
    case ColSpod1: return number(r.spod1);
    case ColSpod2: return number(r.spod2);
    case ColHorn1: return number(r.horn1);
    case ColHorn2: return number(r.horn2);
    case ColCistota: return number(r.cistota);
    case ColNecistota: return number(r.necistota);
    case ColPozadi: return number(r.pozadi);
    case ColPar1: return optional(r.par1);
    case ColPar2: return optional(r.par2);
    case ColSpod3: return optional(r.spod3);
    case ColHorn3: return optional(r.horn3);
    // A column outside the table also prints "?".
    default: return QStringLiteral("?");
    }
}

QString deleteQuestionTitle()
{
    return QStringLiteral("Zrušení záznamu Výsledku Měření z databáze");
}

QString deleteQuestionText(const QString &measuredText, const QString &operatorText,
                           const QString &methodName)
{
    // Each field starts on its own line, with "\r\n" breaks and a blank line after the question.
    return QStringLiteral("Chcete zrušit záznam \r\n\r\nMěřeno : ") + measuredText +
           QStringLiteral("\r\nMěřil : ") + operatorText + QStringLiteral("\r\nMetoda : ") +
           methodName;
}

}  // namespace tessaly
