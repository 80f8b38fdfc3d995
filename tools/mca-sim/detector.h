#pragma once
// The NaI(Tl) detector behind the simulated MCA: turns the sources in front of it into the
// expected counts of each of the 1024 channels per second of live time.
//
// Energy scale: channel c (1..1024) holds the energies around c x keV-per-channel, with
// keV-per-channel = 661.59 / peakChannel, so the Cs-137 photopeak stands at `peakChannel`.
// Each gamma line gives a Gaussian photopeak (FWHM 7 % at 662 keV, growing as sqrt(E) in keV,
// so 7 % x sqrt(662/E) relative), a Compton continuum up to its Compton edge and a small
// backscatter peak; the share of the photopeak falls with energy as in a 2" x 2" crystal.
// A natural background (falling with energy) adds a few counts per second.
//
// Rates: a source's rate is the count rate that the station finds for that nuclide inside the
// nuclide's usual window, in counts per second of live time, counting its window as the
// measuring panel does (660 keV at the station's peak centre, limits rounded first in keV,
// then in channels) with the station's peak centre equal to the simulator's peak channel.
// The natural background comes on top of it (the station's background measurement removes it).

#include <utility>
#include <vector>

#include "nuclides.h"

namespace mcasim {

constexpr int kChannels = 1024;
constexpr double kScaleKeV = 661.59; // the Cs-137 energy the energy scale is tied to

struct SourceRate {
    const Nuclide *nuclide = nullptr;
    double rate = 0;                 // counts per live second in the nuclide's window
};

struct DetectorSettings {
    double peakChannel = 512;        // channel of the Cs-137 photopeak
    int lld = 0;                     // channels below are rejected (0: none)
    int uld = 0;                     // channels above are rejected (only when above lld)
    double naturalRate = 4.0;        // natural background, counts per second over the spectrum
    double resolutionAt662 = 0.07;   // FWHM / E at 662 keV
};

struct Expectation {
    std::vector<double> perChannel = std::vector<double>(kChannels, 0.0); // index 0 = channel 1
    double totalRate = 0;            // all detected pulses per live second, off-scale ones too
};

class DetectorModel {
public:
    explicit DetectorModel(DetectorSettings settings);

    const DetectorSettings &settings() const { return s_; }
    double kevPerChannel() const;
    double fwhmKeV(double keV) const;

    // Expected counts per channel and per live second for these sources plus the natural
    // background.
    Expectation expect(const std::vector<SourceRate> &sources) const;

    // Shape of one nuclide per decay: counts per channel and all detected pulses.
    Expectation nuclideShape(const Nuclide &nuclide) const;

    // The first and last channel (1-based) of a nuclide's window as the station's measuring
    // panel counts it when its peak centre is `peakCentre`.
    static std::pair<int, int> stationWindow(const Nuclide &nuclide, int peakCentre);

private:
    void addLine(double keV, double weight, Expectation &out) const;
    void addGaussian(double centreKeV, double sigmaKeV, double weight, Expectation &out) const;
    void applyDiscriminators(Expectation &e) const;

    DetectorSettings s_;
};

} // namespace mcasim
