#pragma once
// `Grid_o`'s content: the series table, as a model the window's table view shows.
//
// Five columns: "č" (row number), "čas měření" (start of the measurement), "N-ROI [Imp]"
// (counts in the peak window), "N-INT [Imp]" (the spectrum's count figure), "T [s]" (live
// time). Data rows are numbered from 1; a rebuilt table holds max(rows, 25) rows, each with its
// number and empty cells.
//
// Lines of TEMP.CSV and of saved series: the five cells joined by ";", CR LF, no header. An
// empty row is its number followed by four ";".

#include <QAbstractTableModel>
#include <QByteArray>
#include <QStringList>
#include <QVector>
#include <array>

namespace tessaly {

class SeriesTable : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    using Row = std::array<QString, kColumns>;

    explicit SeriesTable(QObject *parent = nullptr);

    // Data rows 1 to max(rows, 25), numbered, other cells empty.
    void rebuild(int rows);
    int dataRows() const { return int(rows_.size()); }

    // Bookkeeping before row `currentRow` is written: when it is the table's last row (or
    // beyond), one row is added, so an empty numbered row always follows the newest
    // measurement. The table never grows beyond kMaxSeriesRows + 1 rows this way.
    void prepareRow(int currentRow);

    // Cells of data row `row` (1-based). Writing a row beyond the table is ignored.
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    Row row(int row) const;

    // The line of data row `row` for TEMP.CSV and saved files, without its line end.
    QString csvLine(int row) const;
    // Every data row, 1 to the last, as the saved file's bytes.
    QByteArray csv() const;

    // Puts the lines of a saved series into rows 1 to n (fields 0 to 4 of each line into the
    // columns, missing fields empty, further fields ignored). The table then holds exactly
    // these rows, and at least 25. Returns n.
    int load(const QStringList &lines);

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Header texts and widths in pixels (600, 2000, 1150, 1150, 800 twips).
    static QString headerText(int column);
    static int columnWidth(int column);

private:
    QVector<Row> rows_;
};

}  // namespace tessaly
