#pragma once
// A long report written without freezing the station: the pages are painted a few at a time
// from the event loop (the clock, the link watch and repaints go on between the steps) under a
// progress window "Tisk sestavy" with the pages done and "Zrušit". The results are read a page
// at a time, so a report of 100 000 results never holds them all.

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include "results/report.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaly {

class ReportJob : public QObject {
    Q_OBJECT
public:
    // One step paints pages until this much time has gone (at least one page).
    static constexpr int kStepMs = 15;

    ReportJob(QPrinter &printer, int results, ReportRows rows, const MethodTable &methods,
              const ResultCellFormat &format, const ReportVerdicts &verdicts,
              const ReportHeading &heading, QObject *parent = nullptr);
    ~ReportJob() override;

    // Opens the printer or file and schedules the first step. False (with error()) when the
    // printer or file cannot be opened; nothing is scheduled then.
    bool start();
    // Stops after the page being painted; the job then ends as cancelled.
    void cancel();

    bool isFinished() const { return finished_; }
    bool ok() const { return ok_; }
    bool wasCancelled() const { return cancelled_; }
    QString error() const { return error_; }
    int pagesDone() const;
    int pageCount() const;

signals:
    void progressed(int done, int total);
    void finished();

private:
    void step();
    void end(bool ok, bool cancelled);

    QPrinter &printer_;
    int results_;
    ReportRows rows_;
    ReportPages pages_;
    QTimer timer_;
    int next_ = 0;  // index of the first result of the next page
    bool cancelRequested_ = false;
    bool finished_ = false;
    bool ok_ = false;
    bool cancelled_ = false;
    QString error_;
};

// The look of the station's progress windows (the report's and the audit check's) for a window
// named `objectName`: green frame, white bold text, a light bar and finger-sized buttons.
QString stationProgressStyle(const QString &objectName);

// The parts of a station progress window laid out by layOutStationProgress.
struct StationProgressParts {
    QLabel *step = nullptr;
    QProgressBar *bar = nullptr;  // busy (no range) until the caller sets one
    QPushButton *cancel = nullptr;  // "Zrušit", a finger's size, not yet connected
};
// Makes `window` (named `objectName`, titled `title`) an application-modal station progress
// window: the title bar, the step `step`, a bar and "Zrušit", in the station's progress look.
StationProgressParts layOutStationProgress(QDialog &window, const QString &objectName,
                                           const QString &title, const QString &step);

// The progress window: "Tisk sestavy", "Strana x / y", a bar and "Zrušit". Closes itself when
// the job ends.
class ReportProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ReportProgressWindow(ReportJob &job, QWidget *parent = nullptr);

    QPushButton *cancelButton() const { return cancel_; }
    QString pageText() const;

protected:
    void reject() override;  // Esc is "Zrušit" as well

private:
    void showProgress(int done, int total);

    QPointer<ReportJob> job_;
    QLabel *pages_ = nullptr;
    QProgressBar *bar_ = nullptr;
    QPushButton *cancel_ = nullptr;
};

// Runs `job` to its end under its progress window (a modal window: the station's timers go on,
// the operator's touches reach only "Zrušit").
void runReportJob(ReportJob &job);

}  // namespace tessaly
