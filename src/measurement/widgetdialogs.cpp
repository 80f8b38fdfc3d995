/*
 * Implements the station's Dialogs on Qt widgets. Every shown text first passes silenced, which
 * swallows it once the program ends quietly, then log, which writes it to the station log and,
 * when a test log path is set, appends one tab-separated line. Questions and modal messages each
 * get a fresh self-deleting QuestionWindow run with exec. The message shown without modality and
 * the acquisition window are each one reused window whose title and text later calls replace.
 * closeMessage starts the timer that showMessage reads to hold the buttons of a modal message that
 * opens soon after.
 */
#include "widgetdialogs.h"

#include "core/stationlog.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/dialogwindow.h"
#include "ui/filedialog.h"
#include "measurementdialogs.h"
#include "questionwindow.h"

namespace tessaly {

namespace {
// A window with modality opened this soon after the message window was closed takes its place;
// its button then answers nothing for this long (longer than a touch takes to land).
constexpr qint64 kReplacedWithinMs = 1000;
constexpr int kReplacingHoldMs = 600;
}  // namespace

WidgetDialogs::WidgetDialogs(QWidget *mainWindow) : mainWindow_(mainWindow) {}

WidgetDialogs::~WidgetDialogs()
{
    // The reused windows are deleted with this object; a QPointer already reset by Qt's deletion
    // holds null, and deleting null does nothing.
    delete message_;
    delete acquisition_;
}

QString WidgetDialogs::logFileFromEnvironment()
{
    return qEnvironmentVariable("TESSALY_TEST_LOG");
}

QString WidgetDialogs::programTitle()
{
    return QStringLiteral("Tessaly");
}

bool WidgetDialogs::silenced(const char *kind, const QString &title, const QString &text) const
{
    if (!quiet_)
        return false;
    qCInfo(lcStation).noquote() << "not shown, the program ends:" << kind << title << text;
    return true;
}

void WidgetDialogs::log(const char *kind, const QString &title, const QString &text) const
{
    // The station's log keeps what the operator was shown (off in tests).
    qCInfo(lcStation).noquote() << kind << title << text;
    // No test log path means the line goes only to the station log above.
    if (logFile_.isEmpty())
        return;
    // The file is reopened in append mode for each line, so earlier lines stay; a file that cannot
    // be opened just loses this line.
    QFile f(logFile_);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QString line = QString::fromLatin1(kind) + u'\t' + title + u'\t' + text;
    // "\r\n" is replaced before the single characters so one Windows line break becomes one "\n"
    // escape, not two: "a\r\nb" is written as "a\nb" with a literal backslash.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    line.replace(u'\n', QStringLiteral("\\n"));
    line.replace(u'\r', QStringLiteral("\\n"));
    f.write(line.toUtf8() + '\n');
}

QuestionWindow *WidgetDialogs::newQuestionWindow(const QString &title, const QString &text)
{
    auto *w = new QuestionWindow(mainWindow_);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setTitle(title);
    w->setText(text);
    return w;
}

int WidgetDialogs::askQuestion(const QString &title, const QString &text,
                               const QString &leftCaption, const QString &rightCaption)
{
    // Ending quietly answers with 2, the right-hand caption, and opens no window.
    if (silenced("question", title, text))
        return 2;
    log("question", title, text);
    // WA_DeleteOnClose lets the window delete itself once closed; the QPointer turns null then
    // instead of dangling.
    QPointer<QuestionWindow> w = newQuestionWindow(title, text);
    w->setCaptions(leftCaption, rightCaption);
    centreWindow(w);
    const int answer = w->exec();
    // Only the two buttons close the window; anything else counts as the right-hand answer.
    return answer == 1 ? 1 : 2;
}

void WidgetDialogs::showMessage(const QString &title, const QString &text, bool modal)
{
    const QString shownTitle = title.isEmpty() ? programTitle() : title;
    if (silenced("message", shownTitle, text))
        return;
    log("message", shownTitle, text);
    if (modal) {
        QPointer<QuestionWindow> w = newQuestionWindow(shownTitle, text);
        w->setSingleButton(QStringLiteral("Ok"));
        centreWindow(w);
        // The timer is valid only after a closeMessage. Example: the message window closed 400 ms
        // ago, 400 < 1000, so this window ignores presses for its first 600 ms; at 1200 ms it
        // would not hold them.
        if (messageClosed_.isValid() && messageClosed_.elapsed() < kReplacedWithinMs)
            w->holdPresses(kReplacingHoldMs);
        w->exec();
        return;
    }
    // One message window without modality: a newer message replaces the older one's text.
    if (!message_) {
        // A window that is gone has reset the QPointer, so the next message builds a new one.
        message_ = newQuestionWindow(shownTitle, text);
        message_->setSingleButton(QStringLiteral("Ok"));
        centreWindow(message_);
    } else {
        message_->setTitle(shownTitle);
        message_->setText(text);
    }
    // Shown and raised on every call, so a replaced text comes back to the front even if the
    // window was hidden.
    message_->show();
    message_->raise();
}

void WidgetDialogs::closeMessage()
{
    // Without a visible window nothing is dismissed and the timer is left as it was, so only a
    // real close starts the hold that showMessage checks.
    if (!message_ || !message_->isVisible())
        return;
    message_->dismiss();
    messageClosed_.start();
}

void WidgetDialogs::messageBox(MessageIcon icon, const QString &text, const QString &title)
{
    const QString shownTitle = title.isEmpty() ? programTitle() : title;
    if (silenced("box", shownTitle, text))
        return;
    log("box", shownTitle, text);
    // The station's icon kinds map one to one onto QMessageBox icons, Error onto Critical.
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::None: qicon = QMessageBox::NoIcon; break;
    case MessageIcon::Information: qicon = QMessageBox::Information; break;
    case MessageIcon::Warning: qicon = QMessageBox::Warning; break;
    case MessageIcon::Error: qicon = QMessageBox::Critical; break;
    case MessageIcon::Question: qicon = QMessageBox::Question; break;
    }
    // The box lives on the stack and blocks in exec until Ok; staying on top keeps it over the
    // full-screen windows.
    QMessageBox box(qicon, shownTitle, text, QMessageBox::Ok, mainWindow_);
    box.setObjectName(QStringLiteral("MsgBox"));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setAccessibleName(shownTitle);
    if (QAbstractButton *ok = box.button(QMessageBox::Ok))
        ok->setAccessibleName(ok->text());
    prepareStationMessageBox(&box);
    box.exec();
}

