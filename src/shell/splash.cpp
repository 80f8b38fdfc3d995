/*
 * Builds the start-up splash: a fixed 507 x 337 frameless window of labels over a white face with
 * a green top band and a faint logo. It closes itself after kShowMs and deletes itself on close.
 * showSplash creates it, centres it and shows it without waiting.
 */
#include "splash.h"

#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "ui/dialogwindow.h"
#include "icons.h"

namespace tessaly {

QString versionNumbers()
{
    return QStringLiteral("%1.%2.%3")
        .arg(TESSALY_VERSION_MAJOR)
        .arg(TESSALY_VERSION_MINOR)
        .arg(TESSALY_VERSION_PATCH);
}

namespace {
// Creates a label as a child of `parent`, so the window owns and deletes it. The text doubles as
// the accessible name, which is empty for lblComments.
QLabel *splashLabel(QWidget *parent, const char *name, const QString &text, const QRect &r,
                    double points, bool bold, Qt::Alignment align, const QColor &colour)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setBold(bold);
    l->setFont(f);
    l->setGeometry(r);
    l->setAlignment(align | Qt::AlignVCenter);
    // The text's colour on the splash's own background (a label draws none of its own).
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setAccessibleName(text);
    return l;
}
}  // namespace

SplashWindow::SplashWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSplash"));
    // A splash-screen window kept above the others.
    setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Tessaly"));
    setAccessibleName(windowTitle());
    setFixedSize(507, 337);  // 7605 x 5055 twips
    setAttribute(Qt::WA_DeleteOnClose);

    const QColor darkGreen(0, 100, 0);
    splashLabel(this, "lblProductName", QStringLiteral("Tessaly"), QRect(16, 80, 475, 119), 60,
                true, Qt::AlignHCenter, darkGreen);
    splashLabel(this, "lblVersion", QStringLiteral("Verze : ") + versionNumbers(),
                QRect(16, 200, 475, 34), 17.25, true, Qt::AlignHCenter, Qt::black);
    splashLabel(this, "lblPlatform", QStringLiteral("1024 kanál"), QRect(16, 240, 475, 24), 11,
                false, Qt::AlignHCenter, Qt::black);
    // White text placed from y 8 to 26, inside the 30-pixel green band that paintEvent draws.
    splashLabel(this, "lblVersionSmall", QStringLiteral("Verze: ") + versionNumbers(),
                QRect(300, 8, 195, 18), 8.25, true, Qt::AlignRight, Qt::white);
    splashLabel(this, "lblComments", QString(), QRect(8, 306, 240, 20), 8.25, false,
                Qt::AlignLeft, Qt::black);
    splashLabel(this, "lblNotice",
                QStringLiteral("Měření radiochemické čistoty radiofarmak"), QRect(200, 306, 299, 20),
                8.25, false, Qt::AlignRight, Qt::black);

    // Tied to this window as context, so the timer is dropped if the window is deleted before it
    // fires.
    QTimer::singleShot(kShowMs, this, &QWidget::close);
}

void SplashWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // A green band at the top for the small version label, a peak as the background picture.
    p.fillRect(QRect(0, 0, width(), 30), QColor(0, 128, 0));
    // Drawn once, at the screen's pixels.
    if (logo_.isNull() || logo_.devicePixelRatio() != devicePixelRatioF())
        logo_ = logoPixmap(QSize(180, 140), devicePixelRatioF());
    const QPixmap &logo = logo_;
    p.setOpacity(0.18);
    // Centred horizontally: (507 - 180) / 2 = 163 pixels from the left.
    p.drawPixmap(QRect((width() - 180) / 2, 60, 180, 140), logo);
    p.setOpacity(1);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    // Shrunk by one pixel so the right and bottom edges of the border fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

SplashWindow *showSplash()
{
    auto *s = new SplashWindow;
    centreWindow(s);
    s->show();
    return s;
}

}  // namespace tessaly
