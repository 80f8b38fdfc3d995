// Audit trail figures: what its row adds to a kit change and to a stored result (the row is
// written, synced and confirmed in a file of its own), the PIN check, and the walk of the whole
// chain that the results panel's "Audit" runs.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "benchsupport.h"
#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "operators/operatorpins.h"
#include "store/resultstore.h"
#include "results/auditcheck.h"

using namespace tessaly;

namespace {

// Empty databases and trail in `dir`.
void layOut(const QTemporaryDir &dir, Station &station, AuditTrail &trail)
{
    station.programFolder = dir.path();
    benchsupport::QuietDialogs dialogs;
    prepareDatabases(station, dialogs);
    trail.open(dir.filePath(kAuditDatabaseFile));
}

// A kit changed again and again, with (range 1) or without (range 0) its trail rows.
void BM_KitChange(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    QTemporaryDir dir;
    Station station;
    AuditTrail trail(&station.ops);
    layOut(dir, station, trail);
    KitCatalogue kits;
    kits.open(station.kitDatabasePath);
    if (state.range(0))
        kits.setTrail(&trail);
    KitRecord k;
    k.id = 1;
    k.nazevKitu = QStringLiteral("MAG3");
    kits.insert(k);
    int n = 0;
    for (auto _ : state) {
        k.cistota = float(++n % 100);
        if (!kits.update(1, k, QStringLiteral("Oprava překlepu")))
            state.SkipWithError("update failed");
    }
}
BENCHMARK(BM_KitChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A result stored, with (1) or without (0) its trail rows.
void BM_ResultStore(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    QTemporaryDir dir;
    Station station;
    AuditTrail trail(&station.ops);
    layOut(dir, station, trail);
    ResultStore results;
    results.open(station.resultsDatabasePath);
    if (state.range(0))
        results.setTrail(&trail);
    for (auto _ : state) {
        ResultRecord r;
        r.nazevKitu = QStringLiteral("MAG3");
        r.uzivatelM = QStringLiteral("Novák");
        r.metoda = 1;
        r.cistota = 95;
        if (!results.append(r))
            state.SkipWithError("store failed");
    }
}
BENCHMARK(BM_ResultStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chain of a trail of N rows checked from the start.
void BM_TrailVerify(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    QTemporaryDir dir;
    {
        AuditTrail trail;
        trail.open(dir.filePath(kAuditDatabaseFile));
        TrailEntry e;
        e.event = TrailEvent::ResultStored;
        e.newValues = QJsonObject{{QStringLiteral("Cistota"), 95.5}, {QStringLiteral("Nazev_Kitu"), QStringLiteral("MAG3")}};
        e.operatorName = QStringLiteral("Novák");
        for (int i = 0; i < state.range(0); ++i) {
            e.recordId = QString::number(i);
            trail.note(e);
        }
    }
    const QString path = dir.filePath(kAuditDatabaseFile);
    for (auto _ : state) {
        const TrailCheck c = verifyTrailFile(path);
        if (!c.intact)
            state.SkipWithError("chain broken");
    }
    state.counters["rows"] = double(state.range(0));
}
BENCHMARK(BM_TrailVerify)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A program folder of the build tree whose trail holds `rows` keyed rows as the station writes
// them (a change: its pending row with the record's image, then its confirmation; the settings
// file, so that the records check holds no result images and the figure is the chain's), made
// once and kept for the next runs.
QString trailFolderOf(int rows)
{
    const QString folder = QStringLiteral(TESSALY_BINARY_DIR "/bench-trail-%1").arg(rows);
    const QString marker = folder + QStringLiteral("/filled-v1");
    if (QFileInfo::exists(marker))
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Station st;
    st.programFolder = folder;
    benchsupport::QuietDialogs dialogs;
    prepareDatabases(st, dialogs);
    const QString path = QDir(folder).filePath(kAuditDatabaseFile);
    {
        AuditTrail trail;
        trail.open(path);  // the table, its index and the station's key
    }
    const QByteArray key = readTrailKey(folder);
    const QString name = QStringLiteral("bench-trail-fill");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO Trail VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
        QString prev(64, u'0');
        const QString image = QStringLiteral(
            "{\"Cistota\":95.5,\"Datum_Mereni\":\"2026-12-14 09:30:00\",\"Horn_1\":480.25,"
            "\"Metoda\":1,\"Nazev_Kitu\":\"MAG3\",\"Nuklid\":\"Tc-99m\",\"Pozadi\":0.75,"
            "\"Spod_1\":10.5,\"Uzivatel_M\":\"Nováková\"}");
        for (int id = 1; id <= rows; ++id) {
            TrailRow r;
            r.id = id;
            r.time = QStringLiteral("2026-12-14T09:30:00+01:00");
            r.operatorName = QStringLiteral("Nováková");
            r.event = trailEventCode(TrailEvent::SettingsSaved);
            r.recordId = QStringLiteral("MCA.CFG");
            const bool pending = id % 2;
            r.newValues = pending ? image : QString();
            r.state = pending ? QStringLiteral("pending") : QStringLiteral("confirmed");
            r.refersTo = pending ? 0 : id - 1;
            r.prevHash = prev;
            r.hash = trailRowHash(r, key);
            prev = r.hash;
            const QVariantList v = {r.id, r.time, r.operatorName, r.event, r.recordId, QString(""),
                                    r.newValues.isNull() ? QString("") : r.newValues, QString(""),
                                    r.state, r.refersTo, r.prevHash, r.hash};
            for (int k = 0; k < v.size(); ++k)
                q.bindValue(k, v[k]);
            q.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    QFile(marker).open(QIODevice::WriteOnly);
    return folder;
}

// The whole check that "Audit" runs, over a trail of a million rows: the chain walked on its own
// thread under the progress window, while a 5 ms timer stands for the station's clock (its
// longest gap); the process's peak memory from the start of the check (the high-water mark set
// back before it).
void BM_TrailCheckMillion(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    const QString folder = trailFolderOf(int(state.range(0)));
    const QString path = QDir(folder).filePath(kAuditDatabaseFile);
    double longest = 0, peak = 0, before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Set the peak back to what the process holds now (Linux).
            QFile refs(QStringLiteral("/proc/self/clear_refs"));
            if (refs.open(QIODevice::WriteOnly))
                refs.write("5");
        }
        before = benchsupport::statusMb("VmRSS:");
        state.ResumeTiming();
        benchsupport::LoopGapWatch watch(5);
        AuditCheckFiles files;
        files.trail = path;
        files.kits = QDir(folder).filePath(kKitDatabaseFile);
        files.results = QDir(folder).filePath(kResultDatabaseFile);
        const TrailCheck c = runAuditCheck(files).chain;
        longest = std::max(longest, double(watch.longestMs()));
        peak = std::max(peak, benchsupport::statusMb("VmHWM:"));
        if (!c.intact || c.rows != state.range(0))
            state.SkipWithError("chain broken");
    }
    state.counters["rows"] = double(state.range(0));
    state.counters["longest_gap_ms"] = longest;
    state.counters["rss_before_mb"] = before;
    state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_TrailCheckMillion)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The chain alone over the same million rows (no window, no records check): how the whole
// check's time divides.
void BM_TrailChainMillion(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    const QString path = QDir(trailFolderOf(int(state.range(0)))).filePath(kAuditDatabaseFile);
    for (auto _ : state) {
        const TrailCheck c = verifyTrailFile(path);
        if (!c.intact || c.rows != state.range(0))
            state.SkipWithError("chain broken");
    }
    state.counters["rows"] = double(state.range(0));
}
BENCHMARK(BM_TrailChainMillion)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One PIN checked (Argon2id, the library's interactive limits).
void BM_PinCheck(benchmark::State &state)
{
    const QString hash = hashPin(QStringLiteral("2468"));
    for (auto _ : state)
        benchmark::DoNotOptimize(pinMatches(hash, QStringLiteral("2468")));
}
BENCHMARK(BM_PinCheck)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
