// Ten years of results and more: figures over a Results.db of 1 000 000 generated results (the
// list "Vše", today's list, a kit selection, the record sets bound at start-up, the whole program
// started against a bare Qt window), and a 100 000-result report written in steps while the
// event loop's longest gap is watched.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

#include "benchsupport.h"
#include "core/station.h"
#include "store/database.h"
#include "store/recordsets.h"
#include "results/report.h"
#include "store/resultquery.h"
#include "results/resultsbrowser.h"
#include "store/resultstore.h"

using namespace tessaly;
using benchsupport::NoSelection;
using benchsupport::NoWindows;
using Quiet = benchsupport::QuietDialogs;

namespace {

constexpr int kMillion = 1000000;

const char *const kKits[] = {"MAA Rotop", "DTPA", "Nanocoll", "HMPAO Ceretec", "MAG3",
                             "Sestamibi", "Tetrofosmin", "MDP Medronát"};

// The last result stored now; going back in time 5 minutes a result (a million results span
// about ten years).
QDateTime resultTime(int i, int count)
{
    static const QDateTime newest = QDateTime(QDate::currentDate(), QTime(12, 0));
    return newest.addSecs(-qint64(count - 1 - i) * 300);
}

// A program folder of the build tree holding `count` generated results (made once, kept for
// the next runs), with the station's sample files.
QString resultsFolder(int count)
{
    const QString folder = QStringLiteral(TESSALY_BINARY_DIR "/bench-results-%1").arg(count);
    const QString marker = folder + QStringLiteral("/filled-v2-") + QDate::currentDate().toString(Qt::ISODate);
    if (QFileInfo::exists(marker))
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const char *f : {"MCA.CFG", "NUKLIDY.DAT", "OPAK.CFG", "uzivatel.txt"})
        QFile::copy(QStringLiteral(TESSALY_BINARY_DIR "/sample/") + QLatin1String(f),
                    folder + u'/' + QLatin1String(f));
    QFile::copy(QStringLiteral(TESSALY_BINARY_DIR "/MANUAL.html"), folder + QStringLiteral("/MANUAL.html"));
    QDir(folder).mkdir(QStringLiteral("SPEKTRA"));
    Quiet dialogs;
    Station st;
    st.programFolder = folder;
    prepareDatabases(st, dialogs);
    const QString name = QStringLiteral("bench-million-fill");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(st.resultsDatabasePath);
        db.open();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, "
            "Spod_1, Spod_2, Horn_1, Horn_2, Cistota, Necistota, Pozadi, Par_1, Par_2, "
            "Spod_3, Horn_3) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        for (int i = 0; i < count; ++i) {
            const QVariantList v = {i + 1, databaseDateText(resultTime(i, count)),
                                    QStringLiteral("Nováková"),
                                    i % 1000 == 999 ? QStringLiteral("Leukoscan")  // a rare kit
                                                    : QString::fromUtf8(kKits[i % 8]),
                                    1 + i % 13, QStringLiteral("Tc-99m"), 10.5 + i % 7,
                                    12.0, 480.25 + i % 11, 3.5, 90.0, 5.0, 0.75, QVariant(),
                                    QVariant(), 40.0, 4.0};
            for (int k = 0; k < v.size(); ++k)
                q.bindValue(k, v[k]);
            q.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    upgradeDatabases(folder);  // the index, as the first start after an upgrade makes it
    QFile(marker).open(QIODevice::WriteOnly);
    return folder;
}

struct MillionStation {
    Station station;
    Quiet dialogs;
    RecordSets sets;
    NoWindows windows;
    NoSelection selection;
    std::unique_ptr<ResultsBrowser> browser;
    explicit MillionStation(const QString &folder)
    {
        station.programFolder = folder;
        fillMethodTable(station.methodNames);
        station.kitDatabasePath = databasePath(folder, kKitDatabaseFile);
        station.resultsDatabasePath = databasePath(folder, kResultDatabaseFile);
        bindRecordSets(station, dialogs, sets);
        browser = std::make_unique<ResultsBrowser>(station, sets, dialogs, windows, selection);
    }
};

