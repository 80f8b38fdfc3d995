#include "dialogwindow.h"

#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace tessaly {

TitleLabel::TitleLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("Titulek"));
    setAlignment(Qt::AlignCenter);
    setAccessibleName(text);
}

void TitleLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    ++drags_;
    if (QWindow *handle = window()->windowHandle())
        handle->startSystemMove();
    event->accept();
}

void prepareDialogWindow(QWidget *window, bool translucent)
{
    window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (translucent)
        window->setWindowOpacity(220.0 / 255.0);
}

void centreWindow(QWidget *window, const QWidget *over)
{
    QRect area;
    if (over && over->isVisible())
        area = QRect(over->mapToGlobal(QPoint(0, 0)), over->size());
    else if (QScreen *s = window->screen())
        area = s->availableGeometry();
    if (area.isEmpty())
        return;
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace tessaly
