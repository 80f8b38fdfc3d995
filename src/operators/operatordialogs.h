#pragma once
// The operator choice window (form Form10) and the no-rights window (form Form12), as the
// station shows them.

#include <QDialog>
#include <functional>

#include "core/operatorwindows.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly {

// The operator choice window (Form10): "Uživatel", a list of the operator names, "Ok" and
// "Zavřít".
class OperatorChoiceWindow : public QDialog {
    Q_OBJECT
public:
    explicit OperatorChoiceWindow(const QStringList &names, QWidget *parent = nullptr);
    int answer() const { return answer_; }
    int chosen() const;
    QComboBox *list() const { return list_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *closeButton() const { return close_; }

private:
    QComboBox *list_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *close_ = nullptr;
    int answer_ = 2;
};

// The no-rights window (Form12): "Pozor" / "Na vybranou funkci nemáte oprávnění !" / "Ok".
QString noRightsTitle();
QString noRightsText();
class NoRightsWindow : public QDialog {
    Q_OBJECT
public:
    explicit NoRightsWindow(QWidget *parent = nullptr);
    QPushButton *okButton() const { return ok_; }

private:
    QPushButton *ok_ = nullptr;
};

// The on-screen keys of a window with one text field (the station's key layout, with its
// capitals and Czech switches): a key types its caption into the field, "Back" deletes,
// "Enter" is the window's "Ok" and "Esc" its "Zpět".
class FieldKeys : public QWidget {
    Q_OBJECT
public:
    FieldKeys(QLineEdit *field, QWidget *parent = nullptr);
    QPushButton *key(int code) const;
    void setKeyBeep(std::function<void()> beep) { beep_ = std::move(beep); }

signals:
    void enter();
    void escape();

private:
    void press(int code);
    void refresh();
    QLineEdit *field_;
    QList<QPair<int, QPushButton *>> keys_;
    bool capitals_ = true;
    bool czech_ = false;
    std::function<void()> beep_;
};

// The reason window: the action, the record, the usual reasons (a touch puts one into the
// field), the field, the keys, "Ok" and "Zpět".
class ReasonWindow : public QDialog {
    Q_OBJECT
public:
    ReasonWindow(const QString &title, const QString &subject, const QStringList &common,
                 QWidget *parent = nullptr);
    int answer() const { return answer_; }
    QString reason() const;
    QLineEdit *field() const { return field_; }
    FieldKeys *keys() const { return keys_; }
    QList<QPushButton *> commonButtons() const { return common_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *backButton() const { return back_; }

private:
    QLineEdit *field_ = nullptr;
    FieldKeys *keys_ = nullptr;
    QList<QPushButton *> common_;
    QPushButton *ok_ = nullptr;
    QPushButton *back_ = nullptr;
    int answer_ = 2;
};

// The PIN window: the operator's name, the PIN field (dots), the keys, "Ok" and "Zpět".
class PinWindow : public QDialog {
    Q_OBJECT
public:
    explicit PinWindow(const QString &name, QWidget *parent = nullptr);
    int answer() const { return answer_; }
    QString pin() const;
    QLineEdit *field() const { return field_; }
    FieldKeys *keys() const { return keys_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *backButton() const { return back_; }

private:
    QLineEdit *field_ = nullptr;
    FieldKeys *keys_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *back_ = nullptr;
    int answer_ = 2;
};

// The real windows, modal and centred on `parent` (or the screen).
class StationOperatorWindows : public OperatorWindows {
public:
    // Told the title and text of each message window shown (the program's test log).
    using ShownLog = std::function<void(const QString &title, const QString &text)>;

    explicit StationOperatorWindows(QWidget *parent = nullptr, ShownLog log = {})
        : parent_(parent), log_(std::move(log)) {}
    int chooseOperator(const QStringList &names, int *chosen) override;
    void showNoRights() override;
    QString askReason(const QString &title, const QString &subject,
                      const QStringList &common) override;
    int askPin(const QString &name, QString *pin) override;
    void showNotice(const QString &text) override;
    // The sound of an on-screen key (200 Hz for 70 ms on the station).
    void setKeyBeep(std::function<void()> beep) { beep_ = std::move(beep); }

private:
    QWidget *parent_;
    ShownLog log_;
    std::function<void()> beep_;
};

}  // namespace tessaly
