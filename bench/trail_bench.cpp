// Audit trail figures: what its row adds to a kit change and to a stored result (the row is
// written, synced and confirmed in a file of its own), the PIN check, and the walk of the whole
// chain that the results panel's "Audit" runs.
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "benchsupport.h"
#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "operators/operatorpins.h"
#include "store/resultstore.h"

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

// One PIN checked (Argon2id, the library's interactive limits).
void BM_PinCheck(benchmark::State &state)
{
    const QString hash = hashPin(QStringLiteral("2468"));
    for (auto _ : state)
        benchmark::DoNotOptimize(pinMatches(hash, QStringLiteral("2468")));
}
BENCHMARK(BM_PinCheck)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
