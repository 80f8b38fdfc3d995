/*
 * Holds the series table as a model of five text cells per row and serves it to a Qt view.
 * rebuild, prepareRow and load reset or grow the row list, cell and setCell address it by 1-based
 * row numbers, and csvLine and csv turn it back into the ';'-separated lines that load reads.
 * Every change goes through the model's reset, insert or dataChanged notifications, so the
 * attached view stays in step.
 */
#include "seriestable.h"

#include "core/numbers.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "seriesrules.h"

namespace tessaly {

namespace {
// Only column 0 gets text, the row's own number; the other four cells stay empty strings.
SeriesTable::Row numberedRow(int number)
{
    SeriesTable::Row r;
    r[0] = QString::number(number);
    return r;
}
}  // namespace

SeriesTable::SeriesTable(QObject *parent) : QAbstractTableModel(parent)
{
    rebuild(kMinSeriesTableRows);
}

void SeriesTable::rebuild(int rows)
{
    // Never below 25 rows: rebuild(10) gives rows 1 to 25, rebuild(40) gives rows 1 to 40.
    const int n = std::max(rows, kMinSeriesTableRows);
    beginResetModel();
    rows_.clear();
    rows_.reserve(n);
    for (int k = 1; k <= n; ++k)
        rows_.append(numberedRow(k));
    endResetModel();
}

void SeriesTable::prepareRow(int currentRow)
{
    // Grows only when the row about to be written is the last one or beyond: with 25 rows,
    // currentRow 25 appends row 26, while currentRow 24 adds nothing.
    if (currentRow < dataRows() || dataRows() > kMaxSeriesRows)
        return;
    // k is the new row's 0-based position, so its number is k + 1.
    const int k = dataRows();
    beginInsertRows({}, k, k);
    rows_.append(numberedRow(k + 1));
    endInsertRows();
}

QString SeriesTable::cell(int row, int column) const
{
    if (row < 1 || row > dataRows() || column < 0 || column >= kColumns)
        return {};
    return rows_[row - 1][std::size_t(column)];
}

void SeriesTable::setCell(int row, int column, const QString &text)
{
    if (row < 1 || row > dataRows() || column < 0 || column >= kColumns)
        return;
    rows_[row - 1][std::size_t(column)] = text;
    // Only the one changed cell is reported to the view, and only for the display role.
    const QModelIndex i = index(row - 1, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

SeriesTable::Row SeriesTable::row(int row) const
{
    if (row < 1 || row > dataRows())
        return {};
    return rows_[row - 1];
}

QString SeriesTable::csvLine(int r) const
{
    // A row outside the table yields five empty cells, so its line is ";;;;".
    const Row cells = row(r);
    QStringList fields;
    for (const QString &c : cells)
        fields << c;
    return fields.join(u';');
}

QByteArray SeriesTable::csv() const
{
    QByteArray out;
    for (int k = 1; k <= dataRows(); ++k) {
        out += csvLine(k).toUtf8();
        // Every line, the last included, ends in CR LF, and the text is written as UTF-8.
        out += "\r\n";
    }
    return out;
}

int SeriesTable::load(const QStringList &lines)
{
    beginResetModel();
    rows_.clear();
    for (const QString &line : lines) {
        const QStringList fields = line.split(u';');
        Row r;
        // Fields are copied as they stand, the number field included, so loaded rows keep the
        // numbers in the file and are not renumbered.
        for (int c = 0; c < kColumns && c < fields.size(); ++c)
            r[std::size_t(c)] = fields[c];
        rows_.append(r);
    }
    // Padding continues the numbering after the loaded rows: 3 lines give rows 1 to 3 from the
    // file and numbered empty rows 4 to 25. The return value counts the lines, not the padded
    // rows.
    for (int k = int(rows_.size()) + 1; k <= kMinSeriesTableRows; ++k)
        rows_.append(numberedRow(k));
    endResetModel();
    return int(lines.size());
}

int SeriesTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : dataRows();
}

int SeriesTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant SeriesTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= dataRows() || index.column() >= kColumns)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The live time is kept (and journalled) with "."; the operator reads it in the
        // regional form of the PC.
        if (index.column() == 4)
            return withSystemSeparator(rows_[index.row()][4]);
        return rows_[index.row()][std::size_t(index.column())];
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // The number column is fixed, drawn like the header.
        if (index.column() == 0)
            return QBrush(QColor(0xE0, 0xE0, 0xE0));
        return {};
    default:
        return {};
    }
}

QVariant SeriesTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header gets texts; vertical sections get an empty variant.
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return headerText(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QString SeriesTable::headerText(int column)
{
    switch (column) {
    case 0: return QString::fromUtf8("č");
    case 1: return QString::fromUtf8("čas měření");
    case 2: return QStringLiteral("N-ROI [Imp]");
    case 3: return QStringLiteral("N-INT [Imp]");
    case 4: return QStringLiteral("T [s]");
    default: return {};
    }
}

int SeriesTable::columnWidth(int column)
{
    static const int twips[kColumns] = {600, 2000, 1150, 1150, 800};
    // Twips are divided by 15, which is twips per pixel at 96 dpi: 600 gives 40, 2000 gives 133,
    // 1150 gives 76 and 800 gives 53 pixels. Any other column gives 0.
    return column >= 0 && column < kColumns ? twips[column] / 15 : 0;
}

}  // namespace tessaly
