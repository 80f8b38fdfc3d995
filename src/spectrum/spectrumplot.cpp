/*
 * Draws a spectrum widget from a PlotFrame prepared from the station, and keeps the finished
 * picture in an off-screen image. redraw() rebuilds the frame and marks the picture dirty; a 15 ms
 * single-shot timer then renders it once and asks for a repaint. paintEvent copies the image to
 * the screen. For the service kind it also draws the cursor line and its readout box. Mouse moves
 * and presses move the cursor, and each change of readout is sent to accessibility clients and
 * emitted as a signal.
 */
#include "spectrumplot.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

namespace tessaly {

namespace {

// Screen readers get the cursor readout as the plot's value.
class PlotAccessible : public QAccessibleWidget {
public:
    explicit PlotAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Chart) {}
    QString text(QAccessible::Text t) const override
    {
        // The value is read from the widget at the moment it is asked for, so a screen reader
        // always gets the current readout.
        if (t == QAccessible::Value)
            return static_cast<SpectrumPlot *>(widget())->cursorReadout();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *plotAccessibleFactory(const QString &className, QObject *object)
{
    // Matches on the meta-object class name, so only SpectrumPlot widgets get PlotAccessible. For
    // any other object it returns nullptr, which leaves Qt's own interfaces in place.
    if (className == QLatin1String("tessaly::SpectrumPlot") && object && object->isWidgetType())
        return new PlotAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// Bursts of redraws (a live acquisition, a switch clicked twice) render one picture.
constexpr int kRenderDelayMs = 15;

}  // namespace

SpectrumPlot::SpectrumPlot(Station &station, PlotKind kind, QWidget *parent)
    : QWidget(parent), station_(station), kind_(kind)
{
    // The static initialiser runs once per process, so the factory is installed by the first plot
    // only, however many plots are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(plotAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    const bool service = kind == PlotKind::Service;
    setObjectName(service ? QStringLiteral("graf1") : QStringLiteral("graf0"));
    setAccessibleName(service ? QStringLiteral("Spektrum - servis") : QStringLiteral("Spektrum"));
    setAccessibleDescription(service ? QStringLiteral("Spektrum s kurzorem; dotykem nebo myší se kurzor přesune na kanál")
                                     : QStringLiteral("Spektrum měření"));
    // The image covers the whole widget, so Qt can skip clearing the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Only the service plot tracks moves with no button pressed, so its cursor follows the
    // pointer.
    setMouseTracking(service);
    setMinimumSize(200, 120);
    QFont f = font();
    f.setPointSizeF(8.25);
    setFont(f);

    renderTimer_.setSingleShot(true);
    renderTimer_.setInterval(kRenderDelayMs);
    // Renders only if the frame is still dirty, because paintEvent may already have rendered it.
    // It always asks for a repaint.
    connect(&renderTimer_, &QTimer::timeout, this, [this] {
        if (dirty_)
            render();
        update();
    });
    frame_.kind = kind;
    // Labels for an empty frame, shown until the first redraw() replaces them.
    frame_.scaleLabels = scaleLabelsFor(frame_.plotTop, 0);
    if (service)
        frame_.axisLabels = axisLabelsFor(0, 0);
}

void SpectrumPlot::redraw()
{
    frame_ = preparePlotFrame(station_, kind_, serviceNuclide_);
    if (kind_ == PlotKind::Service) {
        // The cursor and its readout are worked out again from the new frame's spectrum, so they
        // match the picture about to be rendered.
        cursorChannel_ = cursorAfterRedraw(cursorChannel_);
        setReadout(cursorReadoutAfterRedraw(frame_.spectrum, cursorChannel_));
    }
    dirty_ = true;
    // The timer is not restarted while it is running. The first redraw of a burst starts it, and
    // later ones only replace frame_. Redraws within 15 ms therefore give one picture, drawn from
    // the last frame.
    if (!renderTimer_.isActive())
        renderTimer_.start();
}

void SpectrumPlot::flush()
{
    // Stopped first, so the pending timeout cannot render the same frame a second time.
    renderTimer_.stop();
    if (dirty_)
        render();
    update();
}

void SpectrumPlot::render()
{
    const qreal dpr = devicePixelRatioF();
    // The image is sized in device pixels and tagged with the ratio, so it is drawn at logical
    // size and stays sharp on high-DPI screens. It is allocated again only when the size changes.
    const QSize pixels = size() * dpr;
    if (picture_.size() != pixels) {
        picture_ = QImage(pixels, QImage::Format_RGB32);
        picture_.setDevicePixelRatio(dpr);
    }
    QPainter p(&picture_);
    paintPlot(p, size(), font(), frame_, palette().color(QPalette::Window),
              palette().color(QPalette::WindowText));
    dirty_ = false;
    ++renders_;
}

void SpectrumPlot::paintEvent(QPaintEvent *)
{
    // A resize or a redraw not yet rendered is rendered here at once, so a stale image is never
    // shown. Stopping the timer avoids a second render.
    if (dirty_ || picture_.isNull()) {
        renderTimer_.stop();
        render();
    }
    QPainter p(this);
    p.drawImage(0, 0, picture_);
    if (kind_ != PlotKind::Service)
        return;
    const QRect area = plotAreaFor(size(), font());
    // KURZOR: from the top to the bottom of the plot at its channel.
    const int ch = cursorChannel_;
    // Maps channel to pixel by scaling over 1024 channels. Channel 511 on a 1024 px area gives
    // left + 511. On a 512 px area, 511 × 512 / 1024 = 255.5, which rounds to left + 256.
    const int x = area.left() + int(std::lround(ch * area.width() / 1024.0));
    p.setPen(QPen(QColor(0, 0, 160), 1));
    p.drawLine(x, area.top(), x, area.bottom());
    // Label7: the readout at the plot's top left.
    const QFontMetrics fm(font());
    const QRect box(area.left() + 2, area.top() + 2, fm.horizontalAdvance(readout_) + 8,
                    fm.height() + 2);
    p.fillRect(box, QColor(255, 255, 255, 220));
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, readout_);
}

void SpectrumPlot::moveCursorToChannel(int channel)
{
    if (kind_ != PlotKind::Service)
        return;
    cursorChannel_ = channel;
    // The readout changes only when cursorReadoutAt returns text. Otherwise the old text stays,
    // though the cursor line still moves.
    if (const auto text = cursorReadoutAt(frame_.spectrum, channel, station_.plot.energyAxis,
                                          station_.settings.peakCentre))
        setReadout(*text);
    update();
}

void SpectrumPlot::mouseMoveEvent(QMouseEvent *event)
{
    moveCursorToChannel(channelAtPixel(event->position().x(), plotAreaFor(size(), font())));
}

void SpectrumPlot::mousePressEvent(QMouseEvent *event)
{
    moveCursorToChannel(channelAtPixel(event->position().x(), plotAreaFor(size(), font())));
}

void SpectrumPlot::resizeEvent(QResizeEvent *)
{
    // Only marks the picture dirty. The next paintEvent renders it at the new size.
    dirty_ = true;
}

void SpectrumPlot::setReadout(const QString &text)
{
    // Unchanged text returns early, so no accessibility event or signal is sent when nothing
    // changed.
    if (text == readout_)
        return;
    readout_ = text;
    QAccessibleValueChangeEvent ev(this, readout_);
    QAccessible::updateAccessibility(&ev);
    emit cursorReadoutChanged(readout_);
}

}  // namespace tessaly