// The list as the operator asks for it and the first screenful of cells as the view asks.
void listAndShow(benchmark::State &state, const std::function<ResultFilter()> &filter)
{
    benchsupport::ensureGuiApplication();
    static MillionStation st(resultsFolder(kMillion));
    int rows = 0;
    for (auto _ : state) {
        if (!st.browser->queryResults(filter())) {
            state.SkipWithError("the query failed");
            return;
        }
        const ResultsModel &m = st.browser->model();
        for (int r = 0; r < 14; ++r)
            for (int c = 1; c <= 4; ++c)
                benchmark::DoNotOptimize(m.data(m.index(r, c), Qt::DisplayRole));
        rows = m.resultCount();
    }
    state.counters["rows"] = rows;
    state.counters["rss_mb"] = benchsupport::statusMb("VmRSS:");
}

void BM_MillionListAll(benchmark::State &state)
{
    listAndShow(state, [] { return allResultsFilter(); });
}
BENCHMARK(BM_MillionListAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MillionListToday(benchmark::State &state)
{
    listAndShow(state, [] { return todayFilter(QDate::currentDate()); });
}
BENCHMARK(BM_MillionListToday)->Unit(benchmark::kMillisecond)->Iterations(20);

// The reference for "Vše": every row number read before the list shows, in one go on the window
// thread (how the list was read before it came in parts).
void BM_MillionRowidsAtOnce(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    ResultListSource source;
    if (!source.open(databasePath(resultsFolder(kMillion), kResultDatabaseFile))) {
        state.SkipWithError("cannot open Results.db");
        return;
    }
    qsizetype rows = 0;
    for (auto _ : state) {
        QVector<qint64> ids;
        source.selectRowids(allResultsFilter(), &ids);
        rows = ids.size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_MillionRowidsAtOnce)->Unit(benchmark::kMillisecond)->Iterations(5);

// "Vše" until the whole list is there: the first part at once, the rest read in steps from the
// event loop while a 5 ms timer stands for the station's clock (its longest gap).
void BM_MillionListAllWhole(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    static MillionStation st(resultsFolder(kMillion));
    double longest = 0;
    int rows = 0;
    for (auto _ : state) {
        benchsupport::LoopGapWatch watch(5);
        if (!st.browser->queryResults(allResultsFilter())) {
            state.SkipWithError("the query failed");
            return;
        }
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (st.browser->listingDone())
                wait.quit();
        });
        poll.start(1);
        wait.exec();
        longest = std::max(longest, double(watch.longestMs()));
        rows = st.browser->model().resultCount();
    }
    state.counters["rows"] = rows;
    state.counters["longest_gap_ms"] = longest;
    state.counters["rss_mb"] = benchsupport::statusMb("VmRSS:");
}
BENCHMARK(BM_MillionListAllWhole)->Unit(benchmark::kMillisecond)->Iterations(3);

// A year of two kits out of eight (the print selection with two kits ticked).
void BM_MillionKitSelectionYear(benchmark::State &state)
{
    listAndShow(state, [] {
        const QDate today = QDate::currentDate();
        return rangeFilter(QDateTime(today.addYears(-1), QTime(0, 0)), QDateTime(today, QTime(23, 59, 59)),
                           {QStringLiteral("MAA"), QStringLiteral("DTPA")});
    });
}
BENCHMARK(BM_MillionKitSelectionYear)->Unit(benchmark::kMillisecond)->Iterations(5);

