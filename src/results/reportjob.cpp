/*
 * Prints a long report without blocking the event loop. A zero-interval single-shot timer runs
 * step(). Each step paints pages for about kStepMs, emits progressed and schedules itself again,
 * until end() closes the pages and emits finished. cancel() only sets a flag, which the next step
 * acts on. ReportProgressWindow shows the progress, turns "Zrušit" and Esc into cancel(), and
 * closes itself on finished. runReportJob runs that window modally; it expects start() to have
 * been called, and a job that failed to start is already finished. layOutStationProgress builds
 * the same kind of window for other callers, using the shared style.
 */
#include "reportjob.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogwindow.h"

namespace tessaly {

ReportJob::ReportJob(QPrinter &printer, int results, ReportRows rows, const MethodTable &methods,
                     const ResultCellFormat &format, const ReportVerdicts &verdicts,
                     const ReportHeading &heading, QObject *parent)
    : QObject(parent),
      printer_(printer),
      results_(std::max(0, results)),
      rows_(std::move(rows)),
      pages_(printer, methods, format, verdicts, heading, results_)
{
    // Single-shot with a zero interval: every step runs only after pending events, and step()
    // itself re-arms the timer.
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &ReportJob::step);
}

ReportJob::~ReportJob() = default;

int ReportJob::pagesDone() const
{
    return pages_.pagesDone();
}

int ReportJob::pageCount() const
{
    return pages_.pageCount();
}

bool ReportJob::start()
{
    // On failure the job is marked finished, so runReportJob returns without ever showing the
    // window.
    if (!pages_.begin(&error_)) {
        finished_ = true;
        return false;
    }
    timer_.start();
    return true;
}

void ReportJob::cancel()
{
    if (finished_)
        return;
    cancelRequested_ = true;
    // The step that comes next ends the job; the page being painted is never cut.
    if (!timer_.isActive())
        timer_.start();
}

void ReportJob::step()
{
    // A timeout still queued after end() has run does nothing.
    if (finished_)
        return;
    if (cancelRequested_) {
        end(false, true);
        return;
    }
    QElapsedTimer spent;
    spent.start();
    do {
        // The job ends only once at least one page exists. With zero results the first pass adds
        // one empty page (count 0, no read), next_ becomes 1, and the second pass ends the job as
        // ok.
        if (next_ >= results_ && pages_.pagesDone() > 0) {
            end(true, false);
            return;
        }
        QVector<ResultRecord> rows;
        // The last page takes only the remaining results.
        const int count = std::min(kReportLinesPerPage, results_ - next_);
        // The reader is skipped when count is 0. A missing reader, or one that fails, ends the job
        // with an error.
        if (count > 0 && (!rows_ || !rows_(next_, count, &rows))) {
            error_ = QStringLiteral("výsledky nelze přečíst z databáze");
            end(false, false);
            return;
        }
        if (!pages_.addPage(rows, &error_)) {
            end(false, false);
            return;
        }
        // Advancing by at least 1 keeps an empty page from repeating forever.
        next_ += std::max(count, 1);
    } while (spent.elapsed() < kStepMs);
    emit progressed(pages_.pagesDone(), pages_.pageCount());
    timer_.start();
}

void ReportJob::end(bool ok, bool cancelled)
{
    timer_.stop();
    // Only a native print job is aborted. Output to a file is simply finished. If the abort fails,
    // the pages are marked unfinished instead.
    if (cancelled && printer_.outputFormat() == QPrinter::NativeFormat && !printer_.abort()) {
        // What the print system was already given cannot be withdrawn: the pages say so.
        pages_.markUnfinished();
    }
    QString finishError;
    // finish() runs on every path so the printer or file is always closed. Its error replaces
    // error_ only when the pages themselves had gone well, so an earlier read error is kept.
    const bool finishedWell = pages_.finish(&finishError);
    ok_ = ok && finishedWell;
    if (ok && !finishedWell)
        error_ = finishError;
    cancelled_ = cancelled;
    finished_ = true;
    emit progressed(pages_.pagesDone(), pages_.pageCount());
    emit finished();
}

QString stationProgressStyle(const QString &objectName)
{
    // Each selector starts with the window's name, so the look applies only inside that window.
    return QStringLiteral(
               "#%1 { background: rgb(0, 128, 0); border: 2px solid rgb(0, 64, 0); }"
               "#%1 QLabel { color: white; font-size: 13pt; font-weight: bold; }"
               "#%1 QProgressBar { background: rgb(192, 255, 192); border: 1px solid rgb(0, 64, 0);"
               "  height: 22px; text-align: center; color: black; }"
               "#%1 QProgressBar::chunk { background: rgb(255, 190, 110); }"
               "#%1 QPushButton { font-size: 13pt; font-weight: bold; color: rgb(0, 64, 0);"
               "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white,"
               "  stop:1 rgb(192, 255, 192)); border: 2px solid rgb(0, 64, 0); border-radius: 8px; }"
               "#%1 QPushButton:pressed { background: rgb(255, 190, 110); }")
        .arg(objectName);
}

