#include "longtimer.h"

#include <QSet>

namespace tessaly {

namespace {
// The instances that time a period now. One entry an instance at most: every start is preceded
// by a stop of the same instance. Only the user-interface thread touches it.
QSet<const LongTimer *> &running()
{
    static QSet<const LongTimer *> set;
    return set;
}
}  // namespace

LongTimer::LongTimer(QObject *parent) : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, &LongTimer::FireTimer);
}

LongTimer::~LongTimer()
{
    timer_.stop();
    running().remove(this);
}

void LongTimer::setInterval(std::int32_t milliseconds)
{
    interval_ = milliseconds;
    restart();
}

void LongTimer::setEnabled(bool enabled)
{
    enabled_ = enabled;
    restart();
}

int LongTimer::runningCount()
{
    return int(running().size());
}

void LongTimer::FireTimer()
{
    // A receiver that fails must not stop the timer: the next period comes all the same.
    try {
        emit Timer();
    } catch (...) {
    }
}

void LongTimer::restart()
{
    timer_.stop();
    running().remove(this);
    if (interval_ > 0 && enabled_) {
        timer_.start(int(interval_));
        running().insert(this);
    }
}

}  // namespace tessaly