// The row numbers of two kits of eight over a year (x/0, 26 316 results) or all ten years (x/1,
// 250 000 results), or a rare kit (one result in a thousand) over ten years (x/2): 0/x with the kit condition
// (LIKE, contains) judged on every row of the range, as before the index on the kit name; 1/x as
// the list reads them now, the matching kit names found first and their results read from the
// index on the kit name.
void BM_MillionKitRowids(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    const QString folder = resultsFolder(kMillion);
    ResultListSource source;
    if (!source.open(databasePath(folder, kResultDatabaseFile))) {
        state.SkipWithError("cannot open Results.db");
        return;
    }
    const QDate today = QDate::currentDate();
    const ResultFilter filter =
        rangeFilter(QDateTime(today.addYears(state.range(1) ? -11 : -1), QTime(0, 0)),
                    QDateTime(today, QTime(23, 59, 59)),
                    state.range(1) == 2 ? QStringList{QStringLiteral("Leukoscan")}
                                        : QStringList{QStringLiteral("MAA"), QStringLiteral("DTPA")});
    qsizetype rows = 0;
    for (auto _ : state) {
        QVector<qint64> ids;
        if (state.range(0) == 0) {
            const SqlStatement st = resultListSql(filter, QStringLiteral("rowid"));
            QSqlQuery q(QSqlDatabase::database(QSqlDatabase::connectionNames().constFirst()));
            for (const QString &c : QSqlDatabase::connectionNames())
                if (QSqlDatabase::database(c, false).databaseName().endsWith(QStringLiteral("Results.db")))
                    q = QSqlQuery(QSqlDatabase::database(c));
            q.setForwardOnly(true);
            q.prepare(st.sql);
            for (const QVariant &v : st.values)
                q.addBindValue(v);
            q.exec();
            while (q.next())
                ids.append(q.value(0).toLongLong());
        } else {
            source.selectRowids(filter, &ids);
        }
        rows = ids.size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_MillionKitRowids)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Args({0, 2})->Args({1, 2})->Unit(benchmark::kMillisecond)->Iterations(5);

// The record sets bound when the main window loads (both files opened and checked).
void BM_MillionBindRecordSets(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    const QString folder = resultsFolder(kMillion);
    Station station;
    station.programFolder = folder;
    station.kitDatabasePath = databasePath(folder, kKitDatabaseFile);
    station.resultsDatabasePath = databasePath(folder, kResultDatabaseFile);
    Quiet dialogs;
    for (auto _ : state) {
        RecordSets sets;
        if (!bindRecordSets(station, dialogs, sets)) {
            state.SkipWithError("binding failed");
            return;
        }
    }
}
BENCHMARK(BM_MillionBindRecordSets)->Unit(benchmark::kMillisecond)->Iterations(20);

// "Export" of the million listed results into a CSV file: the file written a chunk at a time as
// the rows are read. Peak resident memory during the export (the process's high-water mark,
// reset before it) against the same list read into memory whole, as the export did before, and
// the longest gap of a 10 ms timer meanwhile.
namespace {

void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct SavingDialogs : Quiet {
    QString path;
    QString saveFileName(const QString &, const QString &, const QString &, const QString &) override
    {
        return path;
    }
};

}  // namespace

void BM_MillionExportCsv(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    const bool whole = state.range(0) == 1;
    const QString folder = resultsFolder(kMillion);
    QTemporaryDir out;
    Station station;
    station.programFolder = folder;
    fillMethodTable(station.methodNames);
    station.kitDatabasePath = databasePath(folder, kKitDatabaseFile);
    station.resultsDatabasePath = databasePath(folder, kResultDatabaseFile);
    SavingDialogs dialogs;
    dialogs.path = out.filePath(QStringLiteral("export.csv"));
    RecordSets sets;
    NoWindows windows;
    NoSelection selection;
    bindRecordSets(station, dialogs, sets);
    ResultsBrowser browser(station, sets, dialogs, windows, selection);
    if (!browser.queryResults(allResultsFilter()) || !browser.completeListing()) {
        state.SkipWithError("listing failed");
        return;
    }
    double before = 0, peak = 0, bytes = 0, rows = 0;
    // A 10 ms timer stands for the station's clock: its longest gap while the export runs.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    for (auto _ : state) {
        before = benchsupport::statusMb("VmRSS:");
        resetPeakRss();
        tick.start(10);
        sinceTick.start();
        if (whole) {
            const QVector<ResultRecord> all = browser.model().allResults();
            rows = double(all.size());
        } else {
            if (browser.exportCsv().isEmpty()) {
                state.SkipWithError("export failed");
                return;
            }
            bytes = double(QFileInfo(dialogs.path).size());
            rows = double(browser.model().resultCount());
        }
        peak = benchsupport::statusMb("VmHWM:");
        longestGap = std::max(longestGap, sinceTick.elapsed());
        tick.stop();
    }
    state.counters["longest_gap_ms"] = double(longestGap);
    state.counters["rows"] = rows;
    state.counters["rss_before_mb"] = before;
    state.counters["peak_rss_mb"] = peak;
    state.counters["file_mb"] = bytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_MillionExportCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole program started as a process against the simulator, a million results stored, until
// it logs that its main window is usable (the start-up's whole content painted and the event loop
// back to serving touches: the operators and nuclides read, the kit list filled); side by side in
// the same run with a bare Qt window of 800 x 600 started until its first paint has been made and
// its event loop is back. Medians of the runs. On the offscreen platform (no window system at
// all), and on X11 as the station runs, on an X server of this run's own (Xvfb) with a screen of
// 800 x 600 and of 1280 x 1024 (the station scaled by 1.6).
struct Started {
    double ms = -1;         // "main window usable"
    double doneMs = -1;     // "start-up done": the MCA brought up as well
    double rssMb = -1;
};

Started startProgram(const QString &folder, const QProcessEnvironment &env)
{
    const QString log = folder + QStringLiteral("/tessaly.log");
    QFile::remove(log);
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(TESSALY_BINARY_DIR "/tessaly"), {QStringLiteral("--data-dir"), folder});
    Started s;
    while (t.elapsed() < 20000) {
        QFile f(log);
        const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        if (s.ms < 0 && text.contains("main window usable")) {
            s.ms = double(t.nsecsElapsed()) / 1e6;
            s.rssMb = benchsupport::statusMb("VmRSS:", QStringLiteral("/proc/%1/status").arg(p.processId()));
        }
        if (text.contains("start-up done")) {
            s.doneMs = double(t.nsecsElapsed()) / 1e6;
            if (s.ms >= 0)  // the MCA brought up too: the program is ended in its working state
                break;
        }
        if (p.state() == QProcess::NotRunning)
            break;
        QThread::usleep(500);
    }
    p.terminate();
    if (!p.waitForFinished(8000))
        p.kill();
    p.waitForFinished(3000);
    return s;
}

