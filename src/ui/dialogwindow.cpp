/*
 * Gives the station's borderless windows their behaviour. A title label starts a system move on a
 * left press, and shared helpers set dialog flags, centre a window, turn on finger scrolling, and
 * style message boxes. Message boxes are centred again by a filter each time they are shown.
 */
#include "dialogwindow.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScroller>
#include <QScrollerProperties>
#include <QScreen>
#include <QWindow>

namespace tessaly {

TitleLabel::TitleLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("Titulek"));
    setAlignment(Qt::AlignCenter);
    // The accessible name is the construction text; a later setText leaves it unchanged.
    setAccessibleName(text);
}

void TitleLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The count rises even where no native handle exists or the platform cannot move windows.
    ++drags_;
    if (QWindow *handle = window()->windowHandle())
        handle->startSystemMove();
    event->accept();
}

void prepareDialogWindow(QWidget *window, bool translucent)
{
    window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // 220/255 is about 0.86 opacity.
    if (translucent)
        window->setWindowOpacity(220.0 / 255.0);
}

void centreWindow(QWidget *window, const QWidget *over)
{
    QRect area;
    // The area is taken in global coordinates. For over at (100,50) sized 600x400 the centre is
    // (399,249), so a 200x100 window moves to (299,199).
    if (over && over->isVisible())
        area = QRect(over->mapToGlobal(QPoint(0, 0)), over->size());
    else if (QScreen *s = window->screen())
        area = s->availableGeometry();
    // With no visible `over` and no screen, the window is left where it is.
    if (area.isEmpty())
        return;
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void enableFingerScrolling(QAbstractScrollArea *area)
{
    if (!area)
        return;
    // Item views scroll per pixel, so a drag moves the content smoothly instead of by whole rows.
    if (auto *view = qobject_cast<QAbstractItemView *>(area)) {
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    // A touch screen that reports touches as mouse presses scrolls the same way as one that
    // reports them as touches (the toolkit turns unanswered touches into mouse presses).
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller *scroller = QScroller::scroller(area->viewport());
    QScrollerProperties p = scroller->scrollerProperties();
    // Overshoot is switched off, so the list stops at its ends instead of bouncing.
    p.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.0);
    p.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.0);
    p.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                      QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    p.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                      QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller->setScrollerProperties(p);
}

namespace {

// Centres its box on the screen each time the box is shown, after the box has taken its size.
class CentreOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *w = static_cast<QWidget *>(watched);
            // The queued call centres the box again after pending layout has given it its final
            // size; the immediate call centres it with its current size.
            QMetaObject::invokeMethod(w, [w] { centreWindow(w); }, Qt::QueuedConnection);
            centreWindow(w);
        }
        // Events are never consumed; the box still handles its own Show.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void prepareStationMessageBox(QMessageBox *box)
{
    box->setStyleSheet(QStringLiteral(
        "QMessageBox QLabel { font-size: 12pt; }"
        "QMessageBox QPushButton { min-width: 110px; min-height: 48px; font-size: 13pt; "
        "font-weight: bold; }"));
    // The filter is parented to the box and is deleted with it.
    box->installEventFilter(new CentreOnShow(box));
}

}  // namespace tessaly
