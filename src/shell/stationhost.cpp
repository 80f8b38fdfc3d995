#include "stationhost.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QScreen>
#include <algorithm>

namespace tessaly {

double fitScale(const QSize &content, const QSize &available)
{
    if (content.isEmpty() || available.isEmpty())
        return 1.0;
    return std::min(double(available.width()) / content.width(),
                    double(available.height()) / content.height());
}

StationHost::StationHost(QWidget *content, QWidget *parent)
    : QGraphicsView(parent), content_(content)
{
    setObjectName(QStringLiteral("StationHost"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(content->windowTitle());
    setAccessibleName(content->windowTitle());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(QColor(0, 40, 0));
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                   | QPainter::SmoothPixmapTransform);
    setAlignment(Qt::AlignCenter);

    auto *scene = new QGraphicsScene(this);
    proxy_ = scene->addWidget(content);
    scene->setSceneRect(QRectF(QPointF(0, 0), content->size()));
    setScene(scene);
}

void StationHost::showOnScreen()
{
    const QSize size = content_->size();
    QScreen *screen = this->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    if (area.size() == size) {
        setGeometry(area);
        show();
    } else {
        setGeometry(area);
        showFullScreen();
    }
    fit();
}

void StationHost::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    fit();
}

void StationHost::fit()
{
    scale_ = fitScale(content_->size(), viewport()->size());
    setTransform(QTransform::fromScale(scale_, scale_));
    centerOn(proxy_);
}

}  // namespace tessaly