BackgroundChoice WidgetDialogs::askBackground()
{
    log("background", QStringLiteral("Měření pozadí"), QString());
    BackgroundDialog d(mainWindow_);
    d.placeOver(mainWindow_);
    d.exec();
    return d.choice();
}

SampleChoice WidgetDialogs::askSampleTime(int currentSeconds)
{
    log("sample", QStringLiteral("Měření vzorku"), QString::number(currentSeconds));
    SampleTimeDialog d(currentSeconds, mainWindow_);
    d.placeOver(mainWindow_);
    d.exec();
    return d.choice();
}

void WidgetDialogs::showAcquisition(const QString &title, const QString &text,
                                    std::function<void()> onStop)
{
    const QString shownTitle = title.isEmpty() ? programTitle() : title;
    log("acquisition", shownTitle, text);
    // Each call replaces the callback, so the STOP of a reused window reports to the latest
    // acquisition.
    onStop_ = std::move(onStop);
    if (!acquisition_) {
        acquisition_ = newQuestionWindow(shownTitle, text);
        acquisition_->setSingleButton(QStringLiteral("STOP"));
        centreWindow(acquisition_);
        // Connected once, when the window is created; acquisition_ as the context object drops the
        // connection with the window.
        QObject::connect(acquisition_, &QuestionWindow::answered, acquisition_, [this](int) {
            // STOP: the window closes itself; the measurement learns it through onStop.
            auto stop = onStop_;
            if (stop)
                stop();
        });
    } else {
        acquisition_->setTitle(shownTitle);
        acquisition_->setText(text);
    }
    acquisition_->show();
    acquisition_->raise();
}

void WidgetDialogs::closeAcquisition()
{
    if (acquisition_)
        acquisition_->dismiss();
    // Cleared so a STOP arriving after the close calls nothing.
    onStop_ = nullptr;
}

QString WidgetDialogs::saveFileName(const QString &caption, const QString &folder,
                                    const QString &proposedName, const QString &filter)
{
    // true asks runStationFileDialog for a save dialog, false for an open dialog.
    return runStationFileDialog(mainWindow_, true, caption, folder, proposedName, filter);
}

QString WidgetDialogs::openFileName(const QString &caption, const QString &folder,
                                    const QString &filter)
{
    return runStationFileDialog(mainWindow_, false, caption, folder, {}, filter);
}

}  // namespace tessaly
