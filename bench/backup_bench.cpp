// Backup figures: the databases of a station with 100 000 results (and of one whose Results.db
// has grown past 1 GB), each result with the counts and spectra of its pass, copied through the
// online backup (each file checked and hashed) on the copy's own thread, and the longest gap
// between the ticks of a timer of the window meanwhile; for the daily copy of the large one
// also how long a result stored half-way through the copy takes.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

#include "benchsupport.h"
#include "core/station.h"
#include "store/audittrail.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/resultrawdata.h"
#include "store/resultstore.h"

using namespace tessaly;

namespace {

// Fills the program folder `folder` with databases whose Results.db holds `count` results with
// their counts and spectra.
void fillStationFolder(const QString &folder, int count)
{
    {
        Station st;
        st.programFolder = folder;
        benchsupport::QuietDialogs dialogs;
        prepareDatabases(st, dialogs);
        std::mt19937 rng(11);
        // A few different passes, so the spectra do not all compress alike.
        QVector<QPair<QByteArray, QByteArray>> passes;
        for (int k = 0; k < 8; ++k) {
            StoredRawData d;
            d.raw.nuclide = QStringLiteral("Tc-99m");
            d.raw.windowLow = 80;
            d.raw.windowHigh = 104;
            for (int b = 0; b < 3; ++b)
                d.raw.background.push_back(CountReading{200, 9.98, 10, benchsupport::partSpectrum(0.005, rng)});
            d.raw.parts[0] = CountReading{1200, 9.9, 10, benchsupport::partSpectrum(0.05, rng)};
            d.raw.parts[1] = CountReading{24000, 9.6, 10, benchsupport::partSpectrum(1.0, rng)};
            passes << qMakePair(rawDataJson(d), rawDataSpectra(d.raw));
        }
        const QString name = QStringLiteral("bench-backup-fill");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(st.resultsDatabasePath);
            db.open();
            QSqlQuery(db).exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS Result_Data (ID INTEGER NOT NULL PRIMARY KEY, "
                "Udaje TEXT NOT NULL, Spektra BLOB)"));
            db.transaction();
            QSqlQuery r(db), d(db);
            r.prepare(QStringLiteral("INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, "
                                     "Metoda, Nuklid, Cistota, Necistota, Spod_1, Horn_1) VALUES "
                                     "(?, ?, 'Nováková', 'MAG3', 1, 'Tc-99m', 90, 5, 10.5, 480.25)"));
            d.prepare(QStringLiteral("INSERT INTO Result_Data (ID, Udaje, Spektra) VALUES (?, ?, ?)"));
            const QDateTime first(QDate(2016, 1, 1), QTime(7, 0));
            for (int i = 1; i <= count; ++i) {
                r.addBindValue(i);
                r.addBindValue(databaseDateText(first.addSecs(qint64(i) * 1800)));
                r.exec();
                const auto &p = passes[i % passes.size()];
                d.addBindValue(i);
                d.addBindValue(QString::fromUtf8(p.first));
                d.addBindValue(p.second);
                d.exec();
            }
            db.commit();
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        QSqlDatabase::removeDatabase(name);
    }
}

qint64 databaseBytes(const QString &folder)
{
    qint64 bytes = 0;
    for (const QString &f : databaseFilesToBackUp(folder))
        bytes += QFileInfo(databasePath(folder, f)).size();
    return bytes;
}

// A station folder whose Results.db holds `count` results with their counts, made once.
struct BackupFolder {
    QTemporaryDir dir;
    qint64 databaseBytes = 0;

    explicit BackupFolder(int count)
    {
        fillStationFolder(dir.path(), count);
        databaseBytes = ::databaseBytes(dir.path());
    }
};

// The copy as the station's window runs it: on its own thread, the event loop going on.
BackupReport copyBeside(const std::function<bool(BackupJob &)> &start)
{
    BackupJob job;
    QEventLoop loop;
    QObject::connect(&job, &BackupJob::finished, &loop, &QEventLoop::quit);
    if (start(job))
        loop.exec();
    return job.report();
}

