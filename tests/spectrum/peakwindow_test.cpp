// Window counting, scale top and the acquisition buffer steps.
#include <gtest/gtest.h>

#include "spectrum/peakwindow.h"

using namespace tessaly;

namespace {

Spectrum ramp()
{
    Spectrum s{};
    for (int i = 1; i <= kChannels; ++i)
        s[std::size_t(i)] = i;  // channel i holds i counts: sums are easy to check
    return s;
}

std::int64_t rampSum(int from, int to)
{
    std::int64_t sum = 0;
    for (int i = from; i <= to; ++i)
        sum += i;
    return sum;
}

}  // namespace

TEST(PeakWindow, ChannelLimitsAreRoundedInKeVThenInChannels)
{
    struct Case {
        const char *what;
        double reference;
        int peakCentre;
        float lowKeV, highKeV;
        int low, high;
    } cases[] = {
        // 126.6..153.4 keV becomes 127..153 keV first; at 661.59 keV 98..118, at 660 keV 99..119.
        {"service panel", kServiceReferenceKeV, 512, 126.6f, 153.4f, 98, 118},
        {"measuring panel", kMeasuringReferenceKeV, 512, 126.6f, 153.4f, 99, 119},
        // Without a calibrated peak centre a channel is one keV.
        {"peak centre 0", kServiceReferenceKeV, 0, 126.6f, 153.4f, 127, 153},
        // Halves go to the even neighbour in keV: 126.5 -> 126, 153.5 -> 154.
        {"halves to even", kServiceReferenceKeV, 0, 126.5f, 153.5f, 126, 154},
        {"Tc-99m at 512", kServiceReferenceKeV, 512, 126.0f, 154.0f, 98, 119},
        // A damaged NUKLIDY.DAT: limits far outside are held, on their own side of the spectrum.
        {"limits of 1e30 keV", kServiceReferenceKeV, 0, -1e30f, 1e30f, -100000, 100000},
    };
    for (const Case &c : cases) {
        const WindowLimits w = windowLimits(c.reference, c.peakCentre, c.lowKeV, c.highKeV);
        EXPECT_EQ(w.low, c.low) << c.what;
        EXPECT_EQ(w.high, c.high) << c.what;
    }
    EXPECT_NEAR(kevPerChannel(kServiceReferenceKeV, 512), 1.2922, 1e-4);
    EXPECT_NEAR(kevPerChannel(kMeasuringReferenceKeV, 512), 1.2891, 1e-4);
    EXPECT_EQ(kevPerChannel(kServiceReferenceKeV, 0), 1.0f);
}

TEST(PeakWindow, SumCountsBothEndsAndStaysInsideTheSpectrum)
{
    const Spectrum s = ramp();
    EXPECT_EQ(windowSum(s, 98, 118), rampSum(98, 118));
    EXPECT_EQ(windowSum(s, 100, 100), 100);
    EXPECT_EQ(windowSum(s, 119, 98), 0) << "reversed limits count nothing";
    EXPECT_EQ(windowSum(s, -40, 3), 1 + 2 + 3) << "a window below channel 1 is clipped";
    EXPECT_EQ(windowSum(s, 1000, 5000), rampSum(1000, 1024)) << "clipped at channel 1024";
    EXPECT_EQ(windowSum(s, 2000, 3000), 0);
    EXPECT_EQ(windowSum(s, -100000, 100000), rampSum(1, 1024));
}

TEST(PeakWindow, CountsTheWindowOfTheNamedNuclide)
{
    const Spectrum s = ramp();
    NuclideList nuclides{{1, QStringLiteral("Tc-99m"), 126.6f, 153.4f},
                         {2, QStringLiteral("reversed"), 300.0f, 200.0f},
                         {3, QStringLiteral("beyond the spectrum"), 1200.0f, 2500.0f}};

    WindowCount c = countNuclideWindow(s, nuclides, 512, kServiceReferenceKeV, 0);
    EXPECT_EQ(c.nuclide, 0);
    EXPECT_EQ(c.low, 98);
    EXPECT_EQ(c.high, 118);
    EXPECT_EQ(c.counts, rampSum(98, 118));

    EXPECT_EQ(countNuclideWindow(s, nuclides, 512, kMeasuringReferenceKeV, 0).counts, rampSum(99, 119));
    EXPECT_EQ(countNuclideWindow(s, nuclides, 512, kServiceReferenceKeV, 1).counts, 0);

    // 1200 keV at 512 is channel 929, 2500 keV channel 1935: counted up to the last channel.
    c = countNuclideWindow(s, nuclides, 512, kServiceReferenceKeV, 2);
    EXPECT_EQ(c.low, 929);
    EXPECT_EQ(c.counts, rampSum(929, 1024));

    // A selection with no nuclide behind it (empty nuclide file) counts nothing.
    c = countNuclideWindow(s, nuclides, 512, kServiceReferenceKeV, 7);
    EXPECT_EQ(c.nuclide, 7);
    EXPECT_EQ(c.counts, 0);
    EXPECT_EQ(countNuclideWindow(s, {}, 0, kServiceReferenceKeV, -1).counts, 0);

    // Showing a count puts it where the count lines read it, and leaves the purity test's
    // nuclide alone.
    SpectrumState st;
    st.windowNuclide = 1;
    showWindowCount(st, countNuclideWindow(s, nuclides, 512, kServiceReferenceKeV, 0));
    EXPECT_EQ(st.windowCounts, rampSum(98, 118));
    EXPECT_EQ(st.windowNuclide, 1);
}

TEST(PeakWindow, PlotTopFollowsChannelsFromFiftyOn)
{
    Spectrum s{};
    EXPECT_EQ(plotTopFor(s), 11) << "an all-zero spectrum";
    s[30] = 5000;  // noise edge below channel 50 does not set the scale
    s[400] = 200;
    EXPECT_EQ(plotTopFor(s), 220);
    s[50] = 1000;
    EXPECT_EQ(plotTopFor(s), 1100);
    s[1024] = 2000;
    EXPECT_EQ(plotTopFor(s), 2200);
    s.fill(0);
    s[700] = 9;
    EXPECT_EQ(plotTopFor(s), 11) << "at least 10 before the margin";
    s[700] = 2147483647;
    EXPECT_EQ(plotTopFor(s), 2362232012) << "the largest count does not overflow";
}

TEST(PeakWindow, AcquisitionStepsMoveTheBuffers)
{
    SpectrumState st;
    st.displaySpectrum.fill(9);
    st.windowCounts = 33;
    clearForAcquisition(st);
    EXPECT_EQ(st.windowCounts, 0);
    EXPECT_EQ(st.displaySpectrum[5], 9) << "the display keeps showing the last spectrum";

    SpectrumBuffer read;
    read.counts[662] = 40;
    read.realTime = 2;
    read.liveTime = 1.5;
    read.headerCounts = 40;
    showSpectrum(st, read);
    EXPECT_EQ(st.displaySpectrum, read.counts);
    EXPECT_EQ(st.realTime, 2.0);
    EXPECT_EQ(st.liveTime, 1.5);
    EXPECT_EQ(st.headerCounts, 40);

    read.counts[662] = 50;
    showSpectrum(st, read);
    EXPECT_EQ(st.displaySpectrum[662], 50);
}
