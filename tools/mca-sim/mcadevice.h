#pragma once
// The simulated MCA itself, without any port: it takes one received line at a time (with the
// time it arrived) and says what to send back. The program around it (mca-sim) moves the
// bytes over a pseudo-terminal; tests drive it directly with their own clock.
//
// Frames: "#" + 2-character address + command, ended by CR ("#GA" alone for the address
// query). Noise in front of the "#" is skipped; frames for another address get no reply.
// Replies: "!" + address + command keyword + fields, ended by CR ("!GA" + address for GA).
//
//   GA              -> !GA01
//   CRES;0          -> !01CRES;OK          stops counting, clears the spectrum
//   GS              -> !01GS;hhhh          0100 counting, 0200 calibrating, 0001 high voltage on
//   CST;0;t         -> !01CST;OK           counts t seconds (0: until CSP); the next script entry
//                      !01CST;busy         already counting or calibrating
//                      !01CST;E02          bad time
//   CSP;0           -> !01CSP;OK / !01CSP;NA (nothing was counting)
//   GXT;0, GXT;2,-1 -> !01GXT;1024;s;sum;preset;real;livems;c1|c2|...|c1024|
//                      s 1 counting / 0 not, sum the counts of all channels, preset in s,
//                      real time in s, live time in ms (--fill-counts N: every channel N)
//   GN;HW           -> !01GN;HW;HV=..;MI=..;ZES=..;LLD=..;ULD=..;RINV=..;DEMO=..;R50R=..;FW=mca-sim
//   SN;K=V;...      -> !01SN;OK, !01SN;E01 (unknown key), !01SN;E02 (bad value); keys HV (in
//                      half volts), MI, ZES, LLD, ULD, RINV, DEMO, R50R
//   CSZ;t;c;l;r;w   -> !01CSZ;OK           calibrates t seconds on a Cs-137 check source,
//                                          searching the peak between channels l and r
//   GSZ             -> !01GSZ;status;flag;peak;gain change
//                      status 1 while calibrating, else 0; flag 0 done, 1 no peak found,
//                      2 resulting gain out of limits; peak: the channel where the peak was
//                      found; gain change in percent ("+2.41")
//   anything else   -> !01<keyword>;E01
//
// ZES, HV, MI, DEMO, RINV and R50R are kept and reported; the energy scale is set by the Cs-137
// peak channel (option and calibration) alone, so a station's settings file need not match
// the simulator. LLD and ULD cut the spectrum (ULD only when above LLD).

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "detector.h"
#include "faults.h"
#include "script.h"

namespace mcasim {

struct OutputChunk {
    QByteArray bytes;
    int delayMs = 0;   // pause before these bytes go out
};

struct FrameOutcome {
    bool isFrame = false;          // the line held a frame ("#...")
    bool forUs = false;            // ... addressed to this MCA (or GA)
    std::vector<OutputChunk> reply;
    bool vanishAfterReply = false; // the vanish fault fires once the reply is out
    QString note;                  // an event worth a log line ("acquisition 2 started ...")
};

struct McaOptions {
    QByteArray address = "01";
    double peakChannel = 512;      // Cs-137 channel at start
    double speed = 1.0;            // acquisitions run this many times faster than real time
    double naturalRate = 4.0;      // natural background, counts/s over the spectrum
    double deadTimeUs = 6.0;       // dead time per pulse
    double calibrationRate = 1500; // Cs-137 check source, counts/s in its window
    bool loopScript = false;       // start the script again after its last entry
    std::vector<ScriptEntry> script;
    quint64 seed = 1;
    // Every channel of every spectrum reply reports this count (the widest reply the station
    // can get: -2147483648 gives 1024 values of 11 characters); nothing: the detector's counts.
    std::optional<qint32> fillCounts;
    // The serial number the hardware-settings reply ("GN;HW") gives as "SER=..."; empty: the
    // reply names none, as an MCA without one.
    QByteArray serial = "SIM-0001";
};

class McaDevice {
public:
    McaDevice(McaOptions options, qint64 nowMs);

    // One line received at nowMs (milliseconds of a monotonic clock), without its CR.
    FrameOutcome handleLine(const QByteArray &line, qint64 nowMs);

    // Run-time control.
    FaultSet &faults() { return faults_; }
    void setScript(std::vector<ScriptEntry> entries);
    void skipScriptEntry();
    void setPeakChannel(double channel);
    void setSpeed(double speed, qint64 nowMs);

    // Inspection (tests, status lines).
    int scriptPosition() const { return scriptIndex_; }
    int acquisitionsStarted() const { return acquisitions_; }
    double peakChannel() const { return peakChannel_; }
    bool counting(qint64 nowMs) const;
    int setting(const QString &key) const;
    QString status(qint64 nowMs) const;

private:
    struct Acquisition {
        bool calibration = false;
        double preset = 0;           // simulated seconds, 0: until stopped
        qint64 startMs = 0;
        double speed = 1;
        std::optional<double> stoppedAt;
        Expectation expect;
        double liveFraction = 1;
        std::vector<qint64> counts = std::vector<qint64>(kChannels, 0);
        double liveSampled = 0;
        int calCentre = 0, calLeft = 0, calRight = 0, calWidth = 0;
        bool evaluated = false;
    };

    QByteArray reply(const QByteArray &body) const;  // "!" + address + body
    QByteArray command(const QByteArray &body, qint64 now, QString &note);
    QByteArray gxt(const QByteArray &params, qint64 now);
    QByteArray cst(const QList<QByteArray> &parts, qint64 now, QString &note);
    QByteArray csz(const QList<QByteArray> &parts, qint64 now, QString &note);
    QByteArray sn(const QByteArray &params);
    QByteArray gnhw() const;
    void startAcquisition(const std::vector<SourceRate> &sources, double preset, qint64 now);
    double realSeconds(const Acquisition &a, qint64 now) const;
    bool running(const Acquisition &a, qint64 now) const;
    void sample(Acquisition &a, qint64 now);
    void finishCalibration(qint64 now, QString &note);
    std::vector<OutputChunk> applyOutputFaults(QByteArray text, bool &vanish);
    QByteArray randomBytes(int minLen, int maxLen);

    McaOptions o_;
    double peakChannel_;
    FaultSet faults_;
    std::vector<ScriptEntry> script_;
    int scriptIndex_ = 0;
    int acquisitions_ = 0;
    std::map<QString, int> settings_;
    std::optional<Acquisition> acq_;
    char calStatus_ = '0', calFlag_ = '0';
    QByteArray calPeak_ = "0", calGain_ = "0";
    bool wrongAddress_ = false;   // set while one reply is built
    std::mt19937_64 rng_;
};

// Formats seconds as the reply's real time: at most two decimals, no trailing zeros.
QByteArray formatSeconds(double seconds);

} // namespace mcasim
