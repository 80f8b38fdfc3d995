/*
 * Runs every measuring cycle against the MCA. `measure` and `calibrate` share one pattern: take
 * the busy token, zero `buffer_`, clear the shown window count, then poll in a loop that calls
 * `processEvents` between polls, so that the UI's `requestStop` or `stopCounting` can act while it
 * runs. Each good read is merged into `buffer_`, copied to the panels by `showSpectrum` and into
 * the returned value by `takeReading`. Both loops time the last good poll on the link's clock and
 * give up through `mcaLost`. They read the acquisition state through `state()`, which the link's
 * replies and this class both write.
 */
#include "acquisition.h"

#include <QCoreApplication>

#include "instrument/mcalink.h"

namespace tessaly {

Acquisition::Acquisition(Station &station, McaLink &link) : station_(station), link_(link) {}

bool Acquisition::mcaLost(qint64 sinceGoodPollMs) const
{
    // Either test alone gives up: 10000 ms without a good poll, or a closed port even 0 ms after a
    // good one.
    return sinceGoodPollMs >= kSilentMcaLimitMs || !link_.port().isOpen();
}

bool Acquisition::readInto(const QString &command)
{
    // On nullopt `buffer_` is not touched, so it still holds the previous read.
    const std::optional<SpectrumParse> reply = link_.readSpectrum(command);
    if (!reply)
        return false;
    // The reply is merged into `buffer_`, not put in its place.
    applySpectrumReply(*reply, buffer_);
    return true;
}

void Acquisition::takeReading(SpectrumReading &r) const
{
    // `reads` is counted here, so `anySpectrum()` holds after the first read, whether it came
    // while counting or at the end.
    r.counts = buffer_.counts;
    r.realTime = buffer_.realTime;
    r.liveTime = buffer_.liveTime;
    r.headerCounts = buffer_.headerCounts;
    ++r.reads;
}

SpectrumReading Acquisition::measure(std::int32_t presetSeconds, const Hooks &hooks,
                                     Unfinished unfinished)
{
    LinkState &link = station_.link;
    SpectrumState &sp = station_.spectra;
    // The token lives until the function returns, so each early return gives it back.
    BusyToken busy(link);
    // A `requestStop` left over from before this measurement must not end it.
    stopRequested_ = false;
    SpectrumReading r;

    // A start without a valid reply leaves the state Counting, as the command set it: the MCA
    // may have started, and the service panel then leaves Stop enabled.
    if (!link_.startCounting(presetSeconds)) {
        r.status = SpectrumReading::Status::StartFailed;
        return r;
    }
    if (hooks.started)
        hooks.started();
    // Zeroed only after the start was accepted: a failed start keeps the earlier buffer and window
    // count.
    buffer_.counts.fill(0);
    clearForAcquisition(sp);
    // The start's reply has set the state; anything other than Counting is taken as a refusal.
    if (state() != AcquisitionState::Counting) {
        r.status = SpectrumReading::Status::StartRefused;  // the link has shown the refusal
        return r;
    }

    measuring_ = true;
    const LinkClock &clock = link_.clock();
    // Starting the clock here means an MCA that never answers is given up `kSilentMcaLimitMs`
    // after the start.
    qint64 lastGoodPoll = clock.nowMs();
    bool lost = false;
    while (state() == AcquisitionState::Counting) {
        // Without this the STOP handlers could never run, so `stopRequested_` could not change
        // inside the loop.
        QCoreApplication::processEvents();
        if (stopRequested_)
            break;
        // "GXT0" is sent only when "GS" succeeded; a failed "GXT0" after a good "GS" is also a
        // failed poll and falls to the checks below.
        const bool status = link_.sendMcaCommand(QStringLiteral("GS"));
        if (status && readInto(QStringLiteral("GXT0"))) {
            lastGoodPoll = clock.nowMs();
            showSpectrum(sp, buffer_);
            takeReading(r);
            if (hooks.counting)
                hooks.counting(r);
        } else if (mcaLost(clock.nowMs() - lastGoodPoll)) {
            lost = true;
            break;
        } else if (!status && hooks.endPolling && hooks.endPolling()) {
            break;
        }
        // Checked again after the poll, so a stop or a finished count ends the loop without the
        // half-second wait.
        if (stopRequested_ || state() != AcquisitionState::Counting)
            break;
        link_.waitSeconds(kPollSeconds);
    }
    measuring_ = false;
    if (hooks.pollingEnded)
        hooks.pollingEnded();

    // Used only on the lost and stopped exits; a completed run and a failed final read leave the
    // state as the polling left it.
    const AcquisitionState unfinishedState = unfinished == Unfinished::StopRequested
                                                 ? AcquisitionState::StopRequested
                                                 : AcquisitionState::Idle;
    if (lost) {
        // Stopped should it come back; its final spectrum is not read.
        if (link_.port().isOpen())
            link_.sendMcaCommand(QStringLiteral("CSP"));
        link.acquisitionState_ = unfinishedState;
        r.status = SpectrumReading::Status::LinkLost;
        return r;
    }
    if (stopRequested_) {
        // The state changes whether or not the MCA took "CSP"; `stopConfirmed` records which.
        r.stopConfirmed = link_.sendMcaCommand(QStringLiteral("CSP"));
        link.acquisitionState_ = unfinishedState;
        r.status = SpectrumReading::Status::Stopped;
        return r;
    }
    // Reached when the MCA left Counting or `endPolling` said so; on failure `r` still carries the
    // last reading taken while counting.
    if (!readInto(QStringLiteral("GXT1"))) {
        r.status = SpectrumReading::Status::FinalReadFailed;
        return r;
    }
    showSpectrum(sp, buffer_);
    takeReading(r);
    r.status = SpectrumReading::Status::Completed;
    return r;
}

CalibrationRun Acquisition::calibrate(const std::function<void()> &beforeFinalRead)
{
    LinkState &link = station_.link;
    SpectrumState &sp = station_.spectra;
    BusyToken busy(link);
    stopRequested_ = false;
    CalibrationRun run;
    buffer_.counts.fill(0);
    clearForAcquisition(sp);
    // Set here because the caller sent "CSZ"; the loop runs only while the state stays Counting.
    link.acquisitionState_ = AcquisitionState::Counting;

    measuring_ = true;
    const LinkClock &clock = link_.clock();
    qint64 lastGoodPoll = clock.nowMs();
    for (;;) {
        QCoreApplication::processEvents();
        // Only a state the MCA has just reported ends the polling: after a failed poll the
        // link still holds the "idle" of the query before the start, and a calibration still
        // running must not be taken for finished (nor an earlier one's result for its own).
        bool answered = false;
        // Only an answered "GSZ" moves `lastGoodPoll` and waits `kCalibrationPollSeconds`.
        if (link_.sendMcaCommand(QStringLiteral("GSZ"))) {
            answered = true;
            lastGoodPoll = clock.nowMs();
            link_.waitSeconds(kCalibrationPollSeconds);
        } else if (mcaLost(clock.nowMs() - lastGoodPoll)) {
            // A failed poll is repeated at once; the rule for a silent or lost MCA ends it.
            run.lost = true;
            break;
        }
        // E.g. "GSZ" answers status "1": polling goes on; it answers "0": the loop breaks; "GSZ"
        // fails: a status it left stale never breaks.
        if (stopRequested_ || state() != AcquisitionState::Counting
            || (answered && link.calibrationStatus_ == QLatin1String("0")))
            break;
    }
    measuring_ = false;
    if (run.lost && link_.port().isOpen())
        link_.sendMcaCommand(QStringLiteral("CSP"));
    // Unlike `measure`, every path here ends Idle, a stop included.
    link.acquisitionState_ = AcquisitionState::Idle;
    // This extra "GSZ" is what sets `answered`; without an answer no spectrum is read.
    if (run.lost || !link_.sendMcaCommand(QStringLiteral("GSZ")))
        return run;
    run.answered = true;
    // Emptied before `beforeFinalRead`, so the hook sees a cleared display spectrum.
    buffer_.counts.fill(0);
    sp.displaySpectrum = buffer_.counts;
    if (beforeFinalRead)
        beforeFinalRead();
    if (readInto(QStringLiteral("GXT1"))) {
        showSpectrum(sp, buffer_);
        takeReading(run.reading);
        run.reading.status = SpectrumReading::Status::Completed;
        run.spectrumRead = true;
    } else {
        run.reading.status = SpectrumReading::Status::FinalReadFailed;
    }
    return run;
}

bool Acquisition::stopCounting()
{
    // `stopRequested_` is left alone, so a running `measure` ends on its normal path, with the
    // final read.
    BusyToken busy(station_.link);
    return link_.sendMcaCommand(QStringLiteral("CSP"));
}

void Acquisition::forgetStop()
{
    // Only the state is reset; `stopRequested_` keeps its value.
    station_.link.acquisitionState_ = AcquisitionState::Idle;
}

std::optional<SpectrumReading> Acquisition::readSpectrum()
{
    BusyToken busy(station_.link);
    // A failed read leaves the buffer zeroed but the panels unchanged, because `showSpectrum` is
    // not reached.
    buffer_.counts.fill(0);
    if (!readInto(QStringLiteral("GXT1")))
        return std::nullopt;
    showSpectrum(station_.spectra, buffer_);
    SpectrumReading r;
    takeReading(r);
    r.status = SpectrumReading::Status::Completed;
    return r;
}

WindowCount Acquisition::windowCount(const SpectrumReading &reading, int nuclideIndex,
                                     double referenceKeV) const
{
    // The nuclide list and `peakCentre` are read at call time, not when the reading was taken.
    return countNuclideWindow(reading.counts, station_.nuclides, station_.settings.peakCentre,
                              referenceKeV, nuclideIndex);
}

}  // namespace tessaly
