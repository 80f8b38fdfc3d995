// Soak: repeated series against the simulator while faults of the line come and go at random
// (seeded), switched on and off through the simulator's control pipe. Checks that the station
// neither crashes nor stalls, that every finished row reaches TEMP.CSV, that memory does not
// grow (VmRSS after warm-up against the end, under 5 MB), and that a clean series works at the
// end. About 30 s by default; TESSALY_SOAK_SECONDS sets the length (scripts/soak-long.sh),
// TESSALY_SOAK_SEED the faults.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <unistd.h>

#include "stationrig.h"
#include "support/linkstate.h"

namespace tessaly::faults {
namespace {

// AddressSanitizer keeps freed blocks in quarantine (up to 256 MB) to catch late use, so the
// resident size of a sanitized build grows without a leak; LeakSanitizer checks leaks there.
#if defined(__SANITIZE_ADDRESS__)
#define TESSALY_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSALY_SOAK_ASAN 1
#endif
#endif
#ifdef TESSALY_SOAK_ASAN
constexpr bool kRssMeasuresLeaks = false;
#else
constexpr bool kRssMeasuresLeaks = true;
#endif
// The event loop standing still is what the gap looks for: a wait on the window thread lasts as
// long as the MCA's time-out (about 5 s). The sanitized build runs several times slower beside
// the suite's other programs and their children, so its gaps of plain work are longer.
#ifdef TESSALY_SOAK_ASAN
constexpr qint64 kStandStillMs = 3000;
#else
constexpr qint64 kStandStillMs = 1000;
#endif

// Resident memory of this process in kB.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Writes one command into the simulator's control pipe (it keeps the pipe open for itself, so
// a writer never blocks).
bool control(const QString &pipe, const QString &command)
{
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray line = command.toUtf8() + '\n';
    const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    return ok;
}

TEST(Soak, RepeatedSeriesWithRandomFaults)
{
    const int seconds = std::max(10, qEnvironmentVariableIsSet("TESSALY_SOAK_SECONDS")
                                         ? qEnvironmentVariableIntValue("TESSALY_SOAK_SECONDS")
                                         : 30);
    const unsigned seed = qEnvironmentVariableIsSet("TESSALY_SOAK_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("TESSALY_SOAK_SEED"))
                              : 1u;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Our own control pipe: the helper's control() keeps every log line it reads, which over a
    // long run would be this process's memory growth, not the station's.
    const QString pipe = work.filePath(QStringLiteral("sim.ctl"));
    test::SimulatorOptions options;
    options.speed = 20;
    options.seed = seed;
    options.extraArguments = {QStringLiteral("--control"), pipe};
    StationRig rig(options);
    QString why;
    ASSERT_TRUE(rig.ready(&why)) << why.toStdString();
    RepeatSeries &series = *rig.series;
    // What a faulty line gives the operator: the link's box for a line gone or a reply cut,
    // the MCA's refusals of a start (and of the last Stop, when it counts nothing), and the
    // series' read error for a row without its final spectrum.
    for (const char *box : {"Chyba komunikace...", "Chyba při čtení spektra !"})
        rig.dialogs.expect(QStringLiteral("box"), QString::fromUtf8(box));
    for (const char *message : {"Měření již probíhá.", "Nastala chyba při startu měření.",
                                "Měření již NEprobíhá."})
        rig.dialogs.expect(QStringLiteral("message"), QString::fromUtf8(message));

    // --- Faults: on for 1 to 6 s, then off for 1 to 5 s, at random ---------------------------
    const QStringList kinds = {"silence", "garbage", "noise", "pieces:100", "late-cr:500", "late-cr",
                               "wrong-address", "busy", "error", "vanish"};
    std::mt19937 rng(seed);
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::map<QString, int> injected;
    int injections = 0, controlFailures = 0;
    QString active;
    QTimer faults;
    faults.setSingleShot(true);
    QObject::connect(&faults, &QTimer::timeout, [&] {
        if (active.isEmpty()) {
            active = kinds[between(0, int(kinds.size()) - 1)];
            const bool ok = control(pipe, active == QLatin1String("vanish") ? QStringLiteral("vanish")
                                                                            : QStringLiteral("fault ") + active);
            controlFailures += !ok;
            ++injected[active];
            ++injections;
            faults.start(between(1000, 6000));
        } else {
            const bool ok = control(pipe, active == QLatin1String("vanish") ? QStringLiteral("appear")
                                                                            : QStringLiteral("clear"));
            controlFailures += !ok;
            active.clear();
            faults.start(between(1000, 5000));
        }
    });

    // --- Rows: each finished row is expected in TEMP.CSV; a series is restarted every 50 rows --
    bool over = false;
    QStringList expectedJournal;
    int rows = 0, measuredRows = 0, seriesRun = 0;
    std::map<QString, int> messages;
    rig.afterRow = [&](int row) {
        expectedJournal << series.table().csvLine(row);
        ++rows;
        measuredRows += !series.table().cell(row, 3).isEmpty();
        // What the operator was shown, counted; the record itself is not kept.
        for (const QString &m : rig.messages())
            ++messages[m.section(u'\n', 0, 0)];
        rig.dialogs.shown.clear();
        if (over || row >= 50)
            series.stop();
    };

    LoopWatch watch;
    long warmRss = -1, peakRss = 0;
    QTimer sampler;
    sampler.setInterval(1000);
    QObject::connect(&sampler, &QTimer::timeout, [&] { peakRss = std::max(peakRss, residentKb()); });
    const int warmUpMs = std::max(10000, seconds * 100);  // 10 % of the run, at least 10 s
    // Timers of this scope only: none of them may fire once the test has ended.
    QTimer warmUp, end, watchdog;
    for (QTimer *t : {&warmUp, &end, &watchdog})
        t->setSingleShot(true);
    QObject::connect(&warmUp, &QTimer::timeout, [&] { warmRss = residentKb(); });
    QObject::connect(&end, &QTimer::timeout, [&] { over = true; });
    // A series that does not end is a failure, never a test that runs for ever.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the series did not end after the soak; stopped";
        over = true;
        series.stop();
    });
    warmUp.start(warmUpMs);
    end.start(seconds * 1000);
    watchdog.start(seconds * 1000 + 120000);

