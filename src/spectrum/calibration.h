#pragma once
// The automatic calibration of the MCA with the Cs-137 check source on the detector: the MCA must
// be idle ("GSZ" status 0), "CSZ" starts it, the acquisition polls its state until it ends, the
// spectrum it counted is read, and the operator is told the result in "Výsledek KALIBRACE".
// No widget here: the service panel asks the operator first and shows the spectrum through the
// hooks.

#include <QString>
#include <functional>

#include "acquisition.h"

namespace tessaly {

class Dialogs;
class McaLink;

class Calibration {
public:
    Calibration(Station &station, McaLink &link, Acquisition &acquisition, Dialogs &dialogs);

    struct Hooks {
        // The MCA took the start: while it runs only Stop acts.
        std::function<void()> started;
        // The display spectrum was emptied before the final read.
        std::function<void()> spectrumCleared;
        // The spectrum counted during the calibration was read.
        std::function<void(const SpectrumReading &)> spectrumRead;
    };

    enum class Outcome {
        NotStarted,  // the MCA was not idle or did not answer (the link has shown why)
        Refused,     // the MCA refused the start (shown in "Výsledek KALIBRACE")
        Finished,    // ran; `resultText` was shown
    };
    struct Result {
        Outcome outcome = Outcome::NotStarted;
        QString resultText;
    };

    // Runs the calibration, holding the busy token throughout.
    Result run(const Hooks &hooks = {});

    static QString resultTitle() { return QStringLiteral("Výsledek KALIBRACE"); }

private:
    Station &station_;
    McaLink &link_;
    Acquisition &acquisition_;
    Dialogs &dialogs_;
};

}  // namespace tessaly
