#pragma once
// `LongTimer`: a timer for long periods. While it is `Enabled` it raises `Timer` every
// `Interval` milliseconds; `Interval` is a 32-bit count, so a period of many hours (up to about
// 24 days) can be timed. The repeated measurement's `WaitT` ends the waits between measurements
// with one.
//
// Every write of `Interval` or `Enabled` restarts the timer: whatever ran is stopped, and when
// `Interval` is above 0 and `Enabled` is true a new full period begins. An `Interval` of 0 or
// less arms nothing. A new instance has `Interval` 1000 and `Enabled` false and does not run.
//
// The period is timed precisely (not coarsely), so an hour's wait ends on the second rather than
// within the few per cent that a coarse timer allows.

#include <QObject>
#include <QTimer>
#include <cstdint>

namespace tessaly {

class LongTimer : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Interval READ Interval WRITE setInterval)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)

public:
    explicit LongTimer(QObject *parent = nullptr);
    ~LongTimer() override;

    std::int32_t Interval() const { return interval_; }
    void setInterval(std::int32_t milliseconds);

    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // True while a period is being timed (Enabled and Interval above 0).
    bool isRunning() const { return timer_.isActive(); }
    // Milliseconds left of the current period; -1 when not running.
    int remainingTime() const { return timer_.remainingTime(); }

    // Number of LongTimer instances in the process that are timing a period now.
    static int runningCount();

public slots:
    // Raises `Timer`.
    void FireTimer();

signals:
    // Once a period while the timer runs.
    void Timer();

private:
    void restart();

    QTimer timer_;
    std::int32_t interval_ = 1000;
    bool enabled_ = false;
};

}  // namespace tessaly
