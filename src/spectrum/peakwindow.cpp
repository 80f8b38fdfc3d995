/*
 * Places a nuclide's keV window on spectrum channels and sums the counts there, and copies read
 * spectra into the panels' state. `countNuclideWindow` chains `kevPerChannel`, `windowLimits` and
 * `windowSum`; `plotTopFor` and `channelEnergy` serve the plot.
 */
#include "peakwindow.h"

#include <algorithm>

#include "core/numbers.h"

namespace tessaly {

namespace {
// Keeps rounded limits far inside the int range before they are narrowed.
constexpr std::int64_t kLimitBound = 100000;

int boundedChannel(double value)
{
    const std::int64_t v = roundHalfEven(value);
    return int(std::clamp<std::int64_t>(v, -kLimitBound, kLimitBound));
}
}  // namespace

float kevPerChannel(double referenceKeV, int peakCentre)
{
    // A zero centre would divide by zero.
    if (peakCentre == 0)
        return 1.0f;
    // E.g. 660.0 keV at `peakCentre` 550 gives 1.2 keV a channel.
    return float(referenceKeV / double(peakCentre));
}

WindowLimits windowLimits(double referenceKeV, int peakCentre, float lowKeV, float highKeV)
{
    WindowLimits w;
    w.kevPerChannel = kevPerChannel(referenceKeV, peakCentre);
    // First whole keV, then channels; the division is in single precision as the width is.
    const auto toChannel = [&](float keV) {
        // E.g. 600.4 keV rounds to 600, and 600 / 1.2f gives channel 500.
        const double wholeKeV = double(std::clamp<std::int64_t>(roundHalfEven(keV), -kLimitBound,
                                                                kLimitBound));
        return boundedChannel(double(float(wholeKeV) / w.kevPerChannel));
    };
    w.low = toChannel(lowKeV);
    w.high = toChannel(highKeV);
    return w;
}

std::int64_t windowSum(const Spectrum &spectrum, int low, int high)
{
    // Channel 0 is never summed; e.g. low -5, high 3 sums channels 1 to 3, and low above high runs
    // no loop.
    const int from = std::max(low, 1);
    const int to = std::min(high, kChannels);
    std::int64_t sum = 0;
    for (int i = from; i <= to; ++i)
        sum += spectrum[std::size_t(i)];
    return sum;
}

WindowCount countNuclideWindow(const Spectrum &spectrum, const NuclideList &nuclides,
                               int peakCentre, double referenceKeV, int nuclideIndex)
{
    WindowCount c;
    c.nuclide = nuclideIndex;
    if (nuclideIndex < 0 || nuclideIndex >= nuclides.size()) {
        // The default limits 0 and -1 stay, so the window is empty; only the channel width is
        // filled in.
        c.kevPerChannel = kevPerChannel(referenceKeV, peakCentre);
        return c;
    }
    const Nuclide &n = nuclides[nuclideIndex];
    const WindowLimits w = windowLimits(referenceKeV, peakCentre, n.windowLowKeV, n.windowHighKeV);
    c.kevPerChannel = w.kevPerChannel;
    c.low = w.low;
    c.high = w.high;
    c.counts = windowSum(spectrum, w.low, w.high);
    return c;
}

void showWindowCount(SpectrumState &state, const WindowCount &count)
{
    state.windowCounts = count.counts;
}

std::int64_t plotTopFor(const Spectrum &spectrum)
{
    std::int32_t top = 10;
    for (int i = 50; i <= kChannels; ++i)
        top = std::max(top, spectrum[std::size_t(i)]);
    // E.g. top 1000 gives 1100; an all-zero spectrum gives 10, then 11.
    return roundHalfEven(double(top) * 1.1);
}

double channelEnergy(int channel, int peakCentre)
{
    if (peakCentre == 0)
        return double(channel);
    // E.g. at `peakCentre` 550, channel 550 is 661.59 keV.
    return double(channel) * kServiceReferenceKeV / double(peakCentre);
}

void clearForAcquisition(SpectrumState &state)
{
    state.windowCounts = 0;
}

void showSpectrum(SpectrumState &state, const SpectrumBuffer &read)
{
    state.displaySpectrum = read.counts;
    state.realTime = read.realTime;
    state.liveTime = read.liveTime;
    state.headerCounts = read.headerCounts;
}

}  // namespace tessaly
