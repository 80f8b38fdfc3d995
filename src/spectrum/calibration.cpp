#include "calibration.h"

#include <QJsonObject>

#include "core/dialogs.h"
#include "core/trail.h"
#include "instrument/mcalink.h"
#include "servicefields.h"

namespace tessaly {

Calibration::Calibration(Station &station, McaLink &link, Acquisition &acquisition,
                         Dialogs &dialogs)
    : station_(station), link_(link), acquisition_(acquisition), dialogs_(dialogs)
{
}

Calibration::Result Calibration::run(const Hooks &hooks)
{
    const LinkState &link = station_.link;
    BusyToken busy(station_.link);
    Result result;
    if (!link_.sendMcaCommand(QStringLiteral("GSZ")) || link.calibrationStatus() != QLatin1String("0"))
        return result;
    if (!link_.sendMcaCommand(QStringLiteral("CSZ")))
        return result;
    // A start the MCA refused would otherwise end the polling at once and report the flag of
    // an earlier calibration as this one's result.
    if (const QString refused = calibrationRefusedText(link.replyBuffer()); !refused.isEmpty()) {
        dialogs_.showMessage(resultTitle(), refused, true);
        result.outcome = Outcome::Refused;
        return result;
    }
    if (hooks.started)
        hooks.started();

    const CalibrationRun run = acquisition_.calibrate(hooks.spectrumCleared);
    QString text;
    if (run.answered) {
        if (run.spectrumRead) {
            if (hooks.spectrumRead)
                hooks.spectrumRead(run.reading);
        } else {
            dialogs_.messageBox(MessageIcon::Error, spectrumReadError());
        }
        // A spectrum that could not be read leaves the calibration unchecked: never a success.
        text = !run.spectrumRead && link.calibrationFlag() == QLatin1String("0")
                   ? calibrationUnverifiedText()
                   : calibrationResultText(link.calibrationFlag());
    } else {
        text = calibrationNoAnswerText();
    }
    // The MCA has set its own gain: the trail keeps what it reported.
    if (station_.trail) {
        TrailEntry entry;
        entry.event = TrailEvent::Calibration;
        entry.recordId = QStringLiteral("MCA");
        entry.newValues = QJsonObject{{QStringLiteral("result"), text.trimmed()},
                                      {QStringLiteral("flag"), link.calibrationFlag()},
                                      {QStringLiteral("peak"), link.calibrationPeak()},
                                      {QStringLiteral("gainChange"), link.gainChange()}};
        station_.trail->note(entry);
    }
    dialogs_.closeMessage();  // the status window gives way to the result
    dialogs_.showMessage(resultTitle(), text, true);
    result.outcome = Outcome::Finished;
    result.resultText = text;
    return result;
}

}  // namespace tessaly
