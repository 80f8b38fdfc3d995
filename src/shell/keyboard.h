#pragma once
// The on-screen keyboard (form klav): the keyboard panel and the key handling of the operator
// field.
//
// Each key is known by the character code of its default caption (core/keyboardlayout.h) and
// types its current caption: letters follow the capitals switch ("Caps", on at start), the digit
// keys show Czech letters while the language switch is on ("EN" / "CZ", off at start). A key
// sounds a 200 Hz / 70 ms beep when pressed and hands its code on with keyPressed(); the main
// window sends the code to the kit editor's field (KitPanel::keyboardKey) or, while the service
// panel edits a field, to the service panel's field.

#include <QHash>
#include <QObject>
#include <QWidget>

#include "core/station.h"

class QLineEdit;
class QPushButton;

namespace tessaly {

class Platform;

class OnScreenKeyboard : public QWidget {
    Q_OBJECT
public:
    OnScreenKeyboard(Station &station, Platform &platform, QWidget *parent = nullptr);

    // The key (or switch) of a code; null when there is none.
    QPushButton *key(int code) const { return keys_.value(code); }
    // Presses a key as a finger would (press and release).
    void press(int code);

    // Brings the captions and both switches in line with the station's keyboard state.
    void refreshCaptions();

signals:
    // A key other than the two switches went down.
    void keyPressed(int code);

private:
    void keyDown(int code);
    void setCapitals(bool on);
    void setCzech(bool on);

    Station &station_;
    Platform &platform_;
    QHash<int, QPushButton *> keys_;
};

// What a key did in the operator field.
enum class OperatorKey {
    Ignored,  // nothing changed (Tab, a code without a key)
    Edited,   // the text changed
    Commit,   // Enter: editing ends, the field shows the chosen operator's name again
    Revert,   // Esc: the text went back to the operator's name
};

// The operator field's key rule. `text` is the field's text; `code` the key's code (Backspace
// 8, Tab 9, Enter 13, Esc 27, Space 32, otherwise a character code, typed as the caption of
// the on-screen key with that code: "a" (97) has no key and types nothing, "A" (65) types the
// caption of key 65 in the current case). Enter and Esc end the editing with the field back at
// `operatorName`, which only the operator choice sets.
OperatorKey operatorFieldKey(Station &station, QString &text, int code);

// Installs the operator field's key handling on the main window's operator field (Text2): the
// field takes no direct typing, every key goes through operatorFieldKey(), the caret stays at
// the end. After Enter or Esc, finished() asks the main window to restore the field's
// background, show the kit panel, hide the keyboard, unlock the toolbar, make kit field 0 the
// keyboard's field and give the kit list the focus.
class OperatorFieldKeys : public QObject {
    Q_OBJECT
public:
    OperatorFieldKeys(Station &station, QLineEdit *field);

signals:
    void finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Station &station_;
    QLineEdit *field_;
};

}  // namespace tessaly
