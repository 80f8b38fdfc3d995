#pragma once
// What a repeated-measurement series needs from the rest of the station: the acquisition, the
// service panel (its plot and lines show the spectra, its nuclide list chooses the window) and
// the main window's buttons. The program hands in LinkRepeatHost (linkrepeathost.h); the pieces
// are behind this small interface so the series logic includes no window of another part.

#include <QString>

namespace tessaly {

class Acquisition;

class RepeatHost {
public:
    virtual ~RepeatHost() = default;

    // The station's measuring cycle (spectrum/acquisition.h).
    virtual Acquisition &acquisition() = 0;

    // The spectrum buffers and the shown window count have just been updated (as during an
    // acquisition or at its end): redraw the service plot and write the service panel's time
    // and count lines.
    virtual void spectrumShown() = 0;

    // The main window during a measurement: `true` disables the toolbar and panel buttons 0, 1,
    // 2 and 10 to 19 and then enables the service panel's "Stop" (15); `false` enables them
    // again and disables "Stop".
    virtual void setMeasuring(bool measuring) = 0;

    // The service panel's nuclide list: its number of entries, and choosing an entry there
    // (0-based), which makes the counted window follow.
    virtual int serviceNuclideCount() const = 0;
    virtual void selectServiceNuclide(int index) = 0;
    // The entry chosen there now (0-based): the nuclide whose window a row counts.
    virtual int serviceNuclide() const = 0;
};

}  // namespace tessaly
