/*
 * ScriptedDialogs records every window in `shown`, in call order, and answers from queues the test
 * fills, falling back to fixed defaults once a queue is empty. Messages, boxes and questions go
 * through check(), which in strict mode fails the test unless an expectation matches. The
 * acquisition window keeps its stop callback until closeAcquisition() or stop() clears it.
 * RecordingPlatform logs each call as a short string and returns the flags the test set.
 */
#include "scripteddialogs.h"

#include <gtest/gtest.h>

namespace tessaly::test {

void ScriptedDialogs::check(const ShownMessage &m)
{
    if (!strict)
        return;
    // The first expectation of the same kind whose part appears in the text or the title accepts
    // the message, so duplicate expectations change nothing.
    for (const auto &[kind, part] : expected_)
        if (kind == m.kind && (m.text.contains(part) || m.title.contains(part)))
            return;
    const QString what = m.kind + QStringLiteral(" \"") + m.title + QStringLiteral("\": ") + m.text;
    unexpected << what;
    ADD_FAILURE() << "unexpected " << what.toStdString();
}

int ScriptedDialogs::askQuestion(const QString &title, const QString &text, const QString &left,
                                 const QString &right)
{
    ShownMessage m{QStringLiteral("question"), title, text, left, right, true, MessageIcon::None};
    shown.push_back(m);
    // The message is already in `shown` before the check, so a failing one is still recorded and
    // still answered.
    check(m);
    // A non-zero hook answer wins and leaves the queue untouched; only a 0 falls through and
    // consumes the next scripted answer.
    if (onQuestion) {
        const int a = onQuestion(m);
        if (a != 0)
            return a;
    }
    if (questionAnswers.empty())
        return defaultAnswer;
    const int a = questionAnswers.front();
    questionAnswers.pop_front();
    return a;
}

void ScriptedDialogs::showMessage(const QString &title, const QString &text, bool modal)
{
    shown.push_back({QStringLiteral("message"), title, text, QStringLiteral("Ok"), {}, modal,
                     MessageIcon::None});
    check(shown.back());
}

void ScriptedDialogs::messageBox(MessageIcon icon, const QString &text, const QString &title)
{
    shown.push_back({QStringLiteral("box"), title, text, {}, {}, true, icon});
    check(shown.back());
}

BackgroundChoice ScriptedDialogs::askBackground()
{
    shown.push_back({QStringLiteral("background"), {}, {}, {}, {}, true, MessageIcon::None});
    // Background and sample windows skip check(), so strict mode never fails on them.
    if (backgroundAnswers.empty())
        return BackgroundChoice{2, 3, 10};
    const auto a = backgroundAnswers.front();
    backgroundAnswers.pop_front();
    return a;
}

SampleChoice ScriptedDialogs::askSampleTime(int currentSeconds)
{
    shown.push_back({QStringLiteral("sample"), {}, QString::number(currentSeconds), {}, {}, true,
                     MessageIcon::None});
    if (sampleAnswers.empty())
        return SampleChoice{2, currentSeconds};
    const auto a = sampleAnswers.front();
    sampleAnswers.pop_front();
    return a;
}

void ScriptedDialogs::showAcquisition(const QString &title, const QString &text,
                                      std::function<void()> onStop)
{
    ShownMessage m{QStringLiteral("acquisition"), title, text, QStringLiteral("STOP"), {}, false,
                   MessageIcon::None};
    // Consecutive showings of the same acquisition window are counted, not all recorded.
    if (!acquisitionOpen || shown.isEmpty() || shown.back().kind != m.kind)
        shown.push_back(m);
    else
        shown.back() = m;
    // Counted at every showing, even one that only overwrote the previous entry: three showings in
    // a row leave one entry and a count of three.
    ++acquisitionShows;
    acquisitionOpen = true;
    stopHandler_ = std::move(onStop);
    if (onAcquisition)
        onAcquisition(m);
}

void ScriptedDialogs::closeAcquisition()
{
    acquisitionOpen = false;
    stopHandler_ = nullptr;
}

void ScriptedDialogs::stop()
{
    if (acquisitionOpen && stopHandler_) {
        // State is cleared before the call, so the handler may reopen the window with a new
        // callback without it being wiped afterwards; a second stop() then finds nothing open and
        // does nothing.
        auto h = stopHandler_;
        acquisitionOpen = false;
        stopHandler_ = nullptr;
        h();
    }
}

QString ScriptedDialogs::saveFileName(const QString &, const QString &, const QString &,
                                      const QString &)
{
    // An empty queue answers with an empty name.
    if (saveNames.empty())
        return {};
    const QString n = saveNames.front();
    saveNames.pop_front();
    return n;
}

QString ScriptedDialogs::openFileName(const QString &, const QString &, const QString &)
{
    if (openNames.empty())
        return {};
    const QString n = openNames.front();
    openNames.pop_front();
    return n;
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const auto &m : shown)
        out << m.text;
    return out;
}

int ScriptedDialogs::count(const QString &kind) const
{
    int n = 0;
    // Each match adds the bool as 1.
    for (const auto &m : shown)
        n += m.kind == kind;
    return n;
}

void RecordingPlatform::beep(int frequencyHz, int durationMs)
{
    calls << QStringLiteral("beep %1 %2").arg(frequencyHz).arg(durationMs);
}

bool RecordingPlatform::startSystemKeyboard()
{
    calls << QStringLiteral("keyboard");
    return keyboardAvailable;
}

bool RecordingPlatform::powerOff()
{
    calls << QStringLiteral("poweroff");
    return powerOffAccepted;
}

}  // namespace tessaly::test
