// Results figures: 100 000 stored results listed in the results browser (query and table
// model, with the first screenful of cells made as the view asks for them), and a 1 000-result
// report rendered to PDF.
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <random>

#include "benchsupport.h"
#include "core/station.h"
#include "store/database.h"
#include "store/recordsets.h"
#include "results/report.h"
#include "store/resultquery.h"
#include "results/resultsbrowser.h"
#include "store/resultstore.h"

using namespace tessaly;
using benchsupport::ensureGuiApplication;
using benchsupport::NoSelection;
using benchsupport::NoWindows;
using benchsupport::QuietDialogs;
using benchsupport::partSpectrum;

namespace {

// Builds a fixed result from its index, so the same i always gives the same row, with fields
// cycling at different periods. For example, i = 10 gives id 11, a time 18 000 s after the 07:00
// start, who[2], kits[2], metoda 1 + 10 % 13 = 11, spod1 10.5 + 3 = 13.5 and horn1 480.25 + 10 =
// 490.25.
ResultRecord sampleResult(int i)
{
    // The index i % 8 needs exactly eight entries here, and i % 4 below needs exactly four names.
    static const char *const kits[] = {"MAA Rotop", "DTPA", "Nanocoll", "HMPAO Ceretec", "MAG3",
                                       "Sestamibi", "Tetrofosmin", "MDP Medronát"};
    static const char *const who[] = {"Nováková", "Dvořák", "Šťastná", "Procházka"};
    ResultRecord r;
    r.id = i + 1;
    // Each result is half an hour after the one before, and the product is taken in 64 bits.
    r.datumMereni = QDateTime(QDate(2020, 1, 1), QTime(7, 0, 0)).addSecs(qint64(i) * 1800);
    // fromUtf8 because the literals hold non-ASCII letters.
    r.uzivatelM = QString::fromUtf8(who[i % 4]);
    r.nazevKitu = QString::fromUtf8(kits[i % 8]);
    r.metoda = 1 + i % 13;
    r.nuklid = QStringLiteral("Tc-99m");
    r.spod1 = 10.5f + float(i % 7);
    r.horn1 = 480.25f + float(i % 11);
    r.spod2 = 12.0f;
    // Only every 50th result (i = 0, 50, 100, …) gets the negative horn2.
    r.horn2 = i % 50 == 0 ? -12.0f : 3.5f;
    r.spod3 = 40.0f;
    r.horn3 = 4.0f;
    r.cistota = 90;
    r.necistota = 5;
    r.pozadi = 0.75f;
    return r;
}

// A program folder holding a Results.db of `count` results, made once per run.
struct ResultsFolder {
    // The temporary folder and its Results.db last as long as this object.
    QTemporaryDir dir;
    Station station;
    QuietDialogs dialogs;

