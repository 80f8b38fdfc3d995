#pragma once
// What the benchmarks share: one GUI application on the offscreen platform, the resident memory
// of a process, and stand-ins for the operator's windows that answer nothing and only count.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "core/dialogs.h"
#include "core/printselectiondialog.h"
#include "core/resultwindows.h"
#include "core/station.h"

namespace benchsupport {

// Fonts and windows need a GUI application; the offscreen platform serves a run without a
// screen. Widgets too: the benchmarks share one application.
inline void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tessaly_bench";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A timer that stands for the station's clock while the measured work runs: the longest gap
// between its ticks (ms), the gap still open at the moment of asking included.
class LoopGapWatch {
public:
    explicit LoopGapWatch(int periodMs)
    {
        clock_.start();
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            gap_ = std::max(gap_, clock_.elapsed() - last_);
            last_ = clock_.elapsed();
        });
        tick_.start(periodMs);
    }
    qint64 longestMs() const { return stopped_ ? gap_ : std::max(gap_, clock_.elapsed() - last_); }
    // Stops the watch: the longest gap up to now stays the answer.
    void stop()
    {
        gap_ = longestMs();
        stopped_ = true;
        tick_.stop();
    }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0, gap_ = 0;
    bool stopped_ = false;
};

// A line of /proc/<pid>/status in MB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline double statusMb(const char *key, const QString &file = QStringLiteral("/proc/self/status"))
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Nobody at the screen: questions get the left button, messages are only counted.
class QuietDialogs : public tessaly::Dialogs {
public:
    int messages = 0;
    int askQuestion(const QString &, const QString &, const QString &, const QString &) override
    {
        ++messages;
        return 1;
    }
    void showMessage(const QString &, const QString &, bool) override { ++messages; }
    void messageBox(tessaly::MessageIcon, const QString &, const QString &) override { ++messages; }
    tessaly::BackgroundChoice askBackground() override { return {}; }
    tessaly::SampleChoice askSampleTime(int) override { return {}; }
    void showAcquisition(const QString &, const QString &, std::function<void()>) override {}
    void closeAcquisition() override {}
    QString saveFileName(const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
};

// A NaI spectrum of a Tc-99m part: a peak near channel 90 on a falling continuum, Poisson
// counts, `scale` times a strong part's.
inline tessaly::Spectrum partSpectrum(double scale, std::mt19937 &rng)
{
    tessaly::Spectrum s{};
    for (int ch = 1; ch <= tessaly::kChannels; ++ch) {
        const double peak = 4000.0 * std::exp(-0.5 * std::pow((ch - 90) / 6.0, 2));
        const double continuum = 300.0 * std::exp(-ch / 120.0) + 2.0;
        std::poisson_distribution<int> p(scale * (peak + continuum));
        s[std::size_t(ch)] = p(rng);
    }
    return s;
}

struct NoWindows : tessaly::ResultWindows {
    int showResultWindow(const tessaly::ResultView &) override { return 1; }
    void showStoredResult(const tessaly::ResultRecord &, const tessaly::ReleasedVerdict &) override {}
};

struct NoSelection : tessaly::PrintSelectionDialog {
    void run(const QStringList &, const QDate &,
             const std::function<void(const tessaly::PrintSelectionCommand &)> &) override {}
};

}  // namespace benchsupport
