/*
 * Draws the spectrum plots in two stages. `preparePlotFrame` turns station state into a
 * `PlotFrame` value: spectrum, scale top, window channels and labels. `paintPlot` then paints only
 * from that frame: `plotAreaFor` sets the margins, `paintPlotArea` draws the bars, the nuclide
 * window and the grid, and the labels go around it. The free helpers format labels and cursor
 * readouts and map a pixel back to a channel with the same 1024-unit scale the painter uses.
 */
#include "plotframe.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/numbers.h"
#include "peakwindow.h"

namespace tessaly {

namespace {

struct Colours {
    QColor fillEdge, fillBody, windowEdge, windowBody, grid;
};

// The log flag changes only the service plot's window edge colour.
Colours coloursFor(PlotKind kind, int logScale)
{
    Colours c;
    c.fillEdge = QColor(0, 200, 0);
    c.fillBody = QColor(150, 250, 150);
    c.windowBody = QColor(250, 150, 150);
    if (kind == PlotKind::Service) {
        c.windowEdge = logScale ? QColor(200, 0, 0) : QColor(250, 0, 0);
        c.grid = QColor(100, 100, 100);
    } else {
        c.windowEdge = QColor(200, 0, 0);
        c.grid = QColor(192, 192, 192);
    }
    return c;
}

constexpr int kAxisChannels[7] = {1, 170, 341, 512, 683, 854, 1024};
constexpr int kMeasuringAxis[5] = {0, 256, 512, 767, 1024};

// Maps the plot's scale (1024 units across, `scaleHeight` units down from the top edge) to
// whole pixels of the plot area.
class ScaleMap {
public:
    ScaleMap(const QRect &area, double scaleHeight) : area_(area), scaleHeight_(scaleHeight) {}

