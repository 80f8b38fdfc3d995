#pragma once
// The station's real dialogs: the question window Form7, the background dialog Form8, the
// sample time dialog Form9, message boxes and file dialogs.
//
// Test log: when a log file is set (the program sets it from the environment variable
// TESSALY_TEST_LOG; of its own variables the station reads only this one and
// TESSALY_STARTUP_TIMES, core/stationlog.h), every text shown is appended to it as one line
// "<kind>\t<title>\t<text>" (kind: question, message, box, acquisition, background, sample;
// line breaks in the text written as "\n"). End-to-end tests read it to see what the program
// showed.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>

#include "core/dialogs.h"
#include "measurement/questionwindow.h"

class QWidget;

namespace tessaly {

class WidgetDialogs : public Dialogs {
public:
    explicit WidgetDialogs(QWidget *mainWindow = nullptr);
    ~WidgetDialogs() override;

    // The window the background and sample dialogs centre on, and the parent of the dialogs.
    void setMainWindow(QWidget *mainWindow) { mainWindow_ = mainWindow; }

    void setLogFile(const QString &path) { logFile_ = path; }
    // The program is ending from outside: nothing is shown any more (each window's first
    // answer is taken, without a window), so no window holds the way out.
    void endQuietly() { quiet_ = true; }
    bool quiet() const { return quiet_; }
    // The test log named by TESSALY_TEST_LOG (empty when unset).
    static QString logFileFromEnvironment();

    int askQuestion(const QString &title, const QString &text, const QString &leftCaption,
                    const QString &rightCaption) override;
    void showMessage(const QString &title, const QString &text, bool modal = true) override;
    // Closes the message window shown without modality. A window with modality that opens in
    // its place within a second holds its button's presses for a moment (QuestionWindow::
    // holdPresses): a touch meant for the closed window's button does not answer it unseen.
    void closeMessage() override;
    void messageBox(MessageIcon icon, const QString &text, const QString &title = {}) override;
    BackgroundChoice askBackground() override;
    SampleChoice askSampleTime(int currentSeconds) override;
    void showAcquisition(const QString &title, const QString &text,
                         std::function<void()> onStop) override;
    void closeAcquisition() override;
    QString saveFileName(const QString &caption, const QString &folder,
                         const QString &proposedName, const QString &filter) override;
    QString openFileName(const QString &caption, const QString &folder,
                         const QString &filter) override;

    // The window of the last message shown without modality, and the acquisition window,
    // while they are open.
    QuestionWindow *messageWindow() const { return message_; }
    QuestionWindow *acquisitionWindow() const { return acquisition_; }

    // The program's title, shown by a message without a title of its own.
    static QString programTitle();

    // Appends one line to the test log: also for the station's windows that are not opened
    // through this object (the no-rights window).
    void log(const char *kind, const QString &title, const QString &text) const;
    // True (and the station log says what was not shown) once the program ends quietly.
    bool silenced(const char *kind, const QString &title, const QString &text) const;

private:
    QuestionWindow *newQuestionWindow(const QString &title, const QString &text);

    QPointer<QWidget> mainWindow_;
    QString logFile_;
    bool quiet_ = false;
    QPointer<QuestionWindow> message_;
    QElapsedTimer messageClosed_;
    QPointer<QuestionWindow> acquisition_;
    std::function<void()> onStop_;
};

}  // namespace tessaly