double startBareWindow(const QProcessEnvironment &env, bool withText = false)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(TESSALY_BINARY_DIR "/bench-bare-window"),
            withText ? QStringList{QStringLiteral("--text")} : QStringList{});
    double ms = -1;
    while (t.elapsed() < 20000) {
        if (p.waitForReadyRead(1) || p.bytesAvailable())
            if (p.readAll().contains("shown")) {
                ms = double(t.nsecsElapsed()) / 1e6;
                break;
            }
        if (p.state() == QProcess::NotRunning)
            break;
    }
    p.kill();
    p.waitForFinished(3000);
    return ms;
}

// An X server of the benchmark's own, gone with it.
struct OwnXServer {
    QProcess server;
    QString display;
    bool start(const QSize &screen)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        for (int n = 140; n < 160 && display.isEmpty(); ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            server.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!server.waitForStarted(5000))
                return false;
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 5000 && server.state() == QProcess::Running
                   && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                QThread::msleep(20);
            if (server.state() == QProcess::Running
                && QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                display = QStringLiteral(":%1").arg(n);
            else
                server.waitForFinished(3000);
        }
        return !display.isEmpty();
    }
    ~OwnXServer()
    {
        server.terminate();
        server.waitForFinished(3000);
    }
};

// Argument: 0 offscreen, 1 X11 800 x 600, 2 X11 1280 x 1024.
void BM_StartupWholeProgramVsBareWindow(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    const QString folder = resultsFolder(kMillion);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    // The scale the station remembers from its last start on this display (made by the
    // unmeasured start below), as on a station's every start but its first.
    QTemporaryDir cache;
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    OwnXServer x;
    if (state.range(0) == 0) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        if (!x.start(state.range(0) == 1 ? QSize(800, 600) : QSize(1280, 1024))) {
            state.SkipWithError("no X server for the run (Debian: xvfb)");
            return;
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display);
    }
    QProcess sim;
    sim.start(QStringLiteral(TESSALY_BINARY_DIR "/mca-sim"), {folder, QStringLiteral("--seed"), QStringLiteral("1")});
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(folder + QStringLiteral("/COM1")) && wait.elapsed() < 10000)
        QThread::msleep(20);
    // One start first, unmeasured: the files' pages come into the system's cache.
    startProgram(folder, env);
    startBareWindow(env);
    std::vector<double> program, done, bare, bareText, rss;
    for (auto _ : state) {
        const Started s = startProgram(folder, env);
        const double b = startBareWindow(env);
        bareText.push_back(startBareWindow(env, true));
        if (s.ms < 0 || b < 0) {
            state.SkipWithError("a program did not come up");
            break;
        }
        program.push_back(s.ms);
        done.push_back(s.doneMs);
        bare.push_back(b);
        rss.push_back(s.rssMb);
        state.SetIterationTime(s.ms / 1e3);
    }
    sim.terminate();
    sim.waitForFinished(3000);
    if (program.empty())
        return;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["program_ms"] = median(program);
    state.counters["startup_done_ms"] = median(done);
    state.counters["bare_window_ms"] = median(bare);
    state.counters["ratio"] = median(program) / median(bare);
    state.counters["bare_window_text_ms"] = median(bareText);
    state.counters["program_rss_mb"] = median(rss);
}
BENCHMARK(BM_StartupWholeProgramVsBareWindow)->Arg(0)->Arg(1)->Arg(2)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference for the report: the same 100 000 results read at once and written in one go
// (as "Tisk" did before), the same 10 ms timer beside it.
void BM_ReportHundredThousandAtOnce(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    static MillionStation st(resultsFolder(kMillion));
    const QDate today = QDate::currentDate();
    const ResultFilter filter = rangeFilter(QDateTime(resultTime(kMillion - 100000, kMillion).date(), QTime(0, 0)),
                                            QDateTime(today, QTime(23, 59, 59)));
    double longest = 0;
    for (auto _ : state) {
        if (!st.browser->queryResults(filter) || !st.browser->completeListing()) {
            state.SkipWithError("the query failed");
            return;
        }
        benchsupport::LoopGapWatch watch(10);
        const QVector<ResultRecord> rows = st.browser->model().allResults();
        QTemporaryDir dir;
        QString error;
        MethodTable methods;
        fillMethodTable(methods);
        writeReportPdf(dir.filePath(QStringLiteral("r.pdf")), rows, methods, st.browser->model().format(), &error);
        QCoreApplication::processEvents();
        longest = double(watch.longestMs());
        state.counters["rows"] = double(rows.size());
    }
    state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_ReportHundredThousandAtOnce)->Unit(benchmark::kSecond)->Iterations(1);

