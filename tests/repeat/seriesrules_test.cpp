// The series rules without a window: resume on the time grid, stop test, row numbering, the
// table's bookkeeping, its files, and the texts.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "repeat/seriesrules.h"
#include "repeat/seriestable.h"

namespace tessaly {
namespace {

const QDateTime kT0(QDate(2026, 12, 13), QTime(10, 0, 0));

// Start of the next measurement after a resume at tr with the given remaining wait, as seconds
// after t0: a wait of 0 or more comes first; a negative one follows a measurement of N seconds.
qint64 nextStart(const QDateTime &tr, int wait, int N)
{
    const qint64 at = kT0.secsTo(tr);
    return wait >= 0 ? at + wait : at + N - wait;
}

TEST(Resume, TableOfCases)
{
    struct Case {
        const char *what;
        int N, W;
        int interruptedAt;  // seconds after t0
        int pause;
        int wait;           // remaining wait
    };
    const Case cases[] = {
        // Interrupted 100 s into a wait of 300 s, pause 400 s: s = 500 > W, e = 560, c = 200.
        {"grid example", 60, 300, 160, 400, -100},
        {"pause shorter than the wait's rest", 60, 300, 160, 50, 150},
        {"pause ends with the wait", 60, 300, 160, 200, 0},
        {"interrupted measuring, short pause", 60, 300, 30, 100, 230},
        {"interrupted measuring, long pause", 60, 300, 30, 400, -230},
        {"grid measuring when resumed: wait for the next start", 600, 60, 630, 1000, 350},
        {"resumed exactly on a start of the grid", 60, 300, 100, 620, -300},
        {"no waiting time: the grid of N alone", 10, 0, 5, 100, 5},
    };
    for (const Case &c : cases) {
        const QDateTime ti = kT0.addSecs(c.interruptedAt);
        const QDateTime tr = ti.addSecs(c.pause);
        const ResumeFigures f = resumeWait(kT0, ti, tr, c.N, c.W);
        EXPECT_EQ(f.wait, c.wait) << c.what;
        // Every resume lands on the series' grid of N + W seconds.
        EXPECT_EQ(nextStart(tr, f.wait, c.N) % (c.N + c.W), 0) << c.what;
    }
    const ResumeFigures f = resumeWait(kT0, kT0.addSecs(160), kT0.addSecs(560), 60, 300);
    EXPECT_EQ(f.a, 100);
    EXPECT_EQ(f.p, 400);
    EXPECT_EQ(f.e, 560);
    EXPECT_EQ(f.c, 200);
    EXPECT_EQ(f.s, 500);
}

TEST(Resume, EveryPauseLandsOnTheGrid)
{
    for (int N : {1, 60, 600})
        for (int W : {0, 1, 59, 300})
            for (int at = 0; at < N + W; at += 7)          // interrupted `at` s after a start
                for (int pause = 0; pause < 3 * (N + W); pause += 13) {
                    const int e = at + pause;
                    const int wait = resumeFigures(at - N, pause, e, N, W).wait;
                    const int next = wait >= 0 ? e + wait : e + N - wait;
                    ASSERT_EQ(next % (N + W), 0)
                        << "N " << N << " W " << W << " at " << at << " pause " << pause;
                }
}

TEST(Resume, TimeOfDayDifference)
{
    EXPECT_EQ(timeOfDaySeconds(kT0, kT0.addSecs(3725)), 3725);
    EXPECT_EQ(timeOfDaySeconds(kT0, kT0.addMSecs(1499)), 1);
    EXPECT_EQ(timeOfDaySeconds(kT0, kT0.addMSecs(1500)), 2);
    // Across midnight, and whole days not counted.
    const QDateTime late(QDate(2026, 12, 13), QTime(23, 59, 0));
    EXPECT_EQ(timeOfDaySeconds(late, late.addSecs(120)), 120);
    EXPECT_EQ(timeOfDaySeconds(kT0, kT0.addDays(2).addSecs(5)), 5);
    EXPECT_EQ(timeOfDaySeconds(QDateTime(), kT0), 0);
}

TEST(SeriesRules, StopTest)
{
    struct Case {
        qint64 counts;
        int N;
        float stopRate;
        bool met;
    };
    const Case cases[] = {
        {1000, 10, 100.0f, true},        // rate equal to the threshold ends the series
        {1001, 10, 100.0f, false},
        {0, 10, 0.0f, true},             // nothing counted, threshold 0
        {5, 10, 0.0f, false},            // threshold 0 with counts: runs on
        {1, 3, float(1.0 / 3.0), true},  // rate formed in double, compared in single
        {1000, 0, 1e9f, false},          // no measurement time: no rate
    };
    for (const Case &c : cases)
        EXPECT_EQ(stopTest(c.counts, c.N, c.stopRate).met, c.met)
            << c.counts << "/" << c.N << " vs " << c.stopRate;
    EXPECT_EQ(stopWarningText(stopTest(1234, 10, 200).rate, 200),
              QString::fromUtf8("Měření ukončeno podmínkou :\r\nIMP_spektrum / Cas_mereni_o "
                                "(123.40) < 200"));
    EXPECT_EQ(stopWarningText(0.5f, 0.25f).right(8), QStringLiteral(") < 0.25"));
}

TEST(SeriesRules, TextsAndNames)
{
    EXPECT_EQ(seriesTimeStamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
              QStringLiteral("02.01.2026 03:04:05"));
    EXPECT_EQ(countdownText(300), QString::fromUtf8("Čekám : 300 [s]"));
    EXPECT_EQ(timesText(10.04, 9.96), QString::fromUtf8("Čas : 10.0 / 10.0"));
    EXPECT_EQ(countsText(512, 90210), QStringLiteral("N[Imp] = 512 / 90210"));
    const QDateTime at(QDate(2026, 12, 13), QTime(9, 5));
    EXPECT_EQ(proposedSeriesFileName(QStringLiteral("Tc-99m"), at),
              QStringLiteral("D_Tc-99m_1312260905.CSV"));
    EXPECT_EQ(proposedSeriesFileName(QStringLiteral("I/131:a\\b"), at),
              QStringLiteral("D_I_131_a_b_1312260905.CSV"));
    EXPECT_EQ(withCsvExtension(QStringLiteral("/o/D_Tc_1")), QStringLiteral("/o/D_Tc_1.CSV"));
    EXPECT_EQ(withCsvExtension(QStringLiteral("/o/x.csv")), QStringLiteral("/o/x.csv"));
    EXPECT_EQ(waitingTime({10, 1, 2, 3, 0, 0}), 3723);
    EXPECT_EQ(waitingTime({10, 99, 99, 99, 0, 0}), 362439);  // fields are not limited to 59
}

TEST(SeriesTable, RebuildNumbersAtLeast25Rows)
{
    SeriesTable t;
    t.rebuild(100);
    EXPECT_EQ(t.dataRows(), 100);
    EXPECT_EQ(t.rowCount(), 100);
    t.rebuild(3);
    ASSERT_EQ(t.dataRows(), 25);
    EXPECT_EQ(t.cell(25, 0), QStringLiteral("25"));
    EXPECT_EQ(t.cell(25, 1), QString());
    EXPECT_EQ(t.csvLine(7), QStringLiteral("7;;;;"));
    EXPECT_EQ(t.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("čas měření"));
    EXPECT_EQ(SeriesTable::columnWidth(1), 2000 / 15);
}

TEST(SeriesTable, RowBookkeepingUpToRow20000)
{
    SeriesTable t;
    QSignalSpy inserted(&t, &QAbstractItemModel::rowsInserted);
    t.prepareRow(24);
    EXPECT_EQ(t.dataRows(), 25);
    t.prepareRow(25);  // the last row is being written: an empty one follows it
    EXPECT_EQ(t.dataRows(), 26);
    EXPECT_EQ(t.cell(26, 0), QStringLiteral("26"));
    EXPECT_EQ(inserted.count(), 1);

    t.rebuild(19999);
    int row = 19998;
    for (int pass = 0; pass < 5; ++pass) {
        row = nextSeriesRow(row);
        t.prepareRow(row);
        t.setCell(row, 2, QString::number(pass));
    }
    EXPECT_EQ(row, kMaxSeriesRows);
    EXPECT_EQ(t.dataRows(), kMaxSeriesRows + 1);  // no further row per overwrite
    EXPECT_EQ(t.cell(20000, 2), QStringLiteral("4"));
    EXPECT_EQ(t.cell(19999, 2), QStringLiteral("0"));
}

TEST(SeriesTable, LoadShowsTheFileLineForLine)
{
    SeriesTable t;
    t.rebuild(40);
    t.setCell(30, 2, QStringLiteral("old"));
    QStringList lines;
    for (int k = 1; k <= 60; ++k)
        lines << QStringLiteral("%1;13.12.2026 10:00:%2;10;20;5.0").arg(k).arg(k % 60, 2, 10, QChar(u'0'));
    lines[2] = QStringLiteral("3;short");
    lines[3] = QStringLiteral("4;a;b;c;d;extra");
    EXPECT_EQ(t.load(lines), 60);
    EXPECT_EQ(t.dataRows(), 60);  // enlarged to hold every line
    EXPECT_EQ(t.cell(60, 4), QStringLiteral("5.0"));
    EXPECT_EQ(t.csvLine(3), QStringLiteral("3;short;;;"));
    EXPECT_EQ(t.csvLine(4), QStringLiteral("4;a;b;c;d"));
    EXPECT_EQ(t.cell(30, 2), QStringLiteral("10"));

    EXPECT_EQ(t.load({QStringLiteral("1;x;1;2;3.0")}), 1);
    EXPECT_EQ(t.dataRows(), 25);  // no rows of the earlier table stay behind
    EXPECT_EQ(t.csvLine(2), QStringLiteral("2;;;;"));
    EXPECT_TRUE(t.csv().startsWith("1;x;1;2;3.0\r\n2;;;;\r\n"));
    EXPECT_EQ(t.csv().count("\r\n"), 25);
}

TEST(SeriesTable, RowNumbering)
{
    EXPECT_EQ(nextSeriesRow(0), 1);
    EXPECT_EQ(nextSeriesRow(19999), 20000);
    EXPECT_EQ(nextSeriesRow(20000), 20000);
}

}  // namespace
}  // namespace tessaly