void BM_BackupHundredThousandResults(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    static BackupFolder folder(100000);
    QTemporaryDir target;
    qint64 longestGapMs = 0;
    int copy = 0;
    for (auto _ : state) {
        const QString to = QDir(target.path()).filePath(QString::number(++copy));
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer tick;
        tick.setInterval(10);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start();
        const BackupReport r = copyBeside([&](BackupJob &job) {
            return job.startCopy(folder.dir.path(), to);
        });
        longestGapMs = std::max(longestGapMs, clock.elapsed() - last);
        if (!r.ok) {
            state.SkipWithError(r.error.toUtf8().constData());
            return;
        }
        state.PauseTiming();
        QDir(to).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["database_mb"] = double(folder.databaseBytes) / (1024.0 * 1024.0);
    state.counters["longest_loop_gap_ms"] = double(longestGapMs);
}
BENCHMARK(BM_BackupHundredThousandResults)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// A program folder of the build tree whose Results.db holds `count` results with their counts
// and spectra and an audit trail, made once and kept for the next runs.
QString largeFolderOf(int count)
{
    const QString folder = QStringLiteral(TESSALY_BINARY_DIR "/bench-backup-%1").arg(count);
    const QString marker = folder + QStringLiteral("/filled-v1");
    if (QFileInfo::exists(marker))
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    fillStationFolder(folder, count);
    {
        AuditTrail trail;
        trail.open(QDir(folder).filePath(kAuditDatabaseFile));
    }
    QFile(marker).open(QIODevice::WriteOnly);
    return folder;
}

// The daily copy of a station whose Results.db has passed 1 GB, as the station runs it: on the
// copy's own thread, a 5 ms timer standing for the station's clock (its longest gap). With
// range 1 a result is stored (with its trail rows) through the station's own store on the
// window's thread when half of the bytes are copied: how long that store took (the clock's gap
// then includes it).
void BM_DailyBackupOneGigabyte(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    const QString folder = largeFolderOf(int(state.range(0)));
    const QString backups = QDir(folder).filePath(kBackupFolderName);
    double longest = 0, storeMs = 0, copyMs = 0;
    int day = 0;
    for (auto _ : state) {
        QDir(backups).removeRecursively();
        OperatorState ops;
        AuditTrail trail(&ops);
        ResultStore results;
        if (!trail.open(QDir(folder).filePath(kAuditDatabaseFile))
            || !results.open(QDir(folder).filePath(kResultDatabaseFile))) {
            state.SkipWithError("the station's files cannot be opened");
            return;
        }
        results.setTrail(&trail);
        BackupJob job;
        QEventLoop loop;
        QObject::connect(&job, &BackupJob::finished, &loop, &QEventLoop::quit);
        bool stored = false, storedOk = false;
        QTimer halfWay;
        halfWay.setInterval(5);
        QObject::connect(&halfWay, &QTimer::timeout, [&] {
            if (stored || !state.range(1) || job.stage() != BackupStage::Copy || job.bytesTotal() <= 0
                || job.bytesDone() * 2 < job.bytesTotal())
                return;
            stored = true;
            ResultRecord r;
            r.nazevKitu = QStringLiteral("MAG3");
            r.uzivatelM = QStringLiteral("Nováková");
            r.metoda = 1;
            r.cistota = 95;
            QElapsedTimer clock;
            clock.start();
            storedOk = results.append(r).has_value();
            storeMs = std::max(storeMs, clock.nsecsElapsed() / 1e6);
        });
        benchsupport::LoopGapWatch watch(5);
        QElapsedTimer wall;
        wall.start();
        BackupOptions options;
        options.limits = BackupLimits{};
        halfWay.start();
        if (job.startDaily(folder, QDate(2026, 12, 1).addDays(++day), options))
            loop.exec();
        copyMs = std::max(copyMs, double(wall.elapsed()));
        longest = std::max(longest, double(watch.longestMs()));
        if (!job.report().ok || !job.made()) {
            state.SkipWithError(job.report().error.toUtf8().constData());
            return;
        }
        if (state.range(1) && !storedOk) {
            state.SkipWithError("no result stored during the copy");
            return;
        }
    }
    QDir(backups).removeRecursively();
    state.counters["database_mb"] = double(databaseBytes(folder)) / (1024.0 * 1024.0);
    state.counters["longest_gap_ms"] = longest;
    if (state.range(1))
        state.counters["store_during_copy_ms"] = storeMs;
    state.counters["copy_ms"] = copyMs;
}
BENCHMARK(BM_DailyBackupOneGigabyte)->Args({260000, 0})->Args({260000, 1})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
