#pragma once
// The spectrum buffers of an acquisition and the count in a nuclide's peak window.
// No widget here. A measurement counts its window from the spectrum it read; the plots only draw.

#include <cstdint>

#include "core/station.h"
#include "instrument/mcaprotocol.h"

namespace tessaly {

// The Cs-137 line that the service panel and the repeated measurement scale energies by, and the
// rounder figure the purity measurement has always used. Both put the line at `peakCentre`.
constexpr double kServiceReferenceKeV = 661.59;
constexpr double kMeasuringReferenceKeV = 660.0;

// Energy width of one channel in keV; one keV a channel when the peak centre is not set (0).
float kevPerChannel(double referenceKeV, int peakCentre);

// A nuclide window's channel limits: each keV limit is first rounded to whole keV, then divided by
// the channel width and rounded to a channel (both halves to even). Limits far outside the
// spectrum are held at +/-100000 so nothing overflows; the sum clips them.
struct WindowLimits {
    float kevPerChannel = 1;
    int low = 0;
    int high = 0;
};
WindowLimits windowLimits(double referenceKeV, int peakCentre, float lowKeV, float highKeV);

// Sum of the counts in channels low to high, both included, clipped to the spectrum's channels
// 1 to 1024; 0 when low is above high.
std::int64_t windowSum(const Spectrum &spectrum, int low, int high);

// The count in one nuclide's peak window of one spectrum.
struct WindowCount {
    int nuclide = -1;           // 0-based NuclideList index of the nuclide counted
    int low = 0;                // first channel of the window
    int high = -1;              // last channel of the window
    float kevPerChannel = 1;    // energy width of one channel
    std::int64_t counts = 0;
};

// Counts the window of nuclide `nuclideIndex` (0-based) in `spectrum`, its keV limits placed on
// the channels by `referenceKeV` at `peakCentre`. A nuclide index with no nuclide behind it (an
// empty nuclide file) gives an empty window and 0 counts.
WindowCount countNuclideWindow(const Spectrum &spectrum, const NuclideList &nuclides,
                               int peakCentre, double referenceKeV, int nuclideIndex);

// Puts a window count where the panels' count lines read it (windowCounts); `windowNuclide` is
// left alone: it is the purity test's nuclide, set where a kit is chosen or a series names its
// nuclide.
void showWindowCount(SpectrumState &state, const WindowCount &count);

// Top of the vertical scale: the largest count from channel 50 on, at least 10, times 1.1 rounded
// to the nearest integer (halves to even). Channels below 50 (the noise edge) never set it.
std::int64_t plotTopFor(const Spectrum &spectrum);

// Energy of a channel in keV on the service panel's scale (one keV a channel while the peak
// centre is 0).
double channelEnergy(int channel, int peakCentre);

// The steps of every acquisition on the panels:
// before it starts, the shown window count becomes zero;
void clearForAcquisition(SpectrumState &state);
// after each read, while counting and at the end, the plot and the time and count lines show
// the spectrum read.
void showSpectrum(SpectrumState &state, const SpectrumBuffer &read);

}  // namespace tessaly
