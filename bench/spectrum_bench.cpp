// Spectrum figures: one redraw of the service plot (window count and the whole picture) at the
// main window's 800 x 600, and the window count alone.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "../tests/spectrum/synthetic.h"
#include "benchsupport.h"
#include "spectrum/peakwindow.h"
#include "spectrum/plotframe.h"

namespace {

using benchsupport::ensureGuiApplication;

// Builds a station with one Cs-137 window, a synthetic spectrum and peak centre 512. logScale
// picks the plot's scale.
tessaly::Station cs137Station(int logScale)
{
    tessaly::Station st;
    st.settings.peakCentre = 512;
    st.nuclides = {{1, QStringLiteral("Cs-137"), 600.0f, 720.0f}};
    st.spectra.displaySpectrum = tessaly::test::syntheticCs137(512);
    st.plot.logScale = logScale;
    return st;
}

void BM_PlotRedraw800x600(benchmark::State &state)
{
    ensureGuiApplication();
    tessaly::Station st = cs137Station(int(state.range(0)));
    // The image and font are made once, so each iteration times only preparing the frame and
    // painting it.
    QImage image(800, 600, QImage::Format_RGB32);
    QFont font;
    font.setPointSizeF(8.25);
    for (auto _ : state) {
        const tessaly::PlotFrame frame = tessaly::preparePlotFrame(st, tessaly::PlotKind::Service, 0);
        QPainter p(&image);
        tessaly::paintPlot(p, image.size(), font, frame, QColor(240, 240, 240), Qt::black);
        // Painting is ended before the pixels are marked as used.
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    // Arg 0 runs the linear scale and Arg 1 the log scale.
    state.SetLabel(state.range(0) ? "log scale" : "linear scale");
}
BENCHMARK(BM_PlotRedraw800x600)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Counts the Cs-137 window on the same spectrum with no painting, so no GUI application is made.
void BM_WindowCount(benchmark::State &state)
{
    tessaly::Station st = cs137Station(0);
    for (auto _ : state) {
        const tessaly::WindowCount c = tessaly::countNuclideWindow(
            st.spectra.displaySpectrum, st.nuclides, 512, tessaly::kServiceReferenceKeV, 0);
        benchmark::DoNotOptimize(c.counts);
    }
}
BENCHMARK(BM_WindowCount)->Unit(benchmark::kMicrosecond);

}  // namespace
