/*
 * Serves the listed results to the table view, formatting each cell through ResultCellFormat only
 * when the view asks. The model reports at least one row: with no results it shows a single row of
 * "?", because result() gives null for it. setResults resets the model and the highlight, and
 * setHighlightedRow repaints only the backgrounds of the old and the new row.
 */
#include "resultsmodel.h"

namespace tessaly {

ResultsModel::ResultsModel(QObject *parent) : QAbstractTableModel(parent) {}

void ResultsModel::setResults(QVector<ResultRecord> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    // The highlight is cleared because its row number referred to the old list.
    highlighted_ = -1;
    endResetModel();
}

const ResultRecord *ResultsModel::result(int row) const
{
    if (row < 0 || row >= rows_.size())
        return nullptr;
    return &rows_[row];
}

void ResultsModel::setHighlightedRow(int row)
{
    // Only the old and the new row are refreshed, and only their background. Out-of-range rows and
    // -1 are skipped, so moving from row 3 to row 7 sends two signals, and clearing from 3 to -1
    // sends one.
    const int old = highlighted_;
    highlighted_ = row;
    const int last = columnCount() - 1;
    if (old >= 0 && old < rowCount())
        emit dataChanged(index(old, 0), index(old, last), {Qt::BackgroundRole});
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, last), {Qt::BackgroundRole});
}

QString ResultsModel::cellText(int row, int column) const
{
    const ResultRecord *r = result(row);
    if (!r)
        return QStringLiteral("?");
    return format_.cell(*r, column);
}

int ResultsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // An empty list still reports one row, the "?" row that cellText fills.
    return rows_.isEmpty() ? 1 : int(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kResultTableColumns;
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
        return int(resultColumnAlignment(index.column()));
    case Qt::BackgroundRole:
        // Column 0 (the hidden ID) is never painted; the others turn orange while shown again.
        if (index.row() == highlighted_ && index.column() >= 1)
            return kResultInfoColour;
        return kResultCellColour;
    case Qt::ForegroundRole:
        return QColor(Qt::black);
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header has texts and colours; vertical headers get nothing.
    if (orientation != Qt::Horizontal)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return resultColumnHeader(section);
    case Qt::TextAlignmentRole:
        return int(resultColumnAlignment(section));
    case Qt::BackgroundRole:
        return kResultHeaderColour;
    case Qt::ForegroundRole:
        return QColor(Qt::white);
    default:
        return {};
    }
}

}  // namespace tessaly
