/*
 * Hosts the fixed-size station window in a borderless window that fills the screen's available
 * area on a dark green background, keeping the content centred whenever the host is resized.
 */
#include "stationhost.h"

#include <QPalette>
#include <QScreen>
#include <algorithm>

namespace tessaly {

// Scale that fits `content` into `available` without distortion. For 800 x 600 in 1280 x 1024 this
// gives min(1.6, 1.707) = 1.6. An empty size on either side gives 1.0.
double fitScale(const QSize &content, const QSize &available)
{
    if (content.isEmpty() || available.isEmpty())
        return 1.0;
    return std::min(double(available.width()) / content.width(),
                    double(available.height()) / content.height());
}

StationHost::StationHost(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), content_(content)
{
    setObjectName(QStringLiteral("StationHost"));
    setWindowTitle(content->windowTitle());
    setAccessibleName(content->windowTitle());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 40, 0));
    setPalette(pal);
    // Reparenting makes the host own the content and delete it with itself.
    content_->setParent(this);
    content_->move(0, 0);
    resize(content_->size());
}

double StationHost::scale() const
{
    return devicePixelRatioF();
}

void StationHost::showOnScreen()
{
    QScreen *screen = this->screen();
    // Without a screen, the host falls back to the content's own size at the origin.
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), content_->size());
    // A borderless window over the whole area: no full-screen state, which some window systems
    // answer by keeping the window above the station's dialogs.
    setGeometry(area);
    show();
    placeContent();
    content_->show();
}

void StationHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void StationHost::placeContent()
{
    const QSize c = content_->size();
    // Centres the content and clamps at 0, so when the area is smaller than the content its
    // top-left corner stays at the origin. For example, 800 wide in 1024 gives x = 112.
    content_->move(std::max(0, (width() - c.width()) / 2), std::max(0, (height() - c.height()) / 2));
}

}  // namespace tessaly
