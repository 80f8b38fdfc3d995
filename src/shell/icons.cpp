#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tessaly {

namespace {

constexpr int kSide = 128;  // drawing size; icons are shown at about half of it
const QColor kInk(0, 90, 40);
const QColor kAccent(40, 140, 90);

QPixmap canvas(int w = kSide, int h = kSide)
{
    QPixmap pm(w, h);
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
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Gaussian peak over a base line, as the MCA shows a photopeak.
QPainterPath peakPath(const QRectF &r)
{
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

QPixmap drawKit()
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    prepare(p);
    // Vial: neck, cap and body with the labelled solution.
    QPainterPath body;
    body.addRoundedRect(QRectF(38, 40, 52, 74), 10, 10);
    p.setPen(pen(kInk, 6));
    p.setBrush(Qt::white);
    p.drawPath(body);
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
    for (int k = 0; k < 3; ++k)
        p.drawPie(QRectF(55, 49, 18, 18), (90 + k * 120 - 30) * 16, 60 * 16);
    p.setBrush(QColor(255, 220, 0));
    p.drawEllipse(QPointF(64, 58), 2.8, 2.8);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(64, 58), 1.8, 1.8);
    return pm;
}

QPixmap drawService()
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    prepare(p);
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
    p.drawLine(QPointF(53, 30), QPointF(53, 98));
    p.drawLine(QPointF(77, 30), QPointF(77, 98));
    return pm;
}

QPixmap drawHelp()
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    prepare(p);
    p.setPen(pen(kInk, 6));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(64, 64), 50, 50);
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPixelSize(78);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kAccent);
    p.drawText(QRectF(14, 14, 100, 100), Qt::AlignCenter, QStringLiteral("?"));
    return pm;
}

QPixmap drawOperator()
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    prepare(p);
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
    return pm;
}

QPixmap drawResults()
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    prepare(p);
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
    return pm;
}

QPixmap drawExit()
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QPointF(64, 64), 54, 54);
    p.setPen(pen(Qt::white, 10));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(34, 36, 60, 60), (90 + 35) * 16, (360 - 70) * 16);
    p.drawLine(QPointF(64, 24), QPointF(64, 62));
    return pm;
}

}  // namespace

QIcon toolbarIcon(int index)
{
    switch (index) {
    case 0: return QIcon(drawExit());
    case 2: return QIcon(drawService());
    case 10: return QIcon(drawHelp());
    case 11: return QIcon(drawKit());
    case 18: return QIcon(drawOperator());
    case 19: return QIcon(drawResults());
    default: return {};
    }
}

QPixmap logoPixmap(const QSize &size)
{
    QPixmap pm = canvas(size.width() * 2, size.height() * 2);
    QPainter p(&pm);
    prepare(p);
    p.scale(pm.width() / 128.0, pm.height() / 100.0);
    p.setPen(pen(kInk, 4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 4, 120, 92), 12, 12);
    p.setPen(pen(kAccent, 7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(peakPath(QRectF(14, 14, 100, 72)));
    p.setPen(pen(kInk, 4));
    p.drawLine(QPointF(14, 86), QPointF(114, 86));
    p.end();
    pm.setDevicePixelRatio(2.0);
    return pm;
}

QPixmap connectionPixmap(bool connected, const QSize &size)
{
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
    pm.setDevicePixelRatio(2.0);
    return pm;
}

}  // namespace tessaly