    QElapsedTimer clock;
    clock.start();
    watch.start();
    sampler.start();
    faults.start(between(2000, 5000));
    const SeriesFields fields{QStringLiteral("10"), QStringLiteral("00"), QStringLiteral("00"),
                              QStringLiteral("00"), QStringLiteral("0"), 0};
    while (!over) {
        ASSERT_TRUE(series.start(fields)) << "the series did not start";
        ++seriesRun;
    }
    faults.stop();
    const qint64 soakMs = clock.elapsed();

    // The line clean again: a last series measures both its rows.
    if (!active.isEmpty())
        control(pipe, active == QLatin1String("vanish") ? QStringLiteral("appear") : QStringLiteral("clear"));
    control(pipe, QStringLiteral("clear"));
    QTest::qWait(3000);  // an acquisition the station gave up on ends in the MCA
    rig.buttons.press(ServicePanel::StopButton);  // a refused start left Stop as the one action
    releaseLinkQuiet(rig.st.link);
    const int measuredBefore = measuredRows;
    over = false;
    rig.afterRow = [&](int row) {
        expectedJournal << series.table().csvLine(row);
        ++rows;
        measuredRows += !series.table().cell(row, 3).isEmpty();
        rig.dialogs.shown.clear();
        if (row >= 2)
            series.stop();
    };
    ASSERT_TRUE(series.start(fields));
    watch.stop();
    sampler.stop();
    const long endRss = residentKb();

    EXPECT_EQ(measuredRows - measuredBefore, 2) << "a clean series after the faults measures";
    const QStringList journal = rig.journal();
    EXPECT_EQ(journal.size(), expectedJournal.size()) << "every finished row is in TEMP.CSV";
    EXPECT_TRUE(journal == expectedJournal) << "TEMP.CSV holds the rows as finished, in order";
    EXPECT_EQ(controlFailures, 0);
    EXPECT_GT(injections, 0);
    EXPECT_GT(measuredRows, rows / 4) << "the series measured between the faults";
    ASSERT_GT(warmRss, 0);
    const long growthKb = endRss - warmRss;
    if (kRssMeasuresLeaks) {
        EXPECT_LT(growthKb, 5 * 1024) << "memory grew by " << growthKb << " kB";
    }
    EXPECT_LT(watch.longestGapMs(), kStandStillMs) << "the event loop stood still";
    EXPECT_FALSE(rig.st.link.linkBusy());

    QStringList kindsText;
    for (const auto &[k, n] : injected)
        kindsText << QStringLiteral("%1 x%2").arg(k).arg(n);
    QStringList shownText;
    for (const auto &[m, n] : messages)
        shownText << QStringLiteral("\"%1\" x%2").arg(m).arg(n);
    std::printf("[ soak     ] %lld s (seed %u): %d series, %d rows (%d measured, %d without a spectrum), "
                "%d TEMP.CSV lines\n"
                "[ soak     ] faults injected: %d (%s)\n"
                "[ soak     ] shown: %s\n"
                "[ soak     ] VmRSS after warm-up %ld kB, at the end %ld kB, growth %ld kB, peak %ld kB; "
                "longest event-loop gap %lld ms\n",
                static_cast<long long>(soakMs / 1000), seed, seriesRun + 1, rows, measuredRows,
                rows - measuredRows, int(journal.size()), injections,
                kindsText.join(QStringLiteral(", ")).toUtf8().constData(),
                shownText.join(QStringLiteral(", ")).toUtf8().constData(), warmRss, endRss, growthKb,
                peakRss, static_cast<long long>(watch.longestGapMs()));
    std::fflush(stdout);
}

}  // namespace
}  // namespace tessaly::faults
