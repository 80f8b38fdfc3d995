#pragma once
// The station is laid out for an 800 x 600 screen. On any other screen the whole program is
// scaled to fit, keeping its proportions, by the window system's scale factor, which has to be
// chosen before the application object exists: the screen is looked at once with a short-lived
// application object, then the factor is set for the real one.

namespace tessaly {

// Sets QT_SCALE_FACTOR for the application about to be created so that 800 x 600 fills as
// much of the primary screen's available area as its proportions allow. A factor already set
// in the environment is kept. Returns the factor in force (1 where none is needed).
double prepareStationScale(int &argc, char **argv);

}  // namespace tessaly
