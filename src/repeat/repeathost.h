#pragma once
// What a repeated-measurement series needs from the rest of the station: the MCA link, the
// service panel (its plot counts the peak window, its nuclide list chooses the window) and the
// main window's buttons. The program hands in LinkRepeatHost (linkrepeathost.h); the pieces
// are behind this small interface so the series logic includes no window of another part.

#include <QString>

namespace tessaly {

class RepeatHost {
public:
    virtual ~RepeatHost() = default;

    // One exchange through the station's command executor (`sendMcaCommand`).
    virtual bool sendMcaCommand(const QString &command) = 0;
    // Waits while the user interface keeps processing events (`waitSeconds`).
    virtual void waitSeconds(double seconds) = 0;
    // False once the serial line itself is gone (an unplugged adapter).
    virtual bool lineOpen() const { return true; }

    // The spectrum buffers have just been updated (as during an acquisition or at its end):
    // redraw the service plot, which counts `windowCounts` for the nuclide selected in the
    // service panel's list, and write the service panel's time and count lines.
    virtual void spectrumShown() = 0;

    // The main window during a measurement: `true` disables the toolbar and panel buttons 0, 1,
    // 2 and 10 to 19 and then enables the service panel's "Stop" (15); `false` enables them
    // again and disables "Stop".
    virtual void setMeasuring(bool measuring) = 0;

    // The service panel's nuclide list: its number of entries, and choosing an entry there
    // (0-based), which makes the counted window follow.
    virtual int serviceNuclideCount() const = 0;
    virtual void selectServiceNuclide(int index) = 0;
};

}  // namespace tessaly
