#pragma once
// One station in a temporary program folder, its link open to the MCA simulator on COM1, with
// the pieces that do real work on the MCA: the service panel (control measurement, Stop,
// calibration), the measuring panel (purity test) and the repeated-measurement series. The
// dialogs are scripted: they answer at once and record what the operator was shown.
//
// An event-loop watch (a 10 ms timer) records the longest gap between its ticks: a blocking
// call or a hang on the user-interface thread shows up there, waits that let events run do not.

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "ui/buttonarray.h"
#include "core/resultwindows.h"
#include "core/station.h"
#include "instrument/mcalink.h"
#include "measurement/measuringpanel.h"
#include "store/resultstore.h"
#include "repeat/linkrepeathost.h"
#include "repeat/repeatseries.h"
#include "spectrum/servicepanel.h"
#include "simport/inprocessmca.h"
#include "support/qtwarnings.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

namespace tessaly::faults {

// Result windows answered "Ok" at once; the views are counted.
class OkResultWindows : public ResultWindows {
public:
    int shown = 0;
    int showResultWindow(const ResultView &) override
    {
        ++shown;
        return 1;
    }
    void showStoredResult(const ResultRecord &, const ReleasedVerdict &) override {}
};

// Longest gap between the ticks of a 10 ms timer while it runs.
class LoopWatch {
public:
    LoopWatch()
    {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            ++ticks_;
        });
    }
    void start()
    {
        longest_ = 0;
        ticks_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void stop()
    {
        // The time since the last tick counts too: a call that never gave the loop back.
        longest_ = std::max(longest_, clock_.elapsed() - last_);
        timer_.stop();
    }
    qint64 longestGapMs() const { return longest_; }
    qint64 ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0, ticks_ = 0;
};

class StationRig {
public:
    // Starts the simulator (speed 10 unless given) and opens the link; check ready().
    explicit StationRig(test::SimulatorOptions options = {});
    // The same on the simulated MCA in the test's own process (`mca`), with the link's limits
    // `clockFactor` times faster than real time: for a case that waits out a silent MCA.
    StationRig(test::InProcessMcaOptions options, int clockFactor);
    ~StationRig();

    bool ready(QString *why) const;

    // The operations, each returning when it has ended.
    void controlMeasurement(int seconds = 20);  // service panel "Start" (12)
    void purityTest();           // measuring panel "Start": method 1, background 1 x 10 s, parts 20 s
    void calibration();          // service panel "Kalibrace" (14), START in its question
    // A series of N = 10 s, no wait, STOP rate 0; it runs until `stopSeries` says so after a row.
    void repeatedSeries(std::function<bool(int row)> stopAfter);

    bool enabled(int index) const
    {
        QAbstractButton *b = buttons.button(index);
        return b && b->isEnabled();
    }

    // Messages and boxes shown since the last clear, as "title: text" (status windows of the
    // calibration, "Informace", left out).
    QStringList messages() const;
    int resultRows();
    QStringList journal() const;

    test::TempFolder folder;
    std::unique_ptr<test::Simulator> sim;     // the MCA over a pseudo-terminal, or
    std::unique_ptr<test::InProcessMca> mca;  // the MCA in this process
    LinkClock clock;                          // the link's (real time unless made faster)
    Station st;
    test::QtWarningsFail qtWarnings;  // a Qt warning fails the test
    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    OkResultWindows resultWindows;
    ResultStore results;
    ButtonArray buttons;
    std::vector<std::unique_ptr<QPushButton>> toolbar;
    std::unique_ptr<McaLink> link;
    std::unique_ptr<ServicePanel> service;
    std::unique_ptr<MeasuringPanel> measuring;
    std::unique_ptr<LinkRepeatHost> host;
    std::unique_ptr<RepeatSeries> series;
    std::function<void(int)> afterRow;  // called when a series row is finished

private:
    void setUp();

    QString startError_;
};

}  // namespace tessaly::faults
