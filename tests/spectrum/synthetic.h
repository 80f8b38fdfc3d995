#pragma once
// A Cs-137 spectrum as a NaI detector shows it, without noise: the 661.6 keV peak at channel
// `peakCentre`, its Compton continuum and edge, the backscatter bump and the Ba X-rays.
#include <cmath>

#include "core/station.h"

namespace tessaly::test {

inline Spectrum syntheticCs137(int peakCentre = 512, double peakHeight = 4000)
{
    Spectrum s{};
    const double kev = 661.59 / peakCentre;
    const auto gauss = [](double x, double mu, double sigma) {
        return std::exp(-0.5 * (x - mu) * (x - mu) / (sigma * sigma));
    };
    const double sigma = 0.07 * peakCentre / 2.355;  // 7 % resolution at the peak
    const double edge = 477.3 / kev;
    for (int ch = 1; ch <= 1023; ++ch) {
        double v = peakHeight * gauss(ch, peakCentre, sigma);
        v += 0.6 * peakHeight * gauss(ch, 32.0 / kev, 4.0);               // Ba K X-rays
        v += 0.12 * peakHeight * gauss(ch, 184.0 / kev, 18.0);            // backscatter
        v += 0.08 * peakHeight / (1.0 + std::exp((ch - edge) / 12.0));    // Compton continuum
        v += 2.0 * std::exp(-ch / 400.0);                                 // room background
        s[std::size_t(ch)] = std::int32_t(std::lround(v));
    }
    return s;
}

}  // namespace tessaly::test
