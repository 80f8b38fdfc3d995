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
double prepareStationScale(int &argc, char **argv);

}  // namespace tessaly