// "Tisk" of 100 000 listed results (no printer: the PDF in REPORTS) through the results browser,
// with a 10 ms timer standing for the station's clock: the longest gap between its ticks, the
// whole time, and the memory the list holds afterwards.
void BM_ReportHundredThousandInSteps(benchmark::State &state)
{
    benchsupport::ensureGuiApplication();
    static MillionStation st(resultsFolder(kMillion));
    st.browser->setPrinterCheck([] { return false; });
    const QDate today = QDate::currentDate();
    // The newest 100 000 results: about the last 347 days.
    const ResultFilter filter = rangeFilter(QDateTime(resultTime(kMillion - 100000, kMillion).date(), QTime(0, 0)),
                                            QDateTime(today, QTime(23, 59, 59)));
    double longest = 0, pages = 0, rssAfter = 0, rssBefore = 0, peak = 0;
    int rows = 0, kept = 0;
    for (auto _ : state) {
        if (!st.browser->queryResults(filter)) {
            state.SkipWithError("the query failed");
            return;
        }
        rssBefore = benchsupport::statusMb("VmRSS:");
        benchsupport::LoopGapWatch watch(10);
        const ReportOutcome out = st.browser->print();
        watch.stop();
        if (!out.ok) {
            state.SkipWithError("the report failed");
            return;
        }
        longest = double(watch.longestMs());
        rows = st.browser->model().resultCount();
        pages = reportPageCount(rows);
        rssAfter = benchsupport::statusMb("VmRSS:");
        peak = benchsupport::statusMb("VmHWM:");
        kept = st.browser->model().keptRows();
        QFile::remove(out.pdfPath);
    }
    state.counters["rows"] = rows;
    state.counters["pages"] = pages;
    state.counters["longest_gap_ms"] = longest;
    state.counters["rss_before_mb"] = rssBefore;
    state.counters["rss_after_mb"] = rssAfter;
    state.counters["peak_rss_mb"] = peak;
    state.counters["rows_kept"] = kept;
}
BENCHMARK(BM_ReportHundredThousandInSteps)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
