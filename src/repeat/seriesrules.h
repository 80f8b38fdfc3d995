#pragma once
// The rules of a repeated-measurement series, apart from any window: the waiting time, the
// resume on the series' time grid, the stop condition, the row numbering and the texts the
// window shows.

#include <QDateTime>
#include <QString>
#include <cstdint>

#include "opakconfig.h"

namespace tessaly {

// Rows are numbered from 1; from row 20000 on every further measurement overwrites row 20000.
constexpr int kMaxSeriesRows = 20000;
// A new or cleared table shows at least this many rows.
constexpr int kMinSeriesTableRows = 25;
// Rows kept in view while a series runs: the newest 24.
constexpr int kRowsInView = 24;

enum class SeriesState { Idle = 0, Running = 1, Interrupted = 2, Stopped = 3 };

// 3600 x hours + 60 x minutes + seconds.
std::int32_t waitingTime(const SeriesSettings &settings);

// Row number of the next measurement: one more, but never above 20000.
int nextSeriesRow(int currentRow);

// d(x, y): the seconds of the time of day of the difference y - x (3600 x hours + 60 x minutes
// + seconds, rounded to the second); whole days are not counted.
std::int32_t timeOfDaySeconds(const QDateTime &x, const QDateTime &y);

// Where a resumed series stands on its time grid of N + W seconds a period.
//   a  seconds the series had already waited when it was interrupted (negative when it was
//      interrupted during a measurement)
//   p  length of the pause
//   e  seconds from the start of the last measurement to the resume
// The result is the remaining wait: 0 or more means wait that long first and then measure;
// negative means measure at once and wait -result seconds after that measurement. Either way
// the next start falls on the series' grid.
struct ResumeFigures {
    std::int32_t a = 0, p = 0, e = 0, c = 0, s = 0;
    std::int32_t wait = 0;
};
ResumeFigures resumeFigures(std::int32_t a, std::int32_t p, std::int32_t e, std::int32_t N,
                            std::int32_t W);

// The same from the times: t0 the start of the last measurement, ti the interruption, tr the
// resume.
ResumeFigures resumeWait(const QDateTime &t0, const QDateTime &ti, const QDateTime &tr,
                         std::int32_t N, std::int32_t W);

// Stop condition: the count rate N-INT / N (in double precision, then single) at or below the
// STOP rate. N must be at least 1.
struct StopTest {
    float rate = 0;
    bool met = false;
};
StopTest stopTest(std::int64_t headerCounts, std::int32_t N, float stopRate);

// Texts of the window.
QString seriesTimeStamp(const QDateTime &t);            // "dd.MM.yyyy hh:mm:ss"
QString stopWarningText(float rate, float stopRate);    // "Měření ukončeno podmínkou :" ...
QString countdownText(std::int32_t seconds);            // "Čekám : 120 [s]"
QString timesText(double realTime, double liveTime);    // "Čas : 10.0 / 9.8"
QString countsText(std::int64_t windowCounts, std::int64_t headerCounts);  // "N[Imp] = 5 / 9"

// Proposed name of a saved series: "D_" + nuclide + "_" + ddMMyyhhmm + ".CSV", with every
// character a file name cannot hold replaced by "_".
QString proposedSeriesFileName(const QString &nuclideName, const QDateTime &now);
// `name` with ".CSV" added when it has no extension.
QString withCsvExtension(const QString &name);

}  // namespace tessaly
