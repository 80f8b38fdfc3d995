#pragma once
// The result windows Vysl, Vysl_67 and Vysl_10: borderless, centred, modal; a coloured title
// bar that drags the window; the part rates, the method's percentages, the verdict line and the
// buttons "Ok" (tla1) and "Opakovat měření" (tla2). The window only lays out a ResultView.

#include <QDialog>
#include <QPointer>

#include "core/resultwindows.h"

class QLabel;
class QPushButton;

namespace tessaly {

class ResultWindow : public QDialog {
    Q_OBJECT
public:
    explicit ResultWindow(const ResultView &view, QWidget *parent = nullptr);

    // 1 "Ok", 2 "Opakovat měření"; 0 while no button was pressed.
    int answer() const { return answer_; }

    // Size of each window in pixels (twips / 15).
    static QSize windowSize(ResultWindowKind kind);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishWith(int answer);
    QLabel *title_ = nullptr;
    int answer_ = 0;
};

// The station's result windows: shows the real windows modally.
// The window content of a stored row shown again ("Opakovat měření" disabled), with the verdict
// it was released with. False for a method without a window.
bool storedResultView(const ResultRecord &result, const ReleasedVerdict &verdict,
                      const MethodTable &methods, ResultView &view);

class StationResultWindows : public ResultWindows {
public:
    // `methods` names the method in the title of a stored result shown again; `parent` is the
    // main window over which the windows are centred (may be null).
    explicit StationResultWindows(const MethodTable &methods, QWidget *parent = nullptr);

    int showResultWindow(const ResultView &view) override;
    void showStoredResult(const ResultRecord &result, const ReleasedVerdict &verdict) override;

private:
    const MethodTable &methods_;
    QPointer<QWidget> parent_;
};

}  // namespace tessaly
