// The spectrum plots: what a redraw leaves for its callers, what the picture shows, the cursor.
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "spectrum/peakwindow.h"
#include "spectrum/spectrumplot.h"
#include "synthetic.h"

using namespace tessaly;

namespace {

// Spectra prepared with index 0 use the first nuclide, Tc-99m, as the service window. Index 1 is
// I-131, which the measuring plot picks through windowNuclide.
Station stationWithTc99m()
{
    Station st;
    st.settings.peakCentre = 512;
    st.nuclides = {{1, QStringLiteral("Tc-99m"), 126.6f, 153.4f},
                   {2, QStringLiteral("I-131"), 330.0f, 400.0f}};
    return st;
}

// One pixel a channel: channel i is column i.
QImage paintOneToOne(const PlotFrame &frame)
{
    // The image is 1024 columns wide, so paintPlotArea gives each channel exactly one column.
    QImage img(1024, 200, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    paintPlotArea(p, QRect(0, 0, 1024, 200), frame);
    return img;
}

}  // namespace

TEST(SpectrumPlot, RedrawOfAnEmptySpectrum)
{
    Station st = stationWithTc99m();
    const PlotFrame f = preparePlotFrame(st, PlotKind::Service, 0);
    EXPECT_EQ(f.plotTop, 11);
    EXPECT_EQ(cursorAfterRedraw(511), 512) << "the first redraw puts the cursor at 512";
    // The redrawn cursor reads channel 512 of an empty spectrum, hence "512 / 0".
    EXPECT_EQ(cursorReadoutAfterRedraw(f.spectrum, cursorAfterRedraw(511)),
              QStringLiteral("Kurzor : 512 / 0"));
    const std::array<QString, 5> expected{"0.0E+00", "2.0E+00", "5.0E+00", "8.0E+00", "1.1E+01"};
    EXPECT_EQ(f.scaleLabels, expected);
    // In channel mode the seven axis labels run from channel 1 to channel 1024.
    EXPECT_EQ(f.axisLabels[0], QStringLiteral("1"));
    EXPECT_EQ(f.axisLabels[6], QStringLiteral("1024"));
}

TEST(SpectrumPlot, PlotsDrawTheirOwnWindowsAndStoreNothing)
{
    Station st = stationWithTc99m();
    // Every channel from 1 to 1024 holds 1, so a window drawn over the wrong channels would still
    // show counts.
    for (int i = 1; i <= kChannels; ++i)
        st.spectra.displaySpectrum[std::size_t(i)] = 1;
    // What a measurement left: its count, its window and the purity test's nuclide.
    st.spectra.windowNuclide = 1;
    st.spectra.windowCounts = 4321;
    // The snapshot lets unchanged() prove that preparing a frame writes nothing back into
    // st.spectra.
    const SpectrumState before = st.spectra;
    const auto unchanged = [&] {
        EXPECT_EQ(st.spectra.windowNuclide, before.windowNuclide);
        EXPECT_EQ(st.spectra.windowCounts, before.windowCounts);
        EXPECT_EQ(st.spectra.displaySpectrum, before.displaySpectrum);
    };

    // The service plot draws the service panel's nuclide (Tc-99m) at 661.59 keV.
    const PlotFrame s = preparePlotFrame(st, PlotKind::Service, 0);
    // At 661.59 keV per 512 channels, each channel is about 1.292 keV. So 126.6 keV gives channel
    // 98 and 153.4 keV gives 118.7, which is kept at 118.
    EXPECT_EQ(s.windowLow, 98);
    EXPECT_EQ(s.windowHigh, 118);
    unchanged();

    // The measuring plot draws the purity test's nuclide at 660 keV.
    const PlotFrame m = preparePlotFrame(st, PlotKind::Measuring, 0);
    EXPECT_EQ(m.windowLow, 256);  // 330 keV / 1.2890625
    // windowNuclide 1 selects I-131 at index 1. Its 400 keV edge divided by 1.2890625 is about
    // 310.3, which is kept at 310.
    EXPECT_EQ(m.windowHigh, 310);
    unchanged();

    // A service nuclide with no nuclide behind it draws no window.
    const PlotFrame none = preparePlotFrame(st, PlotKind::Service, 5);
    // With no nuclide at index 5, the window comes out as an empty range: low above high.
    EXPECT_GT(none.windowLow, none.windowHigh);
    unchanged();

    // A cursor parked at channel 0 stays there.
    EXPECT_EQ(cursorAfterRedraw(0), 0);
}

TEST(SpectrumPlot, LabelsInEnergyAndTheCursorReadout)
{
    // In energy mode, channel 1 is 661.59/512 ≈ 1.3 keV, channel 512 is 661.6 keV and channel 1024
    // is 1323.2 keV. A peak centre of 0 means one keV per channel.
    const auto energy = axisLabelsFor(1, 512);
    EXPECT_EQ(energy[0], QStringLiteral("1.3"));
    EXPECT_EQ(energy[3], QStringLiteral("661.6"));
    EXPECT_EQ(energy[6], QStringLiteral("1323.2"));
    EXPECT_EQ(axisLabelsFor(1, 0)[6], QStringLiteral("1024.0")) << "no peak centre: a keV a channel";

    Spectrum s{};
    s[600] = 1234;
    // The third argument picks channels (0) or energy (1). Channel 600 at about 1.292 keV per
    // channel reads 775.3.
    EXPECT_EQ(cursorReadoutAt(s, 600, 0, 512), QStringLiteral("Kurzor : 600 / 1234"));
    EXPECT_EQ(cursorReadoutAt(s, 600, 1, 512), QStringLiteral("Kurzor : 775.3 / 1234"));
    EXPECT_EQ(cursorReadoutAt(s, 600, 1, 0), QStringLiteral("Kurzor : 600.0 / 1234"));
    // Channels 0 and 1024 give no readout, so callers keep whatever readout was there before.
    EXPECT_FALSE(cursorReadoutAt(s, 1024, 0, 512).has_value());
    EXPECT_FALSE(cursorReadoutAt(s, 0, 0, 512).has_value());

    // Log scale: the labels show the counts that stand at their heights.
    const auto log = scaleLabelsFor(10000, 1);
    // A maximum of 10000 spans four decades over the five labels, so every second label is a power
    // of 100. In linear scale the middle label is half the maximum: 123456 / 2 = 61728, shown as
    // 6.2E+04.
    EXPECT_EQ(log[0], QStringLiteral("1.0E+00"));
    EXPECT_EQ(log[2], QStringLiteral("1.0E+02"));
    EXPECT_EQ(log[4], QStringLiteral("1.0E+04"));
    EXPECT_EQ(scaleLabelsFor(123456, 0)[2], QStringLiteral("6.2E+04"));
}

TEST(SpectrumPlot, PictureShowsFillsWindowAndLogGaps)
{
    Station st = stationWithTc99m();
    Spectrum &d = st.spectra.displaySpectrum;
    for (int i = 1; i <= kChannels; ++i)
        d[std::size_t(i)] = 100;
    d[600] = 0;  // one empty channel

    PlotFrame lin = preparePlotFrame(st, PlotKind::Service, 0);
    QImage img = paintOneToOne(lin);
    const int nearBottom = 195;
    // The colours are: light green for a channel's body, light red inside the window, (0, 200, 0)
    // for a falling edge, and white for the background.
    EXPECT_EQ(img.pixelColor(400, nearBottom), QColor(150, 250, 150)) << "body of a channel";
    EXPECT_EQ(img.pixelColor(105, nearBottom), QColor(250, 150, 150)) << "window body";
    // Channel 599 falls from 100 to 0 counts: the edge colour down to the bottom.
    EXPECT_EQ(img.pixelColor(599, nearBottom), QColor(0, 200, 0));
    EXPECT_EQ(img.pixelColor(599, 120), QColor(0, 200, 0));
    EXPECT_EQ(img.pixelColor(599, 5), QColor(255, 255, 255));
    EXPECT_EQ(img.pixelColor(600, nearBottom), QColor(150, 250, 150));
    EXPECT_EQ(img.pixelColor(400, 5), QColor(255, 255, 255)) << "above the counts";

    // In log scale a zero count has no height, so the columns on both sides of channel 600 stay
    // white near the bottom. Column 601 is back to body colour.
    st.plot.logScale = 1;
    PlotFrame log = preparePlotFrame(st, PlotKind::Service, 0);
    img = paintOneToOne(log);
    EXPECT_EQ(img.pixelColor(599, nearBottom), QColor(255, 255, 255)) << "gap before the 0";
    EXPECT_EQ(img.pixelColor(600, nearBottom), QColor(255, 255, 255)) << "gap after the 0";
    EXPECT_EQ(img.pixelColor(601, nearBottom), QColor(150, 250, 150));
    EXPECT_EQ(img.pixelColor(105, nearBottom), QColor(250, 150, 150));
}

TEST(SpectrumPlot, RedrawsAreMergedAndCountedAtOnce)
{
    Station st = stationWithTc99m();
    SpectrumPlot plot(st, PlotKind::Service);
    plot.resize(700, 360);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    plot.flush();
    const int before = plot.renders();

    st.spectra.displaySpectrum = test::syntheticCs137(512);
    // Each redraw builds its frame at once, as checked just after it. The painting, though, is
    // merged, so twenty redraws inside the wait produce a single render.
    for (int i = 0; i < 20; ++i) {
        st.spectra.displaySpectrum[110] += 1;
        plot.redraw();
        EXPECT_EQ(plot.frame().spectrum, st.spectra.displaySpectrum)
            << "the frame is there as soon as redraw returns";
    }
    QTest::qWait(100);
    EXPECT_EQ(plot.renders(), before + 1) << "twenty redraws, one picture";
    EXPECT_EQ(plot.frame().spectrum[110], st.spectra.displaySpectrum[110]);
}

TEST(SpectrumPlot, CursorFollowsTheMouseAndFinger)
{
    Station st = stationWithTc99m();
    st.spectra.displaySpectrum[256] = 77;
    st.spectra.displaySpectrum[300] = 5;
    SpectrumPlot plot(st, PlotKind::Service);
    // A plot area 1024 pixels wide: a pixel a channel.
    plot.resize(2000 - plotAreaFor(QSize(976, 360), plot.font()).width(), 360);
    ASSERT_EQ(plotAreaFor(plot.size(), plot.font()).width(), 1024);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    plot.redraw();
    EXPECT_EQ(plot.cursorReadout(), QStringLiteral("Kurzor : 512 / 0"));
    EXPECT_EQ(plot.accessibleName(), QStringLiteral("Spektrum - servis"));

    const QRect area = plotAreaFor(plot.size(), plot.font());
    // Channel ch maps to column area.left() + ch at the area's vertical middle.
    const auto pixelOf = [&](int ch) {
        return QPoint(area.left() + ch, area.center().y());
    };
    QTest::mouseMove(&plot, pixelOf(256));
    EXPECT_EQ(plot.cursorChannel(), 256);
    EXPECT_EQ(plot.cursorReadout(), QStringLiteral("Kurzor : 256 / 77"));

    st.plot.energyAxis = 1;
    // A press moves the cursor as a move does. With energyAxis 1, channel 300 reads 300 × 661.59 /
    // 512 ≈ 387.7 keV.
    QTest::mousePress(&plot, Qt::LeftButton, {}, pixelOf(300));  // a finger on the screen
    EXPECT_EQ(plot.cursorReadout(), QStringLiteral("Kurzor : 387.7 / 5"));

    // At the right edge (channel 1024) the line moves and the readout stays.
    QTest::mouseMove(&plot, QPoint(area.right() + 1, area.center().y()));
    EXPECT_EQ(plot.cursorChannel(), 1024);
    EXPECT_EQ(plot.cursorReadout(), QStringLiteral("Kurzor : 387.7 / 5"));

    // A redraw puts the cursor back to 512 and reads the channel number.
    plot.redraw();
    EXPECT_EQ(plot.cursorReadout(), QStringLiteral("Kurzor : 512 / 0"));
}

TEST(SpectrumPlotPicture, ExtremeCountsStayInsideThePlotArea)
{
    // huge fills every channel with INT32_MAX. negative falls linearly to −1024000. spiky
    // alternates 0 and 2000000000 between neighbouring channels.
    Spectrum huge{}, negative{}, spiky{};
    for (int i = 1; i <= kChannels; ++i) {
        huge[std::size_t(i)] = 2147483647;
        negative[std::size_t(i)] = -1000 * i;
        spiky[std::size_t(i)] = i % 2 ? 0 : 2000000000;
    }
    Station st = stationWithTc99m();
    for (const Spectrum *s : {&huge, &negative, &spiky}) {
        for (int log = 0; log < 2; ++log) {
            st.spectra.displaySpectrum = *s;
            st.plot.logScale = log;
            const PlotFrame f = preparePlotFrame(st, PlotKind::Service, 0);
            QImage img(1100, 260, QImage::Format_RGB32);
            img.fill(Qt::black);
            QPainter p(&img);
            // The area covers columns 40..1063 and rows 30..229. The loops check, every third
            // pixel and in both scales, that the row or column just outside each edge stays black.
            const QRect area(40, 30, 1024, 200);
            paintPlotArea(p, area, f);
            p.end();
            for (int x = 0; x < img.width(); x += 3) {
                ASSERT_EQ(img.pixelColor(x, 29), QColor(Qt::black)) << "above, x " << x;
                ASSERT_EQ(img.pixelColor(x, 230), QColor(Qt::black)) << "below, x " << x;
            }
            for (int y = 0; y < img.height(); y += 3) {
                ASSERT_EQ(img.pixelColor(39, y), QColor(Qt::black)) << "left, y " << y;
                ASSERT_EQ(img.pixelColor(1064, y), QColor(Qt::black)) << "right, y " << y;
            }
        }
    }
    // The window count of the huge spectrum does not overflow.
    EXPECT_EQ(countNuclideWindow(huge, st.nuclides, st.settings.peakCentre, kServiceReferenceKeV, 0).counts,
              21LL * 2147483647LL);
}
