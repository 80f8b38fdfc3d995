#pragma once
// The operator choice window Form10 and the no-rights window Form12, as the station shows them.

#include <QDialog>
#include <functional>

#include "core/operatorwindows.h"

class QComboBox;
class QPushButton;

namespace tessaly {

// Form10: "Uživatel", a list of the operator names, "Ok" and "Zavřít".
class Form10 : public QDialog {
    Q_OBJECT
public:
    explicit Form10(const QStringList &names, QWidget *parent = nullptr);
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

// Form12: "Pozor" / "Na vybranou funkci nemáte oprávnění !" / "Ok".
QString noRightsTitle();
QString noRightsText();
class Form12 : public QDialog {
    Q_OBJECT
public:
    explicit Form12(QWidget *parent = nullptr);
    QPushButton *okButton() const { return ok_; }

private:
    QPushButton *ok_ = nullptr;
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

private:
    QWidget *parent_;
    ShownLog log_;
};

}  // namespace tessaly
