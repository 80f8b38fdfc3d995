// Storing a result with the counts behind it: the bytes the counts take in Results.db and the
// time of the one transaction that stores the Result row with them (WAL, synchronous=FULL, on
// the machine's disk), next to a Result row alone.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cmath>
#include <random>

#include "core/dialogs.h"
#include "records/database.h"
#include "records/resultstore.h"

namespace tessaly {
namespace {

// A NaI spectrum of a Tc-99m part: a peak near channel 90 on a falling continuum, Poisson counts.
Spectrum partSpectrum(double scale, std::mt19937 &rng)
{
    // Value-initialised, so channel 0 and any channel the loop does not reach stay zero; the loop
    // fills channels 1 to kChannels.
    Spectrum s{};
    for (int ch = 1; ch <= kChannels; ++ch) {
        // Gaussian peak of height 4000 centred on channel 90 with a width of 6 channels. At
        // channel 96, one width away, it is 4000·e^-0.5 ≈ 2426.
        const double peak = 4000.0 * std::exp(-0.5 * std::pow((ch - 90) / 6.0, 2));
        const double continuum = 300.0 * std::exp(-ch / 120.0) + 2.0;
        // The Poisson mean is the curve times `scale`. At channel 90 with scale 0.05 the curve is
        // 4000 + 300·e^-0.75 + 2 ≈ 4144, so the mean is about 207 counts.
        std::poisson_distribution<int> p(scale * (peak + continuum));
        s[std::size_t(ch)] = p(rng);
    }
    return s;
}

StoredRawData typicalPass()
{
    // A fixed seed gives the same counts on every run, so the byte counters compare between runs.
    std::mt19937 rng(7);
    StoredRawData d;
    d.raw.nuclide = QStringLiteral("Tc-99m");
    d.raw.windowLow = 80;
    d.raw.windowHigh = 104;
    d.raw.energyLow = 126.6f;
    d.raw.energyHigh = 153.4f;
    // Three background readings at a twentieth of the first part's scale; the second part is at
    // full scale, twenty times the first.
    for (int k = 0; k < 3; ++k)
        d.raw.background.push_back(CountReading{200, 9.98, 10, partSpectrum(0.005, rng)});
    d.raw.parts[0] = CountReading{1200, 9.9, 10, partSpectrum(0.05, rng)};
    d.raw.parts[1] = CountReading{24000, 9.6, 10, partSpectrum(1.0, rng)};
    d.expandedU = 0.31;
    return d;
}

// Every dialog returns at once (questions answer 1, choices are empty), so database creation never
// waits on a user.
struct NoDialogs : Dialogs {
    void messageBox(MessageIcon, const QString &, const QString & = {}) override {}
    void showMessage(const QString &, const QString &, bool) override {}
    int askQuestion(const QString &, const QString &, const QString &, const QString &) override { return 1; }
    BackgroundChoice askBackground() override { return {}; }
    SampleChoice askSampleTime(int) override { return {}; }
    void showAcquisition(const QString &, const QString &, std::function<void()>) override {}
    void closeAcquisition() override {}
    QString saveFileName(const QString &, const QString &, const QString &, const QString &) override { return {}; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
};

// A fresh database in a temporary folder, created and then upgraded, so each run starts from an
// empty Result table.
void storeResults(benchmark::State &state, bool withCounts)
{
    QTemporaryDir dir;
    NoDialogs dialogs;
    createResultDatabase(dir.path(), dialogs);
    upgradeDatabases(dir.path());
    ResultStore store;
    if (!store.open(databasePath(dir.path(), kResultDatabaseFile))) {
        state.SkipWithError("cannot open Results.db");
        return;
    }
    const StoredRawData counts = typicalPass();
    for (auto _ : state) {
        ResultRecord r;
        r.nazevKitu = QStringLiteral("Pertechnetát ");
        r.metoda = 1;
        // With counts, the same `counts` goes into every appended row; nullptr stores the Result
        // row alone.
        if (!store.append(r, withCounts ? &counts : nullptr)) {
            state.SkipWithError("append failed");
            return;
        }
    }
    // Set once after the loop, since every iteration stored the same counts; bytes_per_result is
    // the JSON and spectra sizes added.
    if (withCounts) {
        state.counters["json_bytes"] = double(rawDataJson(counts).size());
        state.counters["spectra_bytes"] = double(rawDataSpectra(counts.raw).size());
        state.counters["bytes_per_result"] =
            double(rawDataJson(counts).size() + rawDataSpectra(counts.raw).size());
    }
}

void BM_StoreResultWithCounts(benchmark::State &state) { storeResults(state, true); }
void BM_StoreResultAlone(benchmark::State &state) { storeResults(state, false); }

// Both cases run a fixed 50 appends, so they store the same number of rows.
BENCHMARK(BM_StoreResultWithCounts)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_StoreResultAlone)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace tessaly
