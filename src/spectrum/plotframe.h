#pragma once
// What one redraw of a spectrum plot shows, and how it is painted. Building a frame performs the
// window counting and sets the plot state, so the counting stays testable without a widget; the
// painting takes a QPainter, so the same picture goes to the screen, a PNG or a benchmark.

#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "core/station.h"

class QColor;
class QPainter;
class QFont;

namespace tessaly {

enum class PlotKind {
    Service,    // graf1: service panel, counts at 661.59 keV, cursor and axis labels
    Measuring,  // graf0: measuring panel, counts at 660 keV for the kit's nuclide
};

struct PlotFrame {
    PlotKind kind = PlotKind::Service;
    Spectrum spectrum{};
    std::int64_t plotTop = 11;
    int logScale = 0;
    int windowLow = 0;
    int windowHigh = -1;
    std::array<QString, 5> scaleLabels;  // index 0 at the bottom, 4 at the top
    std::array<QString, 7> axisLabels;   // under the service plot; empty for the measuring plot
};

// The redraw's logic: the scale top from the display spectrum, the window drawn (the service plot
// shows nuclide `serviceNuclide` at 661.59 keV, the measuring plot `windowNuclide` at 660 keV)
// and the labels. A redraw changes nothing in `station`: it counts nothing and changes no
// spectrum value, so what is measured and stored never depends on what was drawn.
PlotFrame preparePlotFrame(const Station &station, PlotKind kind, int serviceNuclide);

// Where the service plot's cursor stands after a redraw: back at channel 512, unless it was
// parked at channel 0.
int cursorAfterRedraw(int cursorChannel);

// Scale labels: linear, label k shows k * plotTop / 4 (whole-number division) in "0.0E+00". In the
// logarithmic scale the labels show the counts that really stand at their heights
// (plotTop to the power k / 4), so the scale can be read.
std::array<QString, 5> scaleLabelsFor(std::int64_t plotTop, int logScale);

// Labels under the service plot: channels 1, 170, 341, 512, 683, 854, 1024, or their energies
// with one decimal.
std::array<QString, 7> axisLabelsFor(int energyAxis, int peakCentre);

// "Kurzor : <channel> / <count>" after a redraw (channel number whatever the axis).
QString cursorReadoutAfterRedraw(const Spectrum &spectrum, int cursorChannel);

// Readout while the cursor moves: channel or energy (one decimal), then the count. No value for a
// cursor outside channels 1 to 1023: the readout keeps what it showed.
std::optional<QString> cursorReadoutAt(const Spectrum &spectrum, int channel, int energyAxis,
                                       int peakCentre);

// Channel under a horizontal pixel position of the plot area (rounded, halves to even), 0 to 1024.
int channelAtPixel(double x, const QRectF &plotArea);

// Paints the plot area: background, the two fills of every channel, the window again in its
// colours, the grid. Painting stays inside `plotArea`.
void paintPlotArea(QPainter &painter, const QRect &plotArea, const PlotFrame &frame);

// Layout of a whole plot widget of `size` with `font`: the plot area and room for labels.
QRect plotAreaFor(const QSize &size, const QFont &font);

// Paints the whole widget picture: the plot area and the scale and axis labels around it, on
// `background` with the labels in `text`.
void paintPlot(QPainter &painter, const QSize &size, const QFont &font, const PlotFrame &frame,
               const QColor &background, const QColor &text);

}  // namespace tessaly
