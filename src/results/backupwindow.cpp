/*
 * Runs a BackupJob under a progress dialog and a local event loop, polling the job every 100 ms to
 * show its stage and the megabytes copied. It returns the job's report once the job has finished.
 * Cancelling by the button, by Esc or by the close button goes through one routine that tells the
 * job to stop and freezes the display.
 */
#include "backupwindow.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "results/reportjob.h"
#include "ui/dialogwindow.h"

namespace tessaly {

BackupReport runBackupWindow(const QString &programFolder, const QString &target, QWidget *parent,
                             BackupOptions options)
{
    BackupJob job;
    bool cancelling = false;

    // The station's own progress window, as the report's and the audit check's.
    QDialog window(parent);
    const StationProgressParts parts = layOutStationProgress(
        window, QLatin1String(kBackupProgressName), QStringLiteral("Záloha databází"),
        QStringLiteral("Kontroluje se auditní záznam…"));
    QLabel *label = parts.step;
    QProgressBar *bar = parts.bar;
    QPushButton *cancel = parts.cancel;
    // Sets cancelling first, so the timer stops overwriting the label with progress text.
    const auto stopCopy = [&] {
        cancelling = true;
        job.cancel();
        cancel->setEnabled(false);
        label->setText(QStringLiteral("Záloha se přerušuje…"));
    };
    QObject::connect(cancel, &QPushButton::clicked, &window, stopCopy);
    // Esc and the window's close button stop the copy too; the window stays until it has.
    QObject::connect(&window, &QDialog::rejected, &window, [&] {
        stopCopy();
        // Rejecting hides a QDialog; showing it again keeps the window up until the job has
        // actually stopped.
        window.show();
    });

    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &window, [&] {
        if (cancelling)
            return;
        switch (job.stage()) {
        case BackupStage::TrailCheck:
            label->setText(QStringLiteral("Kontroluje se auditní záznam…"));
            // A range of 0 to 0 turns the bar into a busy indicator, because no byte fraction is
            // shown in this stage.
            bar->setRange(0, 0);
            return;
        case BackupStage::Copy:
        case BackupStage::Check: {
            const qint64 total = job.bytesTotal(), done = job.bytesDone();
            if (total <= 0)
                return;
            bar->setRange(0, 1000);
            // Thousandths keep the value within an int whatever the byte counts. done is rounded
            // down to whole megabytes and total up, so 2.5 MB done of 2.5 MB shows as "2 MB z 3
            // MB".
            bar->setValue(int(done * 1000 / total));
            label->setText(job.stage() == BackupStage::Copy
                               ? QStringLiteral("Kopírují se databáze: %1 MB z %2 MB")
                                     .arg(done / kMegabyte)
                                     .arg((total + kMegabyte - 1) / kMegabyte)
                               : QStringLiteral("Kontroluje se kopie…"));
            return;
        }
        }
    });

    QEventLoop loop;
    QObject::connect(&job, &BackupJob::finished, &loop, &QEventLoop::quit);
    window.adjustSize();
    centreWindow(&window, parent);
    window.show();
    tick.start();
    // The loop runs only when the job accepted the start; otherwise the report is returned at
    // once.
    if (job.startCopy(programFolder, target, std::move(options)))
        loop.exec();
    tick.stop();
    window.hide();
    return job.report();
}

}  // namespace tessaly
