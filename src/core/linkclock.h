#pragma once
// The clock that the MCA link and the acquisition reckon their limits by: the reply time limits,
// the waiting out of a cut reply's tail, the pauses between polls and the limit after which a
// silent MCA is given up. The station runs on real (steady) time. A clock can also run a whole
// number of times faster than real time: every limit then passes that much sooner, in the same
// proportions, so a test of a silent MCA waits milliseconds instead of its 15 s.

#include <QElapsedTimer>
#include <QtGlobal>

namespace tessaly {

class LinkClock {
public:
    // Real time, from now.
    LinkClock() { real_.start(); }
    // `factor` times faster than real time (1 or more).
    static LinkClock faster(int factor)
    {
        LinkClock c;
        c.factor_ = factor < 1 ? 1 : factor;
        return c;
    }

    // Milliseconds on this clock since it was made.
    qint64 nowMs() const { return real_.elapsed() * factor_; }
    // The real milliseconds a timer is armed for to wait `ms` on this clock (at least 1 for any
    // wait above 0, so a short wait still lets the event loop run).
    qint64 realMs(qint64 ms) const
    {
        if (ms <= 0)
            return 0;
        return qMax<qint64>(1, (ms + factor_ - 1) / factor_);
    }
    int factor() const { return factor_; }

private:
    QElapsedTimer real_;
    int factor_ = 1;
};

}  // namespace tessaly
