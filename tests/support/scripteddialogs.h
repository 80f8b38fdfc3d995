#pragma once
// Dialogs and platform stand-ins for tests: they answer from a script and record what the
// station asked and told, in order.

#include <QStringList>
#include <deque>
#include <functional>

#include "core/dialogs.h"
#include "core/platform.h"

namespace tessaly::test {

struct ShownMessage {
    QString kind;  // "question", "message", "box", "acquisition"
    QString title;
    QString text;
    QString left, right;
    bool modal = true;
    MessageIcon icon = MessageIcon::None;
};

class ScriptedDialogs : public Dialogs {
public:
    // Answers for askQuestion, taken in order; when empty, `defaultAnswer` is used.
    std::deque<int> questionAnswers;
    int defaultAnswer = 1;
    // Optional hook called for every question before answering (may return 0 to use the script).
    std::function<int(const ShownMessage &)> onQuestion;

    std::deque<BackgroundChoice> backgroundAnswers;
    std::deque<SampleChoice> sampleAnswers;
    std::deque<QString> saveNames, openNames;

    // Called at every showing of the acquisition window; the test may call `stop()` from it.
    std::function<void(const ShownMessage &)> onAcquisition;

    QVector<ShownMessage> shown;
    int acquisitionShows = 0;

    // Strict (the default): a message, box or question that matches no expectation fails the
    // test at once (the scripted answers of questions still apply). An expectation matches by
    // kind ("message", "box", "question") and by a part of the text or the title; it may match
    // any number of times. A test turns strict off only where a window shows a stream it does
    // not follow, and says why.
    bool strict = true;
    void expect(const QString &kind, const QString &part) { expected_.push_back({kind, part}); }
    // What strict mode failed on, for the test's own assertions.
    QStringList unexpected;
    bool acquisitionOpen = false;

    int askQuestion(const QString &title, const QString &text, const QString &left,
                    const QString &right) override;
    void showMessage(const QString &title, const QString &text, bool modal) override;
    void messageBox(MessageIcon icon, const QString &text, const QString &title) override;
    BackgroundChoice askBackground() override;
    SampleChoice askSampleTime(int currentSeconds) override;
    void showAcquisition(const QString &title, const QString &text,
                         std::function<void()> onStop) override;
    void closeAcquisition() override;
    QString saveFileName(const QString &, const QString &, const QString &,
                         const QString &) override;
    QString openFileName(const QString &, const QString &, const QString &) override;

    // Presses STOP in the open acquisition window.
    void stop();

    // Texts of everything shown, in order (for assertions).
    QStringList texts() const;
    int count(const QString &kind) const;

private:
    void check(const ShownMessage &m);

    std::function<void()> stopHandler_;
    QVector<QPair<QString, QString>> expected_;
};

class RecordingPlatform : public Platform {
public:
    QStringList calls;  // "beep 200 70", "keyboard", "poweroff"
    bool keyboardAvailable = true;
    bool powerOffAccepted = true;
    void beep(int frequencyHz, int durationMs) override;
    bool startSystemKeyboard() override;
    bool powerOff() override;
};

}  // namespace tessaly::test
