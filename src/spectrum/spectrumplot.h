#pragma once
// The spectrum plot widget: the service plot `graf1` (with its cursor `KURZOR` and readout) or the
// measuring plot `graf0`. It draws what the station's buffers hold and counts nothing; the picture
// is rendered once per burst of redraws by a single-shot timer.

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "plotframe.h"

namespace tessaly {

class SpectrumPlot : public QWidget {
    Q_OBJECT
public:
    SpectrumPlot(Station &station, PlotKind kind, QWidget *parent = nullptr);

    PlotKind kind() const { return kind_; }

    // The nuclide (0-based) whose window the service plot draws: the service panel's selection.
    void setServiceNuclide(int index) { serviceNuclide_ = index; }
    int serviceNuclide() const { return serviceNuclide_; }

    // One redraw: scale, window, labels, cursor; the picture follows.
    void redraw();

    const PlotFrame &frame() const { return frame_; }
    QString cursorReadout() const { return readout_; }

    // The cursor moved to a channel (mouse or finger over the plot).
    void moveCursorToChannel(int channel);
    // The channel the service plot's cursor stands at.
    int cursorChannel() const { return cursorChannel_; }

    // Renders any pending picture now (tests and screenshots).
    void flush();

    // Number of pictures rendered so far (one per burst of redraws).
    int renders() const { return renders_; }

signals:
    void cursorReadoutChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void setReadout(const QString &text);

    Station &station_;
    PlotKind kind_;
    int serviceNuclide_ = 0;
    int cursorChannel_ = 511;  // the service plot's cursor (KURZOR)
    PlotFrame frame_;
    QImage picture_;
    bool dirty_ = true;
    int renders_ = 0;
    QString readout_;
    QTimer renderTimer_;
};

}  // namespace tessaly
