#pragma once
// Named faults that the simulated MCA can be told to show, on the command line or while it
// runs. A fault is written NAME[:PARAM][*COUNT]:
//   silence        no reply at all
//   garbage        a line of random characters instead of the reply
//   noise          a few random characters in front of the correct reply
//   pieces[:MS]    the reply in three pieces with MS ms between them (default 200)
//   late-cr[:MS]   the reply, then its CR only MS ms later (default 4000)
//   wrong-address  addressed replies carry another device address (GA is answered normally)
//   busy           CST is refused with "CST;busy" (CSZ too)
//   error          CST is refused with "CST;E05"
//   cal-flag-1     the calibration ends with flag 1 (no peak found)
//   cal-flag-2     the calibration ends with flag 2 (gain out of limits)
//   vanish[:N]     after N more replies the line vanishes: the pty is closed and the link
//                  removed, as an unplugged USB adapter does (default 0: at once)
// COUNT makes the fault last for that many replies (or starts, or calibrations) and then go
// away by itself; without it the fault stays until cleared.

#include <QString>
#include <map>
#include <optional>

namespace mcasim {

enum class Fault {
    Silence,
    Garbage,
    Noise,
    Pieces,
    LateCr,
    WrongAddress,
    Busy,
    Error,
    CalFlag1,
    CalFlag2,
    Vanish,
};

struct FaultState {
    int param = 0;      // ms or frames, see above
    int remaining = -1; // uses left, -1: until cleared
};

QString faultName(Fault f);
std::optional<Fault> faultFromName(const QString &name);
int defaultFaultParam(Fault f);

// Parses NAME[:PARAM][*COUNT]; false with a plain description on a fault.
bool parseFault(const QString &text, Fault &fault, FaultState &state, QString *error);

class FaultSet {
public:
    void set(Fault f, FaultState s) { faults_[f] = s; }
    void clear(Fault f) { faults_.erase(f); }
    void clearAll() { faults_.clear(); }
    bool has(Fault f) const { return faults_.count(f) != 0; }
    int param(Fault f) const;
    // Uses the fault once: true when it is on; a counted fault goes away after its last use.
    bool take(Fault f);
    QString describe() const; // "silence, pieces:200" or "none"

private:
    std::map<Fault, FaultState> faults_;
};

} // namespace mcasim
