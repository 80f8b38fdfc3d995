/*
 * Draws the station's pictures with QPainter at run time instead of loading image files. Each
 * picture is painted in a fixed logical square of kSide units and scaled to the pixel size asked
 * for. The toolbar pictures go into QIcons through DrawnIconEngine, which paints them lazily and
 * caches one pixmap per size and mode. The logo and the connection images are painted straight
 * into pixmaps whose device pixel ratio makes them show at their logical size.
 */
#include "icons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <QPainterPath>
#include <cmath>

namespace tessaly {

namespace {

// Every paint function below uses coordinates within 0..kSide, and DrawnIconEngine scales this
// square to the requested side.
constexpr int kSide = 128;  // drawing size; icons are shown at about half of it
const QColor kInk(0, 90, 40);
const QColor kAccent(40, 140, 90);

QPixmap canvas(int w = kSide, int h = kSide)
{
    QPixmap pm(w, h);
    // The canvas starts transparent so that only the drawn shapes cover the button or label behind
    // them.
    pm.fill(Qt::transparent);
    return pm;
}

void prepare(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

QPen pen(const QColor &c, qreal w)
{
    // Round caps and joins keep the thick strokes of the small pictures from ending in sharp
    // corners.
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Gaussian peak over a base line, as the MCA shows a photopeak.
QPainterPath peakPath(const QRectF &r)
{
    // The path has 49 points, from t = 0 to t = 1, following a Gaussian centred at t = 0.5 with
    // width 0.13 on top of a base line that falls from 12 % of the height to 0. At t = 0.5, y =
    // bottom - (0.85 + 0.06) * height, the top of the peak. At t = 0 the Gaussian is about 0.0006,
    // so y is about bottom - 0.12 * height.
    QPainterPath path;
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double x = r.left() + t * r.width();
        const double g = std::exp(-std::pow((t - 0.5) / 0.13, 2) / 2.0);
        const double base = 0.12 * (1.0 - t);
        const double y = r.bottom() - (0.85 * g + base) * r.height();
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}

void paintKit(QPainter &p)
{
    // Vial: neck, cap and body with the labelled solution.
    QPainterPath body;
    body.addRoundedRect(QRectF(38, 40, 52, 74), 10, 10);
    p.setPen(pen(kInk, 6));
    p.setBrush(Qt::white);
    p.drawPath(body);
    // Clipping to the rounded body keeps the solution's fill inside the body's curved corners.
    // Clipping is switched off before the cap, which lies outside the body.
    p.setClipPath(body);
    p.fillRect(QRectF(38, 74, 52, 40), kAccent);
    p.setClipping(false);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(46, 14, 36, 20), 4, 4);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(50, 34, 28, 6));
    // Radiation mark on the label.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 0));
    p.drawEllipse(QPointF(64, 58), 11, 11);
    p.setBrush(Qt::black);
    // Three 60-degree sectors start at 60, 180 and 300 degrees, with Qt angles in sixteenths of a
    // degree counted anticlockwise from three o'clock. The two small discs drawn afterwards cover
    // their meeting point.
    for (int k = 0; k < 3; ++k)
        p.drawPie(QRectF(55, 49, 18, 18), (90 + k * 120 - 30) * 16, 60 * 16);
    p.setBrush(QColor(255, 220, 0));
    p.drawEllipse(QPointF(64, 58), 2.8, 2.8);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(64, 58), 1.8, 1.8);
}

void paintService(QPainter &p)
{
    p.setPen(pen(kInk, 6));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(10, 14, 108, 100), 10, 10);
    p.setPen(pen(kInk, 4));
    p.drawLine(QPointF(24, 100), QPointF(106, 100));
    p.drawLine(QPointF(24, 100), QPointF(24, 26));
    p.setPen(pen(kAccent, 6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(peakPath(QRectF(26, 28, 78, 70)));
    // Window markers around the peak.
    p.setPen(QPen(QColor(200, 40, 40), 3, Qt::DashLine));
    // The two dashed lines stand at x = 53 and x = 77, on either side of the peak's centre at 26 +
    // 0.5 * 78 = 65.
    p.drawLine(QPointF(53, 30), QPointF(53, 98));
    p.drawLine(QPointF(77, 30), QPointF(77, 98));
}

void paintHelp(QPainter &p)
{
    p.setPen(pen(kInk, 6));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(64, 64), 50, 50);
    QFont f(QStringLiteral("Liberation Serif"));
    // The pixel size is in the 128-unit drawing square, so the glyph scales with the icon like the
    // rest of the drawing.
    f.setPixelSize(78);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kAccent);
    p.drawText(QRectF(14, 14, 100, 100), Qt::AlignCenter, QStringLiteral("?"));
}

void paintOperator(QPainter &p)
{
    p.setPen(pen(kInk, 6));
    p.setBrush(kAccent);
    QPainterPath shoulders;
    shoulders.moveTo(18, 116);
    shoulders.cubicTo(18, 78, 40, 70, 64, 70);
    shoulders.cubicTo(88, 70, 110, 78, 110, 116);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(64, 40), 24, 26);
}

void paintResults(QPainter &p)
{
    p.setPen(pen(kInk, 6));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(20, 12, 88, 106), 8, 8);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(44, 6, 40, 14), 4, 4);
    p.setPen(pen(kAccent, 6));
    for (int row = 0; row < 4; ++row) {
        const qreal y = 38 + row * 20;
        p.drawLine(QPointF(56, y), QPointF(94, y));
    }
    p.setPen(pen(QColor(0, 150, 0), 6));
    for (int row = 0; row < 4; ++row) {
        const qreal y = 38 + row * 20;
        p.drawLine(QPointF(32, y), QPointF(37, y + 5));
        p.drawLine(QPointF(37, y + 5), QPointF(46, y - 6));
    }
}