    // Lets prepareDatabases create the empty databases, then inserts `count` rows straight into
    // the Result table through a connection of its own, so the fill does not go through
    // ResultStore.
    explicit ResultsFolder(int count)
    {
        station.programFolder = dir.path();
        fillMethodTable(station.methodNames);
        prepareDatabases(station, dialogs);
        const QString name = QStringLiteral("bench-fill");
        {
            // The inner block ends db and q before removeDatabase, which Qt expects before a named
            // connection is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(station.resultsDatabasePath);
            db.open();
            // One transaction for all rows, so 100 000 inserts commit once instead of once per
            // row.
            db.transaction();
            QSqlQuery q(db);
            // The 17 placeholders are bound by position, so the order of v below must follow this
            // column list (Spod_2 before Horn_1, Par_1 and Par_2 before Spod_3).
            q.prepare(QStringLiteral(
                "INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, "
                "Spod_1, Spod_2, Horn_1, Horn_2, Cistota, Necistota, Pozadi, Par_1, Par_2, "
                "Spod_3, Horn_3) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
            for (int i = 0; i < count; ++i) {
                const ResultRecord r = sampleResult(i);
                // Par_1 and Par_2 go in as null, and spod3 and horn3 are dereferenced, which
                // relies on sampleResult having set both.
                const QVariantList v = {r.id, databaseDateText(r.datumMereni), r.uzivatelM,
                                        r.nazevKitu, r.metoda, r.nuklid, r.spod1, r.spod2,
                                        r.horn1, r.horn2, r.cistota, r.necistota, r.pozadi,
                                        QVariant(), QVariant(), *r.spod3, *r.horn3};
                for (int k = 0; k < v.size(); ++k)
                    q.bindValue(k, v[k]);
                q.exec();
            }
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

// Storing a result with the counts behind it: the bytes the counts take in Results.db and the
// time of the one transaction that stores the Result row with them (WAL, synchronous=FULL, on
// the machine's disk), next to a Result row alone.

StoredRawData typicalPass()
{
    // A fixed seed gives the same spectra, and so the same stored sizes, on every run.
    std::mt19937 rng(7);
    StoredRawData d;
    d.raw.nuclide = QStringLiteral("Tc-99m");
    d.raw.windowLow = 80;
    d.raw.windowHigh = 104;
    d.raw.energyLow = 126.6f;
    d.raw.energyHigh = 153.4f;
    for (int k = 0; k < 3; ++k)
        d.raw.background.push_back(CountReading{200, 9.98, 10, partSpectrum(0.005, rng)});
    d.raw.parts[0] = CountReading{1200, 9.9, 10, partSpectrum(0.05, rng)};
    d.raw.parts[1] = CountReading{24000, 9.6, 10, partSpectrum(1.0, rng)};
    d.expandedU = 0.31;
    return d;
}

// Creates and upgrades a fresh Results.db in its own temporary folder, then appends one record per
// iteration, with the counts or without them (nullptr). Only the appends are timed, and the byte
// counters are worked out after the loop.
void storeResults(benchmark::State &state, bool withCounts)
{
    QTemporaryDir dir;
    QuietDialogs dialogs;
    createResultDatabase(dir.path(), dialogs);
    upgradeDatabases(dir.path());
    ResultStore store;
    // If the file cannot be opened, the run is reported as an error and the loop never runs.
    if (!store.open(databasePath(dir.path(), kResultDatabaseFile))) {
        state.SkipWithError("cannot open Results.db");
        return;
    }
    // The counts are built once, outside the timed loop.
    const StoredRawData counts = typicalPass();
    for (auto _ : state) {
        ResultRecord r;
        r.nazevKitu = QStringLiteral("Pertechnetát ");
        r.metoda = 1;
        if (!store.append(r, withCounts ? &counts : nullptr)) {
            state.SkipWithError("append failed");
            return;
        }
    }
    if (withCounts) {
        state.counters["json_bytes"] = double(rawDataJson(counts).size());
        state.counters["spectra_bytes"] = double(rawDataSpectra(counts.raw).size());
        // The sum of the JSON and spectra sizes above, computed a second time.
        state.counters["bytes_per_result"] =
            double(rawDataJson(counts).size() + rawDataSpectra(counts.raw).size());
    }
}

void BM_StoreResultWithCounts(benchmark::State &state) { storeResults(state, true); }
void BM_StoreResultAlone(benchmark::State &state) { storeResults(state, false); }

// A fixed count of 50 keeps the number of rows written the same on every run.
BENCHMARK(BM_StoreResultWithCounts)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_StoreResultAlone)->Unit(benchmark::kMillisecond)->Iterations(50);

// The static folder fills its 100 000 rows once per process, outside the timing. rssBefore is read
// after that fill, so list_mb counts only what binding the record sets, the browser and its
// queries add.
void BM_ListHundredThousandResults(benchmark::State &state)
{
    ensureGuiApplication();
    static ResultsFolder folder(100000);
    const double rssBefore = benchsupport::statusMb("VmRSS:");
    RecordSets sets;
    if (!bindRecordSets(folder.station, folder.dialogs, sets)) {
        state.SkipWithError("Results.db cannot be opened");
        return;
    }
    NoWindows windows;
    NoSelection selection;
    // The browser lives until the function returns, so the memory counters below still include it.
    auto browser = std::make_unique<ResultsBrowser>(folder.station, sets, folder.dialogs,
                                                    windows, selection);
    int rows = 0;
    for (auto _ : state) {
        // Each iteration runs the whole query again with the filter that takes every result.
        browser->queryResults(allResultsFilter());
        // The first screenful of the table, as the view asks for it.
        const ResultsModel &m = browser->model();
        // 14 rows × columns 1 to 4 = 56 cells. DoNotOptimize keeps each data() call from being
        // dropped.
        for (int r = 0; r < 14; ++r)
            for (int c = 1; c <= 4; ++c)
                benchmark::DoNotOptimize(m.data(m.index(r, c), Qt::DisplayRole));
        rows = m.rowCount();
    }
    state.counters["rows"] = rows;
    state.counters["rss_mb"] = benchsupport::statusMb("VmRSS:");
    state.counters["list_mb"] = benchsupport::statusMb("VmRSS:") - rssBefore;
    // VmHWM is the process's peak, which also covers the earlier fill of the folder.
    state.counters["peak_rss_mb"] = benchsupport::statusMb("VmHWM:");
}
BENCHMARK(BM_ListHundredThousandResults)->Unit(benchmark::kMillisecond)->Iterations(5);

// The 1 000 rows and the method table are built outside the loop. Each iteration writes the same
// report.pdf again, and the last file's size gives pdf_kb.
void BM_ReportThousandResultsToPdf(benchmark::State &state)
{
    ensureGuiApplication();
    QTemporaryDir dir;
    QVector<ResultRecord> rows;
    for (int i = 0; i < 1000; ++i)
        rows << sampleResult(i);
    MethodTable methods;
    fillMethodTable(methods);
    // The cells are formatted with the Czech locale.
    const ResultCellFormat format{QLocale(QLocale::Czech, QLocale::CzechRepublic)};
    const QString path = QDir(dir.path()).filePath(QStringLiteral("report.pdf"));
    qint64 bytes = 0;
    for (auto _ : state) {
        QString error;
        if (!writeReportPdf(path, rows, methods, format, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        bytes = QFile(path).size();
    }
    // The page count comes from reportPageCount for 1 000 rows and is not read back from the file.
    state.counters["pages"] = reportPageCount(int(rows.size()));
    state.counters["pdf_kb"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_ReportThousandResultsToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

