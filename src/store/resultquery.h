#pragma once
// Rules of the results list: which results a query lists, the day correction of the print
// selection, and the text of every cell of the results table (which the printed report reads
// too). Nothing here touches a window or a file.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <Qt>
#include <optional>

#include "core/printselectiondialog.h"
#include "core/station.h"
#include "store/resultstore.h"

namespace tessaly {

// ---- Queries -------------------------------------------------------------------------------

// Mode 0: every result, ordered by the time of measurement.
ResultFilter allResultsFilter();

// Mode 1: from the start of the day of `from` up to `to` (its time included); with kit names,
// only results whose kit name contains any of them (taken literally).
ResultFilter rangeFilter(const QDateTime &from, const QDateTime &to,
                         const QStringList &kitNames = {},
                         ResultFilter::Order order = ResultFilter::Order::ByDate);

// The results button: today from 00:00:00 to 23:59:59, ordered by ID.
ResultFilter todayFilter(const QDate &today);

// The statement that lists the rows `filter` selects, in its order: "SELECT <columns> FROM
// Result WHERE ... ORDER BY ...", every date and kit name a bound value; in a kit name "%", "_"
// and "\\" are escaped so that the name matches only itself inside LIKE.
struct SqlStatement {
    QString sql;
    QVariantList values;
};
// `engine`: the database engine the statement is for (its row key and pattern match).
SqlStatement resultListSql(const ResultFilter &filter, const QString &columns,
                           Engine engine = Engine::Sqlite);
// The same with the kit condition given as the exact stored kit names that match the filter's
// names (Nazev_Kitu IN (...)), which the index on the kit name serves.
SqlStatement resultListSql(const ResultFilter &filter, const QString &columns,
                           const QStringList &matchingKitNames, Engine engine = Engine::Sqlite);

// The results a query lists, read from Results.db on a connection of the browser's own: first
// only the row numbers, in the query's order, then the rows themselves a page at a time as the
// table shows them. So 100 000 results are listed without reading 100 000 rows at once.
class ResultListSource {
public:
    bool open(const QString &path);
    void close()
    {
        endRowids();
        db_.close();
    }
    bool isOpen() const { return db_.isOpen(); }
    // The engine's description of the last failure (or the file's, when it could not open).
    QString errorText() const;

    bool selectRowids(const ResultFilter &filter, QVector<qint64> *rowids);
    // The same read in parts: beginRowids() runs the query, readRowids() appends up to `max`
    // row numbers (fewer when the list has ended; -1 on failure), endRowids() lets it go.
    bool beginRowids(const ResultFilter &filter);
    int readRowids(int max, QVector<qint64> *rowids);
    bool listing() const { return listing_.isActive(); }
    void endRowids() { listing_ = QSqlQuery(); }
    // The rows with these row numbers, in the same order; a row gone meanwhile is left out
    // (its slot holds an ID of 0).
    bool fetch(const QVector<qint64> &rowids, QVector<ResultRecord> *rows);

    // The kit names stored in Result that contain any of `names` (as the list's condition
    // matches them), found by stepping through the index on the kit name from one stored name
    // to the next. Nothing when the table holds more than `limit` different names.
    std::optional<QStringList> storedKitNamesMatching(const QStringList &names, int limit = 2000);

private:
    DatabaseConnection db_;
    QSqlQuery listing_;
};

// ---- Print selection -----------------------------------------------------------------------

inline constexpr int kDayMin = 1, kDayMax = 31;
inline constexpr int kMonthMin = 1, kMonthMax = 12;
inline constexpr int kYearMin = 2000, kYearMax = 2050;

// Limits of value box k (0..2 day, month, year of "Od :"; 3..5 those of "Do :").
int selectionBoxMin(int box);
int selectionBoxMax(int box);

// Arrow button b (0..11) of the print selection: 2k raises box k, 2k + 1 lowers it. Returns the
// new value of the box, clamped to its limits.
int stepSelectionBox(int arrowButton, int currentValue);

// Gregorian leap year.
bool isLeapYear(int year);

// The day correction of "Ok": each box clamped to its limits, then a day past the end of a
// 30-day month becomes 30 and a day past the end of February 29 or 28.
QDate correctedDate(int day, int month, int year);

// The query that a choice made in the print selection runs: "Ok" lists the corrected range,
// first day 00:00:00 to last day 23:59:59, of the ticked kits, by time; "Vše ..." lists all.
ResultFilter selectionFilter(const PrintSelectionCommand &command);

// ---- Results table -------------------------------------------------------------------------

inline constexpr int kResultTableColumns = 17;
enum ResultTableColumn {
    ColId = 0, ColDatum = 1, ColUzivatel = 2, ColKit = 3, ColMetoda = 4, ColNuklid = 5,
    ColSpod1 = 6, ColSpod2 = 7, ColHorn1 = 8, ColHorn2 = 9, ColCistota = 10, ColNecistota = 11,
    ColPozadi = 12, ColPar1 = 13, ColPar2 = 14, ColSpod3 = 15, ColHorn3 = 16,
};

QString resultColumnHeader(int column);          // "Čas měření", "Měřil", "Kit", "Met.", "Nuklid"
int resultColumnWidthTwips(int column);          // 0 for the hidden columns
Qt::Alignment resultColumnAlignment(int column);

// Writes values as the station's locale shows them: a date-time as the short date and the
// long time (without a time-zone name), numbers with the locale's decimal separator.
class ResultCellFormat {
public:
    explicit ResultCellFormat(const QLocale &locale = QLocale::system());

    QString dateTime(const QDateTime &when) const;
    QString number(float value) const;   // as many decimals as the stored value needs
    QString fixed2(double value) const;  // "#0.00"
    QString fixed1(double value) const;  // "#0.0"

    // Text of one cell of a result row; "?" for an empty value.
    QString cell(const ResultRecord &result, int column) const;

    const QLocale &locale() const { return locale_; }

private:
    QString localised(QString text) const;

    QLocale locale_;
    QString dateFormat_;
    QString timeFormat_;
    QString decimalPoint_;
};

// The question before a result is deleted.
QString deleteQuestionTitle();
QString deleteQuestionText(const QString &measuredText, const QString &operatorText,
                           const QString &methodName);

}  // namespace tessaly
