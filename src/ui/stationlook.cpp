#include "stationlook.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionToolButton>

namespace tessaly {

namespace {

// The four straight sides of a rim, each `corner` pixels short of the rectangle's corners.
void paintRimSides(QPainter &p, const QRect &rect, int width, int corner, const QColor &colour)
{
    const qreal x1 = rect.x();
    const qreal y1 = rect.y();
    const qreal x2 = rect.x() + rect.width();
    const qreal y2 = rect.y() + rect.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(QRectF(x1 + corner, y2 - width, x2 - x1 - 2 * corner, width));  // bottom
    p.drawRect(QRectF(x2 - width, y1 + corner, width, y2 - y1 - 2 * corner));  // right
    p.drawRect(QRectF(x1, y1 + corner, width, y2 - y1 - 2 * corner));          // left
    p.drawRect(QRectF(x1 + corner, y1, x2 - x1 - 2 * corner, width));          // top
    p.restore();
}

}  // namespace

const ButtonLook &toolbarButtonLook()
{
    static const ButtonLook look{
        QColor(0xff, 0xff, 0xff), QColor(0xb8, 0xe8, 0xb8), QColor(128, 255, 128),
        QColor(0, 128, 0),        QColor(210, 225, 210),    QColor(128, 128, 128),
        QColor(),                 QColor(),                 2,
        8};
    return look;
}

const ButtonLook &captionButtonLook()
{
    static const ButtonLook look{
        QColor(0xf4, 0xff, 0xf4), QColor(0x9e, 0xd8, 0x9e), QColor(0x7c, 0xc4, 0x7c),
        QColor(0x00, 0x40, 0x00), QColor(0xb8, 0xd8, 0xb8), QColor(0x4f, 0x6f, 0x4f),
        QColor(0x00, 0x30, 0x00), QColor(0x6f, 0x8f, 0x6f), 2,
        6};
    return look;
}

void paintRim(QPainter &p, const QRect &rect, int width, const QColor &colour)
{
    paintRimSides(p, rect, width, 0, colour);
}

void paintButtonBody(QPainter &p, const QRect &rect, const ButtonLook &look, bool enabled,
                     bool down)
{
    const int w = look.rimWidth;
    const int r = look.radius;
    const qreal half = w / 2.0;
    // The face fills up to the middle line of the rim.
    const QRectF middle = QRectF(rect).adjusted(half, half, -half, -half);
    QPainterPath outline;
    outline.addRoundedRect(middle, r - half, r - half);

    QBrush face;
    if (!enabled) {
        face = look.lockedFace;
    } else if (down) {
        face = look.pressedFace;
    } else {
        QLinearGradient shade(0, 0, 0, 1);
        shade.setCoordinateMode(QGradient::ObjectBoundingMode);
        shade.setColorAt(0, look.faceTop);
        shade.setColorAt(1, look.faceBottom);
        face = shade;
    }
    const QColor rim = enabled ? look.rim : look.lockedRim;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outline, face);

    // The rim: four straight pieces between the corners, and each corner as two arcs of 45
    // degrees whose square ends overlap the straight pieces a little, so that the rounded
    // corners come out as full as the straight sides.
    paintRimSides(p, rect, w, r, rim);
    const int x1 = rect.x();
    const int y1 = rect.y();
    const int x2 = rect.x() + rect.width();
    const int y2 = rect.y() + rect.height();
    QPen pen(rim, w, Qt::SolidLine, Qt::SquareCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal d = 2 * r - w;  // the corner circle's diameter on the rim's middle line
    struct Corner {
        qreal x, y;   // top left of the corner circle's square
        int from;     // where its quarter starts, in degrees
    };
    const Corner corners[] = {
        {x1 + half, y1 + half, 90},          // top left
        {x2 - 2 * r + half, y1 + half, 0},   // top right
        {x2 - 2 * r + half, y2 - 2 * r + half, 270},  // bottom right
        {x1 + half, y2 - 2 * r + half, 180},          // bottom left
    };
    for (const Corner &c : corners) {
        const QRectF circle(c.x, c.y, d, d);
        p.drawArc(circle, c.from * 16, 45 * 16);
        p.drawArc(circle, (c.from + 45) * 16, 45 * 16);
    }
    p.restore();
}

StationToolButton::StationToolButton(QWidget *parent) : QToolButton(parent) {}

void StationToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ButtonLook &look = toolbarButtonLook();
    const bool enabled = isEnabled();
    paintButtonBody(p, rect(), look, enabled, isDown());
    const QRect inside = rect().adjusted(look.rimWidth, look.rimWidth, -look.rimWidth,
                                         -look.rimWidth);
    // The icon as the toolkit lays a tool button's icon out, inside the rim; the pressed face
    // alone shows the press (the icon does not move).
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.rect = inside;
    option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_MouseOver);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    style()->drawControl(QStyle::CE_ToolButtonLabel, &option, &p, this);
}

StationPushButton::StationPushButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    QFont f = font();
    f.setPointSizeF(13);
    f.setBold(true);
    setFont(f);
}

void StationPushButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ButtonLook &look = captionButtonLook();
    const bool enabled = isEnabled();
    paintButtonBody(p, rect(), look, enabled, isDown());
    const QRect inside = rect().adjusted(look.rimWidth, look.rimWidth, -look.rimWidth,
                                         -look.rimWidth);
    p.setPen(enabled ? look.text : look.lockedText);
    p.drawText(inside, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

}  // namespace tessaly
