#pragma once
// Everything the station asks or tells the operator goes through this interface. The real
// implementation shows the station's windows; tests plug in a scripted one that answers and
// records, so a whole purity test can run with nobody at the screen.

#include <QString>
#include <functional>

namespace tessaly {

enum class MessageIcon { None, Information, Warning, Error, Question };

struct BackgroundChoice {
    int answer = 2;       // 1 Start, 2 Zpět
    int repetitions = 3;  // 1 to 9
    int seconds = 10;     // 1 to 99
};

struct SampleChoice {
    int answer = 2;       // 1 Start, 2 Zpět
    int seconds = 0;      // 1 to 99
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Question window: title, text and the captions of the left and right buttons.
    // Returns 1 for the left button, 2 for the right one.
    virtual int askQuestion(const QString &title, const QString &text,
                            const QString &leftCaption, const QString &rightCaption) = 0;

    // Question window with one centred "Ok". An empty title shows the program's title.
    virtual void showMessage(const QString &title, const QString &text, bool modal = true) = 0;

    // Closes the message window shown without modality, if it is open (the calibration closes
    // its status window before the result). Nothing to do where no such window exists.
    virtual void closeMessage() {}

    // A plain message box with an icon (start-up and file errors).
    virtual void messageBox(MessageIcon icon, const QString &text, const QString &title = {}) = 0;

    // Background dialog (repetitions and time) and sample time dialog.
    virtual BackgroundChoice askBackground() = 0;
    virtual SampleChoice askSampleTime(int currentSeconds) = 0;

    // Acquisition window: the question window shown without modality with one centred
    // "STOP" button. Shown again with the new text at every poll; `onStop` runs when the
    // operator presses STOP (the window then closes itself).
    virtual void showAcquisition(const QString &title, const QString &text,
                                 std::function<void()> onStop) = 0;
    virtual void closeAcquisition() = 0;

    // File dialogs; an empty result means the operator cancelled.
    virtual QString saveFileName(const QString &caption, const QString &folder,
                                 const QString &proposedName, const QString &filter) = 0;
    virtual QString openFileName(const QString &caption, const QString &folder,
                                 const QString &filter) = 0;
};

}  // namespace tessaly
