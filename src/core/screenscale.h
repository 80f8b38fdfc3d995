#pragma once
// The station is laid out for an 800 x 600 screen. On any other screen the whole program is
// scaled to fit, keeping its proportions, by the window system's scale factor, which has to be
// chosen before the application object exists: the screen is looked at once with a short-lived
// application object, then the factor is set for the real one.
//
// Except where assistive technology (a screen reader, a qualification script driving the
// station through AT-SPI) is listening: the toolkit's accessibility bridge tells it the places of
// controls in unscaled pixels, so a scaled station would send its clicks to the wrong control
// (the wrong kit measured). The station then keeps its 800 x 600 pixels, centred on the screen,
// and every reported place is where the control is.

#include <QSize>

namespace tessaly {

// The factor that fits 800 x 600 into `available` keeping proportions; 1 within a percent of
// it, and 1 whenever assistive technology listens.
double stationScaleFactor(const QSize &available, bool assistiveTechnology);

// True when the desktop's accessibility bus is up and switched on (a screen reader or another
// AT-SPI client), or accessibility is forced on for the toolkit (QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
bool assistiveTechnologyListens();

// Sets QT_SCALE_FACTOR for the application about to be created from the primary screen's
// available area. A factor already set in the environment is kept. Returns the factor in force.
//
// Looking at the screen takes a whole short-lived application on the window system (tens of
// milliseconds on X11, as much again as the real one). With `remembered` the program instead
// takes the factor its last start found on the same display (kept in the user's cache folder)
// and checks it once the real application exists (`stationScaleAskedNow`).
struct StationScale {
    enum class Source { Environment, Fixed, LookedAt, Remembered };
    double factor = 1.0;
    Source source = Source::Fixed;
};
StationScale prepareStationScale(int &argc, char **argv, bool remembered = false);

// The factor the primary screen of the running application asks for, the application having
// been made with `inForce`. A remembered factor that differs from it is replaced by it.
double stationScaleAskedNow(double inForce);

// Where the factor of the last start is kept: $XDG_CACHE_HOME/tessaly/screen-scale (or
// ~/.cache/...), one line per display ("<platform> <display> <factor>").
QString rememberedScaleFile();

// For the station's log: the factor in force and where it came from.
QString stationScaleSetUp();

}  // namespace tessaly
