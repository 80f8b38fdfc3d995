#pragma once
// The results table Grid_v as a table model: one row per listed result in the order of the
// query, all 17 columns of table Result. With no result listed it shows one row of "?".
// Cell texts are made when the view asks for them, so a list of 100 000 results costs only
// the rows themselves.

#include <QAbstractTableModel>
#include <QColor>
#include <QVector>

#include "core/station.h"
#include "records/resultquery.h"

namespace tessaly {

inline const QColor kResultCellColour(192, 255, 192);    // light green
inline const QColor kResultHeaderColour(0, 128, 0);      // green, white text
inline const QColor kResultInfoColour(255, 190, 110);    // orange while "Info" shows a row

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultsModel(QObject *parent = nullptr);

    // Replaces the listed results (one model reset).
    void setResults(QVector<ResultRecord> rows);
    const QVector<ResultRecord> &results() const { return rows_; }
    bool hasResults() const { return !rows_.isEmpty(); }

    // The result of table row `row` (0 = first data row); null for the "?" row.
    const ResultRecord *result(int row) const;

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
    QVector<ResultRecord> rows_;
    ResultCellFormat format_;
    int highlighted_ = -1;
};

}  // namespace tessaly