void paintExit(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QPointF(64, 64), 54, 54);
    p.setPen(pen(Qt::white, 10));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 125 degrees and runs 290 degrees, leaving a 70-degree gap centred on the
    // top. The vertical line below stands in that gap.
    p.drawArc(QRectF(34, 36, 60, 60), (90 + 35) * 16, (360 - 70) * 16);
    p.drawLine(QPointF(64, 24), QPointF(64, 62));
}

// A toolbar picture drawn when the button first shows it, at the pixels it is shown with (a
// scaled main window gets them sharp, an unscaled one does not pay for more).
class DrawnIconEngine : public QIconEngine {
public:
    // Holds only a plain paint function, so clone() can make an independent engine; the clone
    // starts with an empty cache.
    explicit DrawnIconEngine(void (*paint)(QPainter &)) : paint_(paint) {}
    QIconEngine *clone() const override { return new DrawnIconEngine(paint_); }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Using the target device's pixel ratio makes the pixmap as sharp as the screen it is
        // painted on. A painter with no device falls back to 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = scaledPixmap(rect.size(), mode, state, dpr);
        painter->drawPixmap(rect, pm);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        Q_UNUSED(state);
        // The picture is always square, with the smaller requested side scaled to device pixels
        // and rounded up, and never less than 1. For example, 50 x 50 at scale 1.5 gives side 75.
        const int side = std::max(1, int(std::ceil(std::min(size.width(), size.height()) * scale)));
        // The side occupies the high bits and the icon mode the low 8 bits, so each side and mode
        // pair has its own cached pixmap. The state is ignored, so On and Off share one picture.
        const quint64 key = (quint64(side) << 8) | quint64(mode);
        if (const auto it = drawn_.constFind(key); it != drawn_.cend())
            return *it;
        QPixmap pm = canvas(side, side);
        {
            QPainter p(&pm);
            prepare(p);
            // Scales the 128-unit drawing square to `side` pixels. For side 75, the factor is 75 /
            // 128, about 0.586.
            p.scale(side / double(kSide), side / double(kSide));
            paint_(p);
        }
        // Disabled and Selected pictures are passed through the current style's generated-icon
        // transformation, so they look like other icons in those modes.
        if (mode == QIcon::Disabled || mode == QIcon::Selected) {
            // As a picture icon is shown in these modes.
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            if (QStyle *style = QApplication::style())
                pm = style->generatedIconPixmap(mode, pm, &option);
        }
        // With the ratio set to the scale, a 75-pixel pixmap drawn at scale 1.5 occupies 50
        // logical pixels.
        pm.setDevicePixelRatio(scale);
        drawn_.insert(key, pm);
        return pm;
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Reports a square of the smaller side, matching the square pixmaps that scaledPixmap
        // produces.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

private:
    void (*paint_)(QPainter &);
    QHash<quint64, QPixmap> drawn_;
};

}  // namespace

// Only the six listed button indexes get a picture; any other index yields a null QIcon. The QIcon
// takes ownership of the engine.
QIcon toolbarIcon(int index)
{
    void (*paint)(QPainter &) = nullptr;
    switch (index) {
    case 0: paint = paintExit; break;
    case 2: paint = paintService; break;
    case 10: paint = paintHelp; break;
    case 11: paint = paintKit; break;
    case 18: paint = paintOperator; break;
    case 19: paint = paintResults; break;
    default: return {};
    }
    return QIcon(new DrawnIconEngine(paint));
}

QPixmap logoPixmap(const QSize &size, qreal scale)
{
    // A scale of zero or less is treated as 1, so the canvas is never empty or negative.
    scale = scale > 0 ? scale : 1.0;
    QPixmap pm = canvas(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    QPainter p(&pm);
    prepare(p);
    // The logo's drawing space is 128 x 100 units, scaled separately in each direction. A size
    // whose proportions differ from 128:100 stretches the drawing.
    p.scale(pm.width() / 128.0, pm.height() / 100.0);
    p.setPen(pen(kInk, 4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 4, 120, 92), 12, 12);
    p.setPen(pen(kAccent, 7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(peakPath(QRectF(14, 14, 100, 72)));
    p.setPen(pen(kInk, 4));
    p.drawLine(QPointF(14, 86), QPointF(114, 86));
    // The painter is ended before the ratio is changed and the pixmap is returned, so all drawing
    // is finished in the copy handed back.
    p.end();
    pm.setDevicePixelRatio(scale);
    return pm;
}

QPixmap connectionPixmap(bool connected, const QSize &size)
{
    // The image is painted at twice the given size in 100-unit coordinates. For a 23 x 23 label,
    // the canvas is 46 x 46.
    QPixmap pm = canvas(size.width() * 2, size.height() * 2);
    QPainter p(&pm);
    prepare(p);
    p.scale(pm.width() / 100.0, pm.height() / 100.0);
    p.setPen(pen(Qt::white, 6));
    p.setBrush(connected ? QColor(0, 170, 0) : QColor(210, 30, 30));
    p.drawEllipse(QPointF(50, 50), 46, 46);
    p.setPen(pen(Qt::white, 12));
    if (connected) {
        p.drawLine(QPointF(28, 52), QPointF(44, 68));
        p.drawLine(QPointF(44, 68), QPointF(74, 34));
    } else {
        p.drawLine(QPointF(32, 32), QPointF(68, 68));
        p.drawLine(QPointF(68, 32), QPointF(32, 68));
    }
    p.end();
    // A ratio of 2 makes the double-size pixmap show at the requested logical size.
    pm.setDevicePixelRatio(2.0);
    return pm;
}

}  // namespace tessaly
