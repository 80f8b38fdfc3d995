#pragma once
// The results table Grid_v as a table model: one row per listed result in the order of the
// query, all 17 columns of table Result. With no result listed it shows one row of "?".
// The model holds the row numbers of the listed results; the rows themselves are read a page
// at a time when the view first shows them, and cell texts are made when asked for. So a list
// of 100 000 results opens at once and costs memory only for what was looked at.

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <functional>
#include <QVector>

#include "core/station.h"
#include "store/resultquery.h"
#include "store/resultsignature.h"

namespace tessaly {

inline const QColor kResultCellColour(192, 255, 192);    // light green
inline const QColor kResultHeaderColour(0, 128, 0);      // green, white text
inline const QColor kResultInfoColour(255, 190, 110);    // orange while "Info" shows a row
// The review mark's cell: approved, rejected, void (a measured result keeps the list's colour).
inline const QColor kReviewApprovedColour(120, 220, 120);
inline const QColor kReviewRejectedColour(255, 150, 150);
inline const QColor kReviewVoidColour(255, 240, 110);
// The review mark column, after the columns of table Result (shown only with approvers).
inline constexpr int kReviewColumn = kResultTableColumns;
QString reviewColumnHeader();  // "Stav"

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultsModel(QObject *parent = nullptr);

    // Reads the rows with the given row numbers, in that order (a row gone meanwhile: ID 0).
    using Fetcher = std::function<bool(const QVector<qint64> &, QVector<ResultRecord> *)>;
    static constexpr int kPageRows = 256;
    // Pages kept once read (the most recently used): scrolling back is quick, and a long list
    // read through (an export) does not stay in memory.
    static constexpr int kKeptPages = 32;

    // Replaces the listed results (one model reset).
    void setRowids(QVector<qint64> rowids, Fetcher fetch);
    // Adds results at the end of the list (the rest of a long list, read after its start).
    void appendRowids(const QVector<qint64> &rowids);
    int resultCount() const { return int(rowids_.size()); }
    // The row numbers of the listed results, in list order.
    const QVector<qint64> &rowids() const { return rowids_; }
    const Fetcher &fetcher() const { return fetch_; }
    // How many rows are held in memory now.
    int keptRows() const;
    bool hasResults() const { return !rowids_.isEmpty(); }

    // The result of table row `row` (0 = first data row); null for the "?" row and for a row
    // that could not be read (deleted meanwhile).
    const ResultRecord *result(int row) const;
    // Every listed result, in list order (read in pages where not read yet); rows that could
    // not be read are left out.
    QVector<ResultRecord> allResults() const;

    // Where each result's review stands (ResultStore::reviewsFor), read a page at a time with
    // the rows. With it, the list gets the mark column "Stav" after its own columns; without
    // it (no approvers), the list is as it always was.
    using Reviews = std::function<QVector<ResultReview>(const QVector<ResultRecord> &)>;
    void setReviews(Reviews reviews);
    bool showsReviews() const { return bool(reviews_); }
    // The review of table row `row`; nothing for the "?" row or without reviews.
    std::optional<ResultReview> review(int row) const;

    // Row painted orange while its result is shown again; -1 for none.
    void setHighlightedRow(int row);
    int highlightedRow() const { return highlighted_; }

    QString cellText(int row, int column) const;
    const ResultCellFormat &format() const { return format_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const QVector<ResultRecord> *page(int index) const;

    QVector<qint64> rowids_;
    Fetcher fetch_;
    mutable QHash<int, QVector<ResultRecord>> pages_;
    mutable QVector<int> recent_;  // pages_ keys, least recently used first
    Reviews reviews_;
    mutable QHash<int, QVector<ResultReview>> reviewPages_;  // by page, beside pages_
    ResultCellFormat format_;
    int highlighted_ = -1;
};

}  // namespace tessaly
