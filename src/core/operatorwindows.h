#pragma once
// The two windows of the operator gate: the operator choice (Form10) and the no-rights notice
// (Form12). The station shows real windows; tests plug in a scripted stand-in.

#include <QStringList>
#include <QtGlobal>

namespace tessaly {

class OperatorWindows {
public:
    virtual ~OperatorWindows() = default;

    // Form10: the operator names in list order, the first one preselected. Returns 1 for "Ok"
    // with the chosen 0-based position in `chosen`, or 2 for "Zavřít".
    virtual int chooseOperator(const QStringList &names, int *chosen) = 0;

    // Form12: "Na vybranou funkci nemáte oprávnění !", closed with "Ok".
    virtual void showNoRights() = 0;

    // The reason window: why a record is deleted or changed. `title` names the action,
    // `subject` the record; `common` offers the usual reasons, and any text can be typed on
    // its on-screen keyboard. Returns the reason, or an empty text when the operator went
    // back (the action is then not done). A stand-in that does not answer goes back.
    virtual QString askReason(const QString &title, const QString &subject,
                              const QStringList &common)
    {
        Q_UNUSED(title);
        Q_UNUSED(subject);
        Q_UNUSED(common);
        return {};
    }

    // The PIN window of operator `name`, typed on its on-screen keyboard (shown as dots).
    // Returns 1 with the PIN in `pin` for "Ok", 2 for "Zpět".
    virtual int askPin(const QString &name, QString *pin)
    {
        Q_UNUSED(name);
        Q_UNUSED(pin);
        return 2;
    }

    // A notice about the log-in or a refused action ("Pozor" window with "Ok").
    virtual void showNotice(const QString &text) { Q_UNUSED(text); }
};

// The usual reasons offered for deleting a result, and for changing or deleting a kit.
QStringList commonResultDeleteReasons();
QStringList commonKitReasons();
// Refusal when no reason was given.
QString reasonMissingText();

}  // namespace tessaly
