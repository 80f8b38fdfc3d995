// Backup figures: the databases of a station with 100 000 results, each with the counts and
// spectra of its pass, copied through the online backup (each file checked and hashed) beside
// the window, and the longest gap between the ticks of a 10 ms timer of the window meanwhile.
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

#include "benchsupport.h"
#include "core/station.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/resultrawdata.h"

using namespace tessaly;

namespace {

// A station folder whose Results.db holds `count` results with their counts, made once.
struct BackupFolder {
    QTemporaryDir dir;
    qint64 databaseBytes = 0;

    explicit BackupFolder(int count)
    {
        Station st;
        st.programFolder = dir.path();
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
        for (const QString &f : databaseFilesToBackUp(dir.path()))
            databaseBytes += QFileInfo(databasePath(dir.path(), f)).size();
    }
};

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
        const BackupReport r = backupDatabasesAside(folder.dir.path(), to);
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
