#pragma once
// The three result windows of the purity test (Vysl, Vysl_67, Vysl_10) behind one interface.
// The measurement shows a freshly evaluated pass through it; the results browser shows a stored
// row again. The real implementation lives with the measurement (it needs the method formulas
// and the windows); tests plug in one that records what would be shown and answers it.

#include <QColor>
#include <QString>
#include <QVector>

#include "core/rawdata.h"
#include "core/releasedverdict.h"
#include "core/station.h"

namespace tessaly {

// Look of the verdict line of every result window.
QString verdictText(Verdict v);   // "Vzorek VYHOVUJE !" ...
QColor verdictBackground(Verdict v);
QColor verdictForeground(Verdict v);

enum class ResultWindowKind { Vysl, Vysl_67, Vysl_10 };
QString resultWindowName(ResultWindowKind kind);  // "Vysl", "Vysl_67", "Vysl_10"

// One line of a result window: a caption and a value with its unit. `visible` false hides the
// whole line.
struct ResultLine {
    QString caption;
    QString value;     // two decimals, "?" or "-"
    bool visible = true;
};

// Everything a result window shows, already composed: the window only lays it out.
struct ResultView {
    ResultWindowKind kind = ResultWindowKind::Vysl;
    int method = 0;
    QString title;  // text of the coloured title bar

    // Vysl: the two part rates; Vysl_67: the four part rates (each with "[ s   ]" and "-1").
    // Vysl_10: the three part rows, caption and left column value.
    QVector<ResultLine> parts;
    // Vysl_10 only: the column headers and the right column value of each part row.
    QString leftHeader, rightHeader;
    QVector<QString> rightColumn;

    // Vysl: the result line and the Technecistan line. Vysl_67: "Radiochemická čistota je :"
    // and "Technecistan je :". Vysl_10: "RCP :" and the three named result lines. Each in "[%]".
    QVector<ResultLine> results;

    // The expanded uncertainty (k = 2) of the first result line, two decimals; empty where the
    // counts behind the result are not known.
    QString uncertainty;
    // A line under the verdict: the background was higher than a part, or the result lies
    // within its uncertainty of the limit. Empty: none.
    QString note;

    Verdict verdict = Verdict::CannotEvaluate;
    bool repeatEnabled = true;  // "Opakovat měření"; off when a stored result is shown again
};

class ResultWindows {
public:
    virtual ~ResultWindows() = default;

    // Shows the filled window modally and returns the button that closed it:
    // 1 "Ok", 2 "Opakovat měření".
    virtual int showResultWindow(const ResultView &view) = 0;

    // Shows a stored result row again in its method's window, "Opakovat měření" disabled, with
    // the verdict it was released with. A method without a window (0, above 13) shows nothing.
    // Stores, judges and changes nothing.
    virtual void showStoredResult(const ResultRecord &result, const ReleasedVerdict &verdict) = 0;
};

}  // namespace tessaly
