/*
 * Keeps only the row numbers of the listed results and reads the results themselves in pages of
 * kPageRows through the fetcher when a cell, result or review is first asked for. Table row r maps
 * to page r / kPageRows and slot r % kPageRows. At most kKeptPages pages are held, evicted least
 * recently used first by the order in recent_. Review marks are cached per page in reviewPages_
 * and are dropped together with their page. setRowids resets everything; appendRowids grows the
 * list without a reset.
 */
#include "resultsmodel.h"

#include <algorithm>

namespace tessaly {

ResultsModel::ResultsModel(QObject *parent) : QAbstractTableModel(parent) {}

QString reviewColumnHeader()
{
    return QStringLiteral("Stav");
}

void ResultsModel::setReviews(Reviews reviews)
{
    beginResetModel();
    reviews_ = std::move(reviews);
    reviewPages_.clear();
    endResetModel();
}

// Reviews are computed for a whole page at once and cached under the page index, e.g. row 600
// gives page 2 and slot 88. A review function that returns a different count than the page's rows
// is not cached, and the row gets no mark.
std::optional<ResultReview> ResultsModel::review(int row) const
{
    if (!reviews_ || row < 0 || row >= rowids_.size())
        return std::nullopt;
    const int index = row / kPageRows;
    const QVector<ResultRecord> *p = page(index);
    if (!p)
        return std::nullopt;
    auto it = reviewPages_.constFind(index);
    if (it == reviewPages_.cend()) {
        QVector<ResultReview> reviews = reviews_(*p);
        if (reviews.size() != p->size())
            return std::nullopt;
        it = reviewPages_.insert(index, std::move(reviews));
    }
    return (*it)[row % kPageRows];
}

void ResultsModel::setRowids(QVector<qint64> rowids, Fetcher fetch)
{
    beginResetModel();
    rowids_ = std::move(rowids);
    fetch_ = std::move(fetch);
    pages_.clear();
    recent_.clear();
    reviewPages_.clear();
    highlighted_ = -1;
    endResetModel();
}

void ResultsModel::appendRowids(const QVector<qint64> &rowids)
{
    if (rowids.isEmpty())
        return;
    // An empty list shows one "?" row (rowCount is 1), so inserting rows from 0 would not match
    // the view; a full reset is done instead, keeping the current fetcher.
    if (rowids_.isEmpty()) {
        setRowids(rowids, fetch_);
        return;
    }
    const int first = int(rowids_.size());
    // The last page read may have been short: it is read again with its new rows.
    if (first % kPageRows != 0 && pages_.remove(first / kPageRows)) {
        recent_.removeOne(first / kPageRows);
        reviewPages_.remove(first / kPageRows);
    }
    beginInsertRows({}, first, first + int(rowids.size()) - 1);
    rowids_ += rowids;
    endInsertRows();
}

const QVector<ResultRecord> *ResultsModel::page(int index) const
{
    auto it = pages_.constFind(index);
    if (it != pages_.cend()) {
        // A page found in pages_ is always in recent_, so recent_ is not empty here; it is moved
        // to the end as the most recently used.
        if (recent_.constLast() != index) {
            recent_.removeOne(index);
            recent_.append(index);
        }
        return &*it;
    }
    const int first = index * kPageRows;
    // The last page may be short, e.g. 300 rows and index 1 give min(256, 44) = 44. An index past
    // the end gives a count of 0 or less and returns null.
    const int count = std::min<int>(kPageRows, int(rowids_.size()) - first);
    if (count <= 0 || !fetch_)
        return nullptr;
    QVector<ResultRecord> rows;
    if (!fetch_(rowids_.mid(first, count), &rows) || rows.size() != count)
        return nullptr;  // not kept: asked again next time
    // Evicting before the insert keeps at most kKeptPages pages held, and their cached reviews go
    // with them.
    while (recent_.size() >= kKeptPages) {
        const int oldest = recent_.takeFirst();
        pages_.remove(oldest);
        reviewPages_.remove(oldest);
    }
    recent_.append(index);
    return &*pages_.insert(index, std::move(rows));
}

int ResultsModel::keptRows() const
{
    int rows = 0;
    for (const QVector<ResultRecord> &p : pages_)
        rows += int(p.size());
    return rows;
}

const ResultRecord *ResultsModel::result(int row) const
{
    if (row < 0 || row >= rowids_.size())
        return nullptr;
    const QVector<ResultRecord> *p = page(row / kPageRows);
    if (!p)
        return nullptr;
    const ResultRecord &r = (*p)[row % kPageRows];
    // A row deleted meanwhile comes back with ID 0 and an invalid time of measurement; it counts
    // as unreadable.
    return r.id == 0 && !r.datumMereni.isValid() ? nullptr : &r;
}

QVector<ResultRecord> ResultsModel::allResults() const
{
    QVector<ResultRecord> all;
    all.reserve(rowids_.size());
    // Goes through result(), so pages are read and evicted in turn, and a long list read through
    // does not stay in memory.
    for (int row = 0; row < rowids_.size(); ++row)
        if (const ResultRecord *r = result(row))
            all.append(*r);
    return all;
}

void ResultsModel::setHighlightedRow(int row)
{
    const int old = highlighted_;
    highlighted_ = row;
    const int last = columnCount() - 1;
    // Both the old and the new row are repainted, and only their background, so the orange moves
    // without redrawing the table.
    if (old >= 0 && old < rowCount())
        emit dataChanged(index(old, 0), index(old, last), {Qt::BackgroundRole});
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, last), {Qt::BackgroundRole});
}

QString ResultsModel::cellText(int row, int column) const
{
    const ResultRecord *r = result(row);
    // The "?" row and any unreadable row show "?" in every column, the review column included.
    if (!r)
        return QStringLiteral("?");
    if (column == kReviewColumn) {
        const std::optional<ResultReview> rv = review(row);
        return rv ? reviewStateText(rv->state) : QString();
    }
    return format_.cell(*r, column);
}

int ResultsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return rowids_.isEmpty() ? 1 : int(rowids_.size());
}

int ResultsModel::columnCount(const QModelIndex &parent) const
{
    // The review column exists only while a review function is set. It is the last column, at
    // index kResultTableColumns.
    return parent.isValid() ? 0 : kResultTableColumns + (reviews_ ? 1 : 0);
}

QVariant ResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(index.column() == kReviewColumn ? Qt::Alignment(Qt::AlignCenter)
                                                   : resultColumnAlignment(index.column()));
    case Qt::BackgroundRole:
        // Column 0 (the hidden ID) is never painted; the others turn orange while shown again.
        if (index.row() == highlighted_ && index.column() >= 1)
            return kResultInfoColour;
        if (index.column() == kReviewColumn)
            if (const std::optional<ResultReview> rv = review(index.row())) {
                switch (rv->state) {
                case ReviewState::Approved: return kReviewApprovedColour;
                case ReviewState::Rejected: return kReviewRejectedColour;
                case ReviewState::Void: return kReviewVoidColour;
                case ReviewState::Measured: break;
                }
            }
        return kResultCellColour;
    case Qt::ForegroundRole:
        return QColor(Qt::black);
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return section == kReviewColumn ? reviewColumnHeader() : resultColumnHeader(section);
    case Qt::TextAlignmentRole:
        return int(section == kReviewColumn ? Qt::Alignment(Qt::AlignCenter)
                                            : resultColumnAlignment(section));
    case Qt::BackgroundRole:
        return kResultHeaderColour;
    case Qt::ForegroundRole:
        return QColor(Qt::white);
    default:
        return {};
    }
}

}  // namespace tessaly
