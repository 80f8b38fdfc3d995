#pragma once
// The main window's button array: every button of the window, toolbar and panels alike, is
// registered under its index, and one click dispatcher receives the index of the button pressed.
// Panels register their own buttons; the shell connects the dispatcher.

#include <QAbstractButton>
#include <QHash>
#include <QObject>
#include <QPointer>

namespace tessaly {

class ButtonArray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Registers `button` under `index` (one button an index) and names it for tests and
    // assistive technology ("Command1_<index>" unless it already has a name).
    void add(int index, QAbstractButton *button);
    QAbstractButton *button(int index) const;
    QList<int> indexes() const;

    // Presses the button of `index` as the operator would (a disabled or hidden button does
    // nothing). Returns false when no such enabled button exists.
    bool press(int index);

signals:
    void clicked(int index);

private:
    QHash<int, QPointer<QAbstractButton>> buttons_;
};

}  // namespace tessaly
