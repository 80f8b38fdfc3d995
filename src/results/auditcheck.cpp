#include "auditcheck.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>

#include "results/reportjob.h"
#include "store/kitcatalogue.h"
#include "ui/dialogwindow.h"
#include "store/resultstore.h"

namespace tessaly {

namespace {

// What the thread that checks tells the window (read by the window's timer).
struct Progress {
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> records{false};  // the chain is done; the records are being held against it
    std::atomic<bool> cancel{false};
};

AuditCheck checkAside(const AuditCheckFiles &files, Progress &progress)
{
    AuditCheck out;
    out.chain = verifyTrailFile(
        files.trail,
        [&progress](qint64 done, qint64 total) {
            progress.total = total;
            progress.done = done;
        },
        &progress.cancel);
    if (out.chain.cancelled || progress.cancel) {
        out.cancelled = true;
        return out;
    }
    progress.records = true;
    // Connections of this thread's own: the station's record sets stay with the window.
    AuditTrail trail;
    if (!trail.open(files.trail, false)) {
        out.records.why = trail.errorText();
        return out;
    }
    ResultStore results;
    KitCatalogue kits;
    if (!results.open(files.results)) {
        out.records.why = results.errorText();
        return out;
    }
    if (!kits.open(files.kits)) {
        out.records.why = kits.errorText();
        return out;
    }
    // The trail walked a part at a time, twice.
    out.records = checkRecords(
        [&trail](const std::function<void(const TrailRow &)> &visit) { return trail.forEachRow(visit); },
        results, kits);
    if (!out.records.readable && out.records.why.isEmpty())
        out.records.why = trail.errorText();
    return out;
}

}  // namespace

AuditCheck runAuditCheck(const AuditCheckFiles &files, QWidget *parent)
{
    Progress progress;
    AuditCheck result;

    // The station's own progress window, as the report's: its title, the step, a bar and a
    // "Zrušit" a finger can hit.
    QDialog window(parent);
    const StationProgressParts parts = layOutStationProgress(
        window, QLatin1String(kAuditProgressName), QStringLiteral("Kontrola auditního záznamu"),
        QStringLiteral("Kontroluje se řetěz auditního záznamu…"));
    QLabel *label = parts.step;
    QProgressBar *bar = parts.bar;
    QPushButton *cancel = parts.cancel;
    QObject::connect(cancel, &QPushButton::clicked, &window, [&progress, cancel, label] {
        progress.cancel = true;
        cancel->setEnabled(false);
        label->setText(QStringLiteral("Kontrola se přerušuje…"));
    });
    // Esc and the window's close button stop the check too; the window stays until it has.
    QObject::connect(&window, &QDialog::rejected, &window, [&progress, &window] {
        progress.cancel = true;
        window.show();
    });

    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, &window, [&] {
        if (progress.cancel)
            return;
        if (progress.records) {
            label->setText(QStringLiteral("Záznamy se porovnávají s auditním záznamem…"));
            bar->setRange(0, 0);
            return;
        }
        const qint64 total = progress.total, done = progress.done;
        if (total <= 0)
            return;
        // The bar counts in thousandths: a row count may pass what an int holds.
        bar->setRange(0, 1000);
        bar->setValue(int(done * 1000 / total));
        label->setText(QStringLiteral("Kontroluje se řetěz auditního záznamu: řádek %1 z %2")
                           .arg(done)
                           .arg(total));
    });

    QEventLoop loop;
    QThread *worker = QThread::create([&] { result = checkAside(files, progress); });
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    window.adjustSize();
    centreWindow(&window, parent);
    window.show();
    tick.start();
    worker->start();
    if (!worker->isFinished())
        loop.exec();
    worker->wait();
    delete worker;
    tick.stop();
    window.hide();
    return result;
}

}  // namespace tessaly