ReportProgressWindow::ReportProgressWindow(ReportJob &job, QWidget *parent)
    : QDialog(parent), job_(&job)
{
    prepareDialogWindow(this, false);
    setObjectName(QStringLiteral("TiskSestavy"));
    setAccessibleName(QStringLiteral("Tisk sestavy"));
    setWindowTitle(QStringLiteral("Tisk sestavy"));
    setFixedSize(400, 190);
    setStyleSheet(stationProgressStyle(objectName()));
    auto *title = new TitleLabel(QStringLiteral("Tisk sestavy"), this);
    pages_ = new QLabel(this);
    pages_->setAlignment(Qt::AlignCenter);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    cancel_ = new QPushButton(QStringLiteral("Zrušit"), this);
    cancel_->setAccessibleName(QStringLiteral("Zrušit"));
    cancel_->setMinimumSize(140, 52);
    cancel_->setFocusPolicy(Qt::NoFocus);
    cancel_->setAutoDefault(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 14);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(pages_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    showProgress(job.pagesDone(), job.pageCount());
    connect(&job, &ReportJob::progressed, this, &ReportProgressWindow::showProgress);
    // The job's finished signal is the only thing that closes the window while the job runs.
    connect(&job, &ReportJob::finished, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (job_)
            job_->cancel();
        // Once the button is disabled, showProgress ignores further updates, so "Ruší se …" stays
        // until the window closes.
        cancel_->setEnabled(false);
        pages_->setText(QStringLiteral("Ruší se …"));
    });
    centreWindow(this, parent);
}

QString ReportProgressWindow::pageText() const
{
    return pages_->text();
}

void ReportProgressWindow::showProgress(int done, int total)
{
    if (!cancel_->isEnabled())
        return;
    pages_->setText(QStringLiteral("Strana %1 / %2").arg(done).arg(total));
    // A range of at least 1 keeps a zero total from turning the bar into a busy indicator.
    bar_->setRange(0, std::max(1, total));
    bar_->setValue(done);
}

void ReportProgressWindow::reject()
{
    // While the job runs, Esc cancels instead of closing. If the job object is gone (job_ is
    // null), the dialog closes directly.
    if (job_ && !job_->isFinished()) {
        cancel_->click();
        return;  // closes when the job has ended
    }
    QDialog::reject();
}

void runReportJob(ReportJob &job)
{
    if (job.isFinished())
        return;
    QWidget *over = QApplication::activeWindow();
    ReportProgressWindow window(job, over);
    // Checked again after the window is built. A job that ended meanwhile would never emit
    // finished again, and exec() would never return.
    if (job.isFinished())
        return;
    window.exec();
}

}  // namespace tessaly

namespace tessaly {

// Every widget is parented to the window, so the returned pointers do not own anything.
StationProgressParts layOutStationProgress(QDialog &window, const QString &objectName,
                                           const QString &title, const QString &step)
{
    prepareDialogWindow(&window, false);
    window.setObjectName(objectName);
    window.setWindowTitle(title);
    window.setAccessibleName(title);
    window.setWindowModality(Qt::ApplicationModal);
    window.setStyleSheet(stationProgressStyle(objectName));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(16, 12, 16, 14);
    layout->setSpacing(10);
    StationProgressParts parts;
    auto *titleBar = new TitleLabel(title, &window);
    parts.step = new QLabel(step, &window);
    parts.step->setWordWrap(true);
    parts.bar = new QProgressBar(&window);
    parts.bar->setTextVisible(false);
    // A range of 0 to 0 shows a busy bar.
    parts.bar->setRange(0, 0);
    parts.bar->setMinimumWidth(440);
    parts.cancel = new QPushButton(QStringLiteral("Zrušit"), &window);
    parts.cancel->setAccessibleName(QStringLiteral("Zrušit"));
    parts.cancel->setMinimumSize(140, 52);
    parts.cancel->setFocusPolicy(Qt::NoFocus);
    parts.cancel->setAutoDefault(false);
    layout->addWidget(titleBar);
    layout->addWidget(parts.step);
    layout->addWidget(parts.bar);
    layout->addWidget(parts.cancel, 0, Qt::AlignHCenter);
    return parts;
}

}  // namespace tessaly
