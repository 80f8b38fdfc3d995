/*
 * Builds and runs the question window: a fixed-size dialog with a green title bar, a wrapped text
 * line and two buttons whose clicks go through press, which records 1 or 2, emits answered and
 * ends exec with that number. Callers set the title, text and captions after construction.
 * setCaptions places both buttons again on every call, so a window switched to one centred button
 * by setSingleButton gets its two-button layout back. A click inside a hold set by holdPresses is
 * dropped. Escape and reject do nothing, so a button press or dismiss is the way out.
 */
#include "questionwindow.h"

#include <QFontMetrics>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/dialogwindow.h"

namespace tessaly {

int centredButtonLeft(int innerWidth, int buttonWidth)
{
    // Each half is rounded down on its own: for 473 and 170 this gives 236 - 85 = 151.
    return innerWidth / 2 - buttonWidth / 2;
}

QString stationDialogStyle(const QString &objectName)
{
    // %1 is the dialog's object name, so the background and border apply to that dialog alone,
    // while the button rules apply to every QPushButton inside it.
    return QStringLiteral("QDialog#%1 { background: rgb(192,255,192);"
                          " border: 5px solid rgb(128,128,128); }"
                          "QPushButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1,"
                          " stop:0 #ffffff, stop:1 #c8e6c8); border: 2px solid rgb(0,128,0);"
                          " border-radius: 8px; color: black; }"
                          "QPushButton:pressed { background: rgb(128,255,128); }"
                          "QPushButton:disabled { color: gray; border-color: gray; }")
        .arg(objectName);
}

QFont stationButtonFont()
{
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPointSizeF(14.25);
    f.setBold(true);
    return f;
}

void styleTitleLabel(QLabel *label, double pointSize)
{
    label->setStyleSheet(QStringLiteral("background: rgb(0,192,0); color: white;"));
    QFont f = label->font();
    f.setPointSizeF(pointSize);
    f.setBold(true);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
}

QuestionWindow::QuestionWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form7"));
    prepareDialogWindow(this, true);
    setFixedSize(kWidth, kHeight);
    setStyleSheet(stationDialogStyle(objectName()));

    title_ = new TitleLabel(QStringLiteral("?"), this);
    title_->setObjectName(QStringLiteral("Label1"));
    styleTitleLabel(title_);
    title_->setGeometry(5, 5, kWidth - 10, 32);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("Label2"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    QFont tf = text_->font();
    tf.setPointSizeF(12);
    text_->setFont(tf);
    text_->setGeometry(15, 42, kWidth - 30, 132);

    tla1_ = new QPushButton(this);
    tla1_->setObjectName(QStringLiteral("tla1"));
    tla2_ = new QPushButton(this);
    tla2_->setObjectName(QStringLiteral("tla2"));
    // With no auto-default and no focus, Enter finds no default or focused button to click, so
    // only the mouse or touch answers.
    for (QPushButton *b : {tla1_, tla2_}) {
        b->setFont(stationButtonFont());
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(tla1_, &QPushButton::clicked, this, [this] { press(1); });
    connect(tla2_, &QPushButton::clicked, this, [this] { press(2); });
    // The buttons are placed at once, so the window never shows them at Qt's default geometry.
    setCaptions(QString(), QString());
    setTitle(QStringLiteral("?"));
}

QLabel *QuestionWindow::titleLabel() const
{
    return title_;
}

void QuestionWindow::setTitle(const QString &title)
{
    // A title longer than the window is set in a smaller type rather than cut off at both ends.
    QFont f = title_->font();
    f.setPointSizeF(13.5);
    // The label is 463 px wide, so there are 455 px of room. The size drops by 0.5 pt from 13.5
    // and stops at 8 pt, so a title still too wide at 8 pt is set at 8 pt anyway.
    const int room = title_->width() - 8;
    while (f.pointSizeF() > 8 && QFontMetrics(f).horizontalAdvance(title) > room)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    title_->setFont(f);
    title_->setText(title);
    title_->setAccessibleName(title);
    setWindowTitle(title);
    setAccessibleName(title);
}

void QuestionWindow::setText(const QString &text)
{
    text_->setText(text);
    text_->setAccessibleName(text);
}

void QuestionWindow::setCaptions(const QString &left, const QString &right)
{
    // 249 - 5 - 10 - 52 = 182. The left button sits at x 30 and the right one at 473 - 30 - 170 =
    // 273.
    const int y = kHeight - 5 - 10 - kButtonHeight;
    tla1_->setGeometry(30, y, kButtonWidth, kButtonHeight);
    tla2_->setGeometry(kWidth - 30 - kButtonWidth, y, kButtonWidth, kButtonHeight);
    tla1_->setText(left);
    tla2_->setText(right);
    tla1_->setAccessibleName(left);
    tla2_->setAccessibleName(right);
    // Both are shown again because setSingleButton hides tla2.
    tla1_->show();
    tla2_->show();
}

void QuestionWindow::setSingleButton(const QString &caption)
{
    setCaptions(caption, QString());
    // width() is the fixed 473, so the left button moves to x 151 and keeps its y.
    tla1_->move(centredButtonLeft(width(), kButtonWidth), tla1_->y());
    tla2_->hide();
}

// Restarting the timer starts the hold from now. A zero or negative ms turns the hold off, because
// pressesHeld needs holdMs_ > 0.
void QuestionWindow::holdPresses(int ms)
{
    holdMs_ = ms;
    held_.start();
}

void QuestionWindow::press(int answer)
{
    // A held click is dropped, not queued; the operator must press again once the hold is over.
    if (pressesHeld())
        return;
    answer_ = answer;
    emit answered(answer);
    done(answer);
}

void QuestionWindow::keyPressEvent(QKeyEvent *event)
{
    // The window closes only by its buttons.
    if (event->key() == Qt::Key_Escape) {
        // Escape is taken here, before QDialog's own handling, which would call reject.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog's close-button handling also calls reject; with this empty body it does nothing, so only
// dismiss (done(0)) or a button closes the window.
void QuestionWindow::reject()
{
    // Closing without a button leaves no answer; the window stays until a button is pressed.
}

}  // namespace tessaly