    int x(double unit) const
    {
        // E.g. width 800 puts unit 512 400 pixels from the left; floor(x + 0.5) rounds halves up.
        return area_.left() + int(std::floor(unit * area_.width() / 1024.0 + 0.5));
    }
    int y(double coordinate) const
    {
        double p = coordinate * area_.height() / scaleHeight_;
        // Values off the scale land one pixel outside the area, so rectangles stay bounded and the
        // clip hides the overshoot.
        p = std::clamp(p, -1.0, double(area_.height()) + 1.0);
        return area_.top() + int(std::floor(p + 0.5));
    }
    int bottom() const { return area_.top() + area_.height(); }

private:
    QRect area_;
    double scaleHeight_;
};

}  // namespace

std::array<QString, 5> scaleLabelsFor(std::int64_t plotTop, int logScale)
{
    std::array<QString, 5> labels;
    for (int k = 0; k < 5; ++k) {
        // Linear steps use integer division: top 1100 gives 0, 275, 550, 825, 1100. Log steps run
        // from 1 at k = 0 to `plotTop` at k = 4.
        const double value = logScale ? std::pow(double(plotTop), k / 4.0)
                                      : double((std::int64_t(k) * plotTop) / 4);
        labels[std::size_t(k)] = formatScientific(value);
    }
    return labels;
}

std::array<QString, 7> axisLabelsFor(int energyAxis, int peakCentre)
{
    std::array<QString, 7> labels;
    for (int k = 0; k < 7; ++k) {
        const int ch = kAxisChannels[k];
        labels[std::size_t(k)] =
            energyAxis ? format0_0(channelEnergy(ch, peakCentre)) : QString::number(ch);
    }
    return labels;
}

QString cursorReadoutAfterRedraw(const Spectrum &spectrum, int cursorChannel)
{
    // The clamp only picks the count; the text shows the cursor channel as given, e.g. 2000 with
    // channel 1024's count.
    const int ch = std::clamp(cursorChannel, 0, kChannels);
    return QStringLiteral("Kurzor : %1 / %2").arg(cursorChannel).arg(spectrum[std::size_t(ch)]);
}

std::optional<QString> cursorReadoutAt(const Spectrum &spectrum, int channel, int energyAxis,
                                       int peakCentre)
{
    // Channel `kChannels` itself gives no readout, the same as channel 0.
    if (channel < 1 || channel > kChannels - 1)
        return std::nullopt;
    const QString where =
        energyAxis ? format0_0(channelEnergy(channel, peakCentre)) : QString::number(channel);
    return QStringLiteral("Kurzor : %1 / %2").arg(where).arg(spectrum[std::size_t(channel)]);
}

int channelAtPixel(double x, const QRectF &plotArea)
{
    if (plotArea.width() <= 0)
        return 0;
    // The inverse of `ScaleMap::x`, but rounded halves to even: with width 800, 400 pixels in
    // gives channel 512.
    const double units = (x - plotArea.left()) * 1024.0 / plotArea.width();
    return int(std::clamp<std::int64_t>(roundHalfEven(units), 0, kChannels));
}

PlotFrame preparePlotFrame(const Station &station, PlotKind kind, int serviceNuclide)
{
    PlotFrame f;
    f.kind = kind;
    const SpectrumState &s = station.spectra;
    f.plotTop = plotTopFor(s.displaySpectrum);
    f.logScale = station.plot.logScale;
    // The window drawn: the service panel's nuclide on the service plot, the purity test's on
    // the measuring plot. Drawing it counts nothing and stores nothing.
    const int nuclide = kind == PlotKind::Service ? serviceNuclide : s.windowNuclide;
    const double reference = kind == PlotKind::Service ? kServiceReferenceKeV : kMeasuringReferenceKeV;
    if (nuclide >= 0 && nuclide < station.nuclides.size()) {
        const Nuclide &n = station.nuclides[nuclide];
        const WindowLimits w =
            windowLimits(reference, station.settings.peakCentre, n.windowLowKeV, n.windowHighKeV);
        f.windowLow = w.low;
        f.windowHigh = w.high;
    } else {
        // Low 0 and high -1 make the painter's window loop draw nothing.
        f.windowLow = 0;
        f.windowHigh = -1;
    }
    f.spectrum = s.displaySpectrum;
    f.scaleLabels = scaleLabelsFor(f.plotTop, f.logScale);
    // Only the service frame gets axis labels; the measuring plot's fixed numbers are written when
    // painting.
    if (kind == PlotKind::Service) {
        f.axisLabels = axisLabelsFor(station.plot.energyAxis, station.settings.peakCentre);
    }
    return f;
}

int cursorAfterRedraw(int cursorChannel)
{
    // Any cursor that was set is put back to channel 512.
    return cursorChannel != 0 ? 512 : 0;
}

void paintPlotArea(QPainter &p, const QRect &area, const PlotFrame &f)
{
    p.save();
    p.setClipRect(area);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(area, Qt::white);

    const bool log = f.logScale != 0;
    // At least 2, so the log scale height is above 0 and `ScaleMap::y` never divides by zero.
    const double top = double(std::max<std::int64_t>(f.plotTop, 2));
    const double scaleHeight = log ? std::log(top) : top;
    const ScaleMap map(area, scaleHeight);
    const Colours c = coloursFor(f.kind, f.logScale);
    const int bottom = map.bottom();

    // Pixel row of a channel's count (log: only called for counts above 0).
    const auto rowOf = [&](std::int32_t count) {
        // Heights are measured down from the top: a count equal to the top is the top row, 0 is
        // the bottom row on the linear scale.
        return map.y(log ? scaleHeight - std::log(double(count)) : scaleHeight - double(count));
    };

    const auto drawChannel = [&](int i, const QColor &edge, const QColor &body) {
        const std::int32_t a = f.spectrum[std::size_t(i)];
        const std::int32_t b = f.spectrum[std::size_t(i + 1)];
        // The log of a zero count is undefined, so such pairs are skipped.
        if (log && (a <= 0 || b <= 0))
            return;
        const int x0 = map.x(i);
        // At least one pixel, so each channel still shows on a narrow plot.
        const int w = std::max(map.x(i + 1) - x0, 1);
        const int ya = rowOf(a);
        const int yb = rowOf(b);
        // The edge between this channel's height and the next one's, then the body under the
        // next one's height, drawn over the lower part of the edge.
        p.fillRect(x0, std::min(ya, yb), w, std::abs(ya - yb) + 1, edge);
        p.fillRect(x0, yb, w, std::max(bottom - yb, 1), body);
    };

    // Each step reads channels i and i + 1, so the loop stops at `kChannels` - 1.
    for (int i = 1; i < kChannels; ++i)
        drawChannel(i, c.fillEdge, c.fillBody);
    // The window is clipped to the range `drawChannel` can read, then drawn in window colours over
    // the green fill.
    const int wLow = std::max(f.windowLow, 1);
    const int wHigh = std::min(f.windowHigh, kChannels - 1);
    for (int i = wLow; i <= wHigh; ++i)
        drawChannel(i, c.windowEdge, c.windowBody);

    // Grid: five horizontal lines at the labels' heights, vertical lines every 85 (service) or
    // 100 (measuring) channels from channel 1.
    p.setPen(QPen(c.grid, 0));
    for (int k = 0; k < 5; ++k) {
        // The same heights as `scaleLabelsFor`, with the same integer division on the linear
        // scale.
        const double coordinate = log ? scaleHeight * (4 - k) / 4.0
                                      : double((std::int64_t(4 - k) * f.plotTop) / 4);
        int y = map.y(coordinate);
        // `area.bottom()` is the last row inside, so the zero line stays visible.
        y = std::clamp(y, area.top(), area.bottom());
        p.drawLine(area.left(), y, area.right(), y);
    }
    // Service lines fall at 1, 86, ... 1021 (13 lines); measuring lines at 1, 101, ... 1001 (11
    // lines).
    const int step = f.kind == PlotKind::Service ? 85 : 100;
    const int last = f.kind == PlotKind::Service ? 1021 : 1001;
    for (int ch = 1; ch <= last; ch += step) {
        const int x = map.x(ch);
        p.drawLine(x, area.top(), x, area.bottom());
    }
    p.restore();
}

QRect plotAreaFor(const QSize &size, const QFont &font)
{
    const QFontMetrics fm(font);
    // The left margin fits the widest scientific label; the right margin fits half of the last
    // axis label centred on the edge.
    const int left = fm.horizontalAdvance(QStringLiteral("8.8E+88")) + 8;
    const int right = fm.horizontalAdvance(QStringLiteral("1024.0")) / 2 + 2;
    const int topMargin = fm.height() / 2 + 1;
    const int bottomMargin = fm.height() + 4;
    // Never under 10 pixels, so a tiny widget still yields a valid area.
    return QRect(left, topMargin, std::max(size.width() - left - right, 10),
                 std::max(size.height() - topMargin - bottomMargin, 10));
}

void paintPlot(QPainter &p, const QSize &size, const QFont &font, const PlotFrame &f,
               const QColor &background, const QColor &text)
{
    const QRect area = plotAreaFor(size, font);
    p.fillRect(QRect(QPoint(0, 0), size), background);
    paintPlotArea(p, area, f);

    p.save();
    p.setFont(font);
    p.setPen(QColor(0, 0, 0));
    // Shifted so the frame lies one pixel outside the top and left of the filled area.
    p.drawRect(area.adjusted(-1, -1, 0, 0));
    p.setPen(text);
    const QFontMetrics fm(font);
    const int h = fm.height();
    // Scale labels beside the plot, each centred on its grid line.
    for (int k = 0; k < 5; ++k) {
        // Equal quarters of the pixel height, where the log grid lines fall and the linear ones
        // nearly do.
        const int y = area.top() + area.height() * (4 - k) / 4;
        const QRect r(0, y - h / 2, area.left() - 4, h);
        p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, f.scaleLabels[std::size_t(k)]);
    }
    // Axis labels under the plot at their channels.
    const auto axisText = [&](int channel, const QString &text) {
        const int x = area.left() + int(std::lround(channel * area.width() / 1024.0));
        const int w = fm.horizontalAdvance(text) + 4;
        // Kept inside the widget: e.g. the label at channel 1024 is moved left instead of being
        // cut off.
        int left = std::clamp(x - w / 2, 0, size.width() - w);
        p.drawText(QRect(left, area.bottom() + 3, w, h), Qt::AlignCenter, text);
    };
    if (f.kind == PlotKind::Service) {
        for (int k = 0; k < 7; ++k)
            axisText(kAxisChannels[k], f.axisLabels[std::size_t(k)]);
    } else {
        for (int ch : kMeasuringAxis)
            axisText(ch, QString::number(ch));
    }
    p.restore();
}

}  // namespace tessaly
