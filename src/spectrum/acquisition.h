#pragma once
// One owner of the measuring cycle. Every measurement of the station (the purity test's parts,
// the service panel's control measurement, the automatic calibration, the rows of a repeated
// series) runs through Acquisition: it holds the busy token for the whole cycle, starts the MCA,
// polls it, stops it when asked, reads the final spectrum, and returns what it measured as a
// value. The window count for a nuclide is computed from that value for the nuclide the caller
// names; nothing that is stored comes from drawing a plot.
//
// One rule for a silent or lost MCA: a measurement gives up on the MCA when no poll has
// succeeded for kSilentMcaLimitMs, or at once when the serial line itself is gone (an unplugged
// adapter; polling on would only repeat the link's own message). Then a stop command is sent
// while the line is there (so that an MCA that comes back is not left counting), and the
// measurement ends as LinkLost without a final read.
//
// No widget here: the callers show the readings through their hooks.

#include <QString>
#include <functional>
#include <optional>

#include "core/station.h"
#include "peakwindow.h"

namespace tessaly {

class McaLink;

// A measurement that has had no good poll for this long gives up on the MCA. Reckoned, like the
// pauses between polls, by the link's clock (McaLink::clock(), core/linkclock.h).
constexpr qint64 kSilentMcaLimitMs = 10000;
// Time between polls while the MCA counts, and between calibration state polls.
constexpr float kPollSeconds = 0.5f;
constexpr float kCalibrationPollSeconds = 1.0f;

// The busy token: while one is held, `linkBusy` is set and the link watch sends nothing. Taken
// by every operation that talks to the MCA and always given back, on every way out.
// (Defined here in full, so that the link's own tests can hold it too.)
class BusyToken {
public:
    explicit BusyToken(LinkState &link) : link_(link) { ++link_.busyTokens_; }
    ~BusyToken() { --link_.busyTokens_; }
    BusyToken(const BusyToken &) = delete;
    BusyToken &operator=(const BusyToken &) = delete;

private:
    LinkState &link_;
};

// The station's quiet times, when the link watch keeps quiet without an operation running: the
// start-up (quiet from the start), the exit dialog and the program's end. The main window's
// dispatcher ends the quiet time after each action that ran to its end, as does "Zpět" of the
// exit dialog. Busy tokens held meanwhile keep `linkBusy` set.
inline void holdLinkQuiet(LinkState &link)
{
    link.quiet_ = true;
}
inline void releaseLinkQuiet(LinkState &link)
{
    link.quiet_ = false;
}

// What one acquisition read: the spectrum (the final one, or the last read while counting when
// the final one never came), its times and header count, and how it ended.
struct SpectrumReading {
    enum class Status {
        Completed,        // ran to its end, final spectrum read
        Stopped,          // the operator's STOP (requestStop)
        StartRefused,     // the MCA refused the start (the link has shown why)
        StartFailed,      // no valid reply to the start
        LinkLost,         // the MCA went silent or the line went away
        FinalReadFailed,  // counting ended, the final spectrum could not be read
    };
    Status status = Status::StartFailed;
    Spectrum counts{};
    double realTime = 0;           // s
    double liveTime = 0;           // s
    std::int64_t headerCounts = 0;
    int reads = 0;                 // spectra read while counting and at the end
    bool stopConfirmed = false;    // Stopped: the MCA took the stop command

    bool completed() const { return status == Status::Completed; }
    // Something was read (a row of a series without its final spectrum shows it).
    bool anySpectrum() const { return reads > 0; }
};

// The outcome of the automatic calibration's cycle.
struct CalibrationRun {
    bool lost = false;           // the MCA went silent or the line went away while it ran
    bool answered = false;       // the MCA answered the state query at the end
    bool spectrumRead = false;   // the spectrum after it was read
    SpectrumReading reading;     // that spectrum
};

class Acquisition {
public:
    Acquisition(Station &station, McaLink &link);

    // What the caller sees of a running measurement.
    struct Hooks {
        // The MCA took the start (counting or refused).
        std::function<void()> started;
        // After each spectrum read while counting: `reading` carries it, and the panels' copy
        // (Station::spectra: the plot's spectrum, the times) shows it.
        std::function<void(const SpectrumReading &reading)> counting;
        // Asked after a failed status poll: true ends the polling and the final read follows
        // (a repeated series that the operator has stopped).
        std::function<bool()> endPolling;
        // Polling is over (the MCA finished, was stopped or given up on), before any stop
        // command or final read.
        std::function<void()> pollingEnded;
    };

    // How a measurement that did not finish leaves the acquisition state. The purity test
    // keeps StopRequested after a STOP or a lost MCA: it ends the pass (the method's parts
    // are judged only after an acquisition that finished). Everything else ends Idle.
    enum class Unfinished { Idle, StopRequested };

    // One acquisition of `presetSeconds`: "CST" with that preset, polls of "GS" and "GXT0"
    // every kPollSeconds, then "GXT1" (or "CSP" after requestStop or a lost MCA).
    SpectrumReading measure(std::int32_t presetSeconds, const Hooks &hooks = {},
                            Unfinished unfinished = Unfinished::Idle);

    // The automatic calibration's cycle after its start ("CSZ") was accepted: "GSZ" every
    // kCalibrationPollSeconds until the MCA reports it idle or the acquisition is stopped,
    // then "GSZ" once more and, when it answered, `beforeFinalRead` and "GXT1".
    CalibrationRun calibrate(const std::function<void()> &beforeFinalRead = {});

    // The operator's STOP of the purity test: the running measurement stops the MCA and ends
    // as Stopped, without a final read.
    void requestStop() { stopRequested_ = true; }
    // The service panel's "Stop": "CSP" at once; a running measurement then reads its final
    // spectrum as after its own end. True when the MCA took the command.
    bool stopCounting();
    // "Zpět" at a question of the purity test that forgets an earlier stop.
    void forgetStop();

    // One spectrum read outside a measurement ("GXT1": the service panel's spectrum save).
    // Nothing when it could not be read; the panels then show what they showed.
    std::optional<SpectrumReading> readSpectrum();

    // The window count of a reading for the nuclide the caller names.
    WindowCount windowCount(const SpectrumReading &reading, int nuclideIndex,
                            double referenceKeV) const;

    AcquisitionState state() const { return station_.link.acquisitionState(); }
    bool measuring() const { return measuring_; }

private:
    bool mcaLost(qint64 sinceGoodPollMs) const;
    // A spectrum read into the buffer; false when it could not be read.
    bool readInto(const QString &command);
    void takeReading(SpectrumReading &r) const;

    Station &station_;
    McaLink &link_;
    // The spectrum the reads of the running acquisition have put together (a reply cut short
    // leaves the channels it did not carry as the read before left them).
    SpectrumBuffer buffer_;
    bool stopRequested_ = false;
    bool measuring_ = false;
};

}  // namespace tessaly
