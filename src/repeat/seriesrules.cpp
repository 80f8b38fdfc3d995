#include "seriesrules.h"

#include <QFileInfo>
#include <cmath>

#include "core/numbers.h"

namespace tessaly {

std::int32_t waitingTime(const SeriesSettings &s)
{
    return 3600 * std::int32_t(s.waitHours) + 60 * std::int32_t(s.waitMinutes) +
           std::int32_t(s.waitSeconds);
}

int nextSeriesRow(int currentRow)
{
    return currentRow + 1 > kMaxSeriesRows ? kMaxSeriesRows : currentRow + 1;
}

std::int32_t timeOfDaySeconds(const QDateTime &x, const QDateTime &y)
{
    if (!x.isValid() || !y.isValid())
        return 0;
    const qint64 ms = std::llabs(x.msecsTo(y));
    const qint64 seconds = (ms + 500) / 1000;
    return std::int32_t(seconds % 86400);
}

ResumeFigures resumeFigures(std::int32_t a, std::int32_t p, std::int32_t e, std::int32_t N,
                            std::int32_t W)
{
    ResumeFigures f;
    f.a = a;
    f.p = p;
    f.e = e;
    f.s = a + p;
    const std::int32_t period = N + W;
    // Position in the current period of the grid, counted from a measurement start.
    f.c = period > 0 ? e % period : 0;
    if (f.s < W) {
        // Still inside the wait that was interrupted: wait what is left of it.
        f.wait = W - f.s;
    } else if (f.s == W) {
        // The wait has just run out: measure now.
        f.wait = 0;
    } else if (f.c == 0) {
        // Exactly on a start of the grid: measure now, then the full wait.
        f.wait = -W;
    } else if (f.c < W) {
        // A measurement started now ends before the next start of the grid: measure at once
        // and wait the rest of the period after it.
        f.wait = f.c - W;
    } else {
        // A measurement started now would run past the next start of the grid: wait for it.
        f.wait = period - f.c;
    }
    return f;
}

ResumeFigures resumeWait(const QDateTime &t0, const QDateTime &ti, const QDateTime &tr,
                         std::int32_t N, std::int32_t W)
{
    return resumeFigures(timeOfDaySeconds(t0, ti) - N, timeOfDaySeconds(ti, tr),
                         timeOfDaySeconds(t0, tr), N, W);
}

StopTest stopTest(std::int64_t headerCounts, std::int32_t N, float stopRate)
{
    StopTest t;
    if (N < 1)
        return t;
    t.rate = float(double(headerCounts) / double(N));
    t.met = t.rate <= stopRate;
    return t;
}

QString seriesTimeStamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString stopWarningText(float rate, float stopRate)
{
    return QString::fromUtf8("Měření ukončeno podmínkou :") + QStringLiteral("\r\n") +
           QStringLiteral("IMP_spektrum / Cas_mereni_o (") + format0_00(rate) +
           QStringLiteral(") < ") + formatGeneral(stopRate);
}

QString countdownText(std::int32_t seconds)
{
    return QString::fromUtf8("Čekám : ") + format0(seconds) + QStringLiteral(" [s]");
}

QString timesText(double realTime, double liveTime)
{
    return QString::fromUtf8("Čas : ") + format0_0(realTime) + QStringLiteral(" / ") +
           format0_0(liveTime);
}

QString countsText(std::int64_t windowCounts, std::int64_t headerCounts)
{
    return QStringLiteral("N[Imp] = ") + QString::number(windowCounts) + QStringLiteral(" / ") +
           QString::number(headerCounts);
}

QString proposedSeriesFileName(const QString &nuclideName, const QDateTime &now)
{
    QString nuclide = nuclideName.trimmed();
    for (QChar &ch : nuclide) {
        if (ch.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(ch))
            ch = u'_';
    }
    return QStringLiteral("D_") + nuclide + u'_' + now.toString(QStringLiteral("ddMMyyhhmm")) +
           QStringLiteral(".CSV");
}

QString withCsvExtension(const QString &name)
{
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    return name + QStringLiteral(".CSV");
}

}  // namespace tessaly
