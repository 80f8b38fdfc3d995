/*
 * Builds the expected spectrum per live second. expect scales each source's nuclideShape so that
 * its sum over stationWindow equals the requested rate, then adds the natural background and
 * applies the discriminators once more. nuclideShape sums addLine over the gamma lines, and each
 * line adds a photopeak, a smeared Compton continuum and a backscatter peak, weighted by
 * efficiency and peakFraction. addGaussian integrates a normal density over each channel's energy
 * interval, where channel c spans (c-0.5)..(c+0.5) keV-per-channel.
 */
#include "detector.h"

#include <algorithm>
#include <cmath>

namespace mcasim {

namespace {

constexpr double kElectronKeV = 511.0;

// Log-log interpolation in a table of (energy, value).
double interpolate(const std::vector<std::pair<double, double>> &t, double keV)
{
    // The table must be non-empty and sorted by energy; outside its range the end values hold. f
    // is the position on a log energy axis, e.g. peakFraction(250): f = ln(1.25)/ln(1.5) ≈ 0.55,
    // so 0.80 + 0.55 × (0.68 - 0.80) ≈ 0.734.
    if (keV <= t.front().first)
        return t.front().second;
    if (keV >= t.back().first)
        return t.back().second;
    for (size_t i = 1; i < t.size(); ++i) {
        if (keV <= t[i].first) {
            const double f = std::log(keV / t[i - 1].first) / std::log(t[i].first / t[i - 1].first);
            return t[i - 1].second + f * (t[i].second - t[i - 1].second);
        }
    }
    return t.back().second;
}

// Share of detected pulses in the photopeak (2" x 2" NaI).
double peakFraction(double keV)
{
    static const std::vector<std::pair<double, double>> t = {
        {50, 0.99}, {100, 0.95}, {150, 0.88}, {200, 0.80}, {300, 0.68},
        {400, 0.58}, {511, 0.50}, {662, 0.42}, {1000, 0.32}, {1500, 0.25}};
    return interpolate(t, keV);
}

// Total detection efficiency relative to low energies.
double efficiency(double keV)
{
    static const std::vector<std::pair<double, double>> t = {
        {50, 1.0}, {150, 1.0}, {200, 0.97}, {300, 0.90}, {400, 0.80},
        {511, 0.70}, {662, 0.60}, {1000, 0.48}, {1500, 0.40}};
    return interpolate(t, keV);
}

double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

} // namespace

DetectorModel::DetectorModel(DetectorSettings settings) : s_(settings)
{
    // The negated test also catches NaN, and a peak at or below channel 1 would give no usable
    // scale.
    if (!(s_.peakChannel > 1))
        s_.peakChannel = 512;
}

double DetectorModel::kevPerChannel() const { return kScaleKeV / s_.peakChannel; }

double DetectorModel::fwhmKeV(double keV) const
{
    // FWHM = r·sqrt(661.66·E), equal to r·E at 662 keV. With r = 0.07 at 140 keV it is 21.3 keV
    // (15 %). The max keeps the root defined for backscatter energies near zero.
    return s_.resolutionAt662 * std::sqrt(661.66 * std::max(keV, 1.0));
}

void DetectorModel::addGaussian(double centreKeV, double sigmaKeV, double weight, Expectation &out) const
{
    const double k = kevPerChannel();
    out.totalRate += weight;
    const double lowest = centreKeV - 6 * sigmaKeV, highest = centreKeV + 6 * sigmaKeV;
    // Only channels within ±6σ are filled, clipped to 1..kChannels, but totalRate gets the whole
    // weight, so off-scale counts are still in it.
    const int first = std::max(1, int(std::floor(lowest / k)));
    const int last = std::min(kChannels, int(std::ceil(highest / k)));
    for (int c = first; c <= last; ++c) {
        const double lo = (c - 0.5) * k, hi = (c + 0.5) * k;
        const double p = normalCdf((hi - centreKeV) / sigmaKeV) - normalCdf((lo - centreKeV) / sigmaKeV);
        out.perChannel[c - 1] += weight * p;
    }
}

void DetectorModel::addLine(double keV, double weight, Expectation &out) const
{
    const double detected = weight * efficiency(keV);
    const double peak = peakFraction(keV);
    const double sigma = fwhmKeV(keV) / 2.3548;
    addGaussian(keV, sigma, detected * peak, out);

    // Compton continuum: density 1 + 2 (e/Ec)^2 from 0 to the Compton edge Ec, smeared by the
    // resolution at the edge.
    const double a = 2 * keV / kElectronKeV;
    // Compton edge Ec = E·a/(1+a) with a = 2E/511. For 140 keV: a ≈ 0.548, so Ec ≈ 49.6 keV, and
    // the backscatter peak below sits at 140 - 49.6 ≈ 90.4 keV.
    const double edge = keV * a / (1 + a);
    const double continuum = detected * (1 - peak) * 0.9;
    const double backscatter = detected * (1 - peak) * 0.1;
    out.totalRate += continuum;
    const double k = kevPerChannel();
    // norm equals F(edge), so the raw channels add up to continuum when the whole range up to the
    // edge lies on scale.
    const double norm = edge * 5.0 / 3.0;
    auto F = [&](double e) { return e + 2.0 / 3.0 * e * e * e / (edge * edge); };
    std::vector<double> raw(kChannels, 0.0);
    for (int c = 1; c <= kChannels; ++c) {
        const double lo = std::max(0.0, (c - 0.5) * k), hi = std::min(edge, (c + 0.5) * k);
        if (hi > lo)
            raw[c - 1] = continuum * (F(hi) - F(lo)) / norm;
    }
    // A discrete Gaussian kernel of ±4σ, in channels, normalised to sum 1; the smearing keeps the
    // counts except those pushed past either end of the spectrum.
    const double sigmaCh = fwhmKeV(edge) / 2.3548 / k;
    const int reach = int(std::ceil(4 * sigmaCh));
    std::vector<double> kernel(2 * reach + 1);
    double ksum = 0;
    for (int i = -reach; i <= reach; ++i)
        ksum += kernel[i + reach] = std::exp(-0.5 * (i / sigmaCh) * (i / sigmaCh));
    for (double &v : kernel)
        v /= ksum;
    for (int c = 0; c < kChannels; ++c) {
        if (raw[c] == 0)
            continue;
        for (int i = -reach; i <= reach; ++i) {
            const int t = c + i;
            if (t >= 0 && t < kChannels)
                out.perChannel[t] += raw[c] * kernel[i + reach];
        }
    }
    // Backscatter peak from the surroundings, a little wider than a photopeak.
    const double back = keV - edge;
    addGaussian(back, 1.5 * fwhmKeV(back) / 2.3548, backscatter, out);
}

void DetectorModel::applyDiscriminators(Expectation &e) const
{
    for (int c = 1; c <= kChannels; ++c) {
        // A zero lld or uld disables that limit. For example, lld 20 and uld 900 zero channels
        // 1..19 and 901..1024; totalRate is left unchanged.
        const bool below = s_.lld > 0 && c < s_.lld;
        const bool above = s_.uld > 0 && s_.uld > s_.lld && c > s_.uld;
        if (below || above)
            e.perChannel[c - 1] = 0;
    }
}

Expectation DetectorModel::nuclideShape(const Nuclide &nuclide) const
{
    Expectation e;
    for (const GammaLine &l : nuclide.lines)
        addLine(l.keV, l.intensity, e);
    applyDiscriminators(e);
    return e;
}

std::pair<int, int> DetectorModel::stationWindow(const Nuclide &nuclide, int peakCentre)
{
    // Mirrors the measuring panel: 660 keV at peakCentre, limits rounded in keV and then in
    // channels. For a 126.4–154.6 keV window at 512: 126 × 512/660 ≈ 97.7 → 98 and 155 × 512/660 ≈
    // 120.2 → 120.
    const double k = peakCentre != 0 ? 660.0 / peakCentre : 1.0;
    const int lo = int(std::nearbyint(std::nearbyint(nuclide.windowLowKeV) / k));
    const int hi = int(std::nearbyint(std::nearbyint(nuclide.windowHighKeV) / k));
    return {std::clamp(lo, 1, kChannels), std::clamp(hi, 1, kChannels)};
}

Expectation DetectorModel::expect(const std::vector<SourceRate> &sources) const
{
    Expectation out;
    const int centre = int(std::nearbyint(s_.peakChannel));
    for (const SourceRate &s : sources) {
        if (!s.nuclide || !(s.rate > 0))
            continue;
        const Expectation shape = nuclideShape(*s.nuclide);
        const auto [lo, hi] = stationWindow(*s.nuclide, centre);
        double inWindow = 0;
        for (int c = lo; c <= hi; ++c)
            inWindow += shape.perChannel[c - 1];
        // A window that misses the nuclide's lines: take the rate as the whole spectrum's.
        double inSpectrum = 0;
        for (double v : shape.perChannel)
            inSpectrum += v;
        // Scaling by rate over the window sum makes the window hold exactly the requested rate;
        // totalRate is scaled by the same factor.
        const double scale = inWindow > 1e-9 ? s.rate / inWindow
                             : inSpectrum > 1e-9 ? s.rate / inSpectrum : 0.0;
        for (int c = 0; c < kChannels; ++c)
            out.perChannel[c] += shape.perChannel[c] * scale;
        out.totalRate += shape.totalRate * scale;
    }
    if (s_.naturalRate > 0) {
        // Natural background: falling with energy over a flat floor.
        const double k = kevPerChannel();
        std::vector<double> g(kChannels);
        double sum = 0;
        for (int c = 1; c <= kChannels; ++c) {
            // The weights fall as exp(-E/120) over a 0.08 floor and are divided by their sum, so
            // naturalRate is spread over all channels before the discriminators cut it.
            const double e = c * k;
            sum += g[c - 1] = (std::exp(-e / 120.0) + 0.08) * k;
        }
        for (int c = 0; c < kChannels; ++c)
            out.perChannel[c] += s_.naturalRate * g[c] / sum;
        out.totalRate += s_.naturalRate;
        Expectation tmp;
        tmp.perChannel = out.perChannel;
        // Needed because the background also fills channels the discriminators had already cleared
        // in the source shapes.
        applyDiscriminators(tmp);
        out.perChannel = tmp.perChannel;
    }
    return out;
}

} // namespace mcasim
