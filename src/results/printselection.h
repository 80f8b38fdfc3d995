#pragma once
// The print selection window Form11: the first and last day of the range in six value boxes
// with arrow buttons, the kit names with check boxes, and "Ok", "Vše ..." and "Zavřít".

#include <QDialog>
#include <array>

#include "core/printselectiondialog.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace tessaly {

class PrintSelectionWindow : public QDialog, public PrintSelectionDialog {
    Q_OBJECT
public:
    explicit PrintSelectionWindow(QWidget *parent = nullptr);

    void run(const QStringList &kitNames, const QDate &today,
             const std::function<void(const PrintSelectionCommand &)> &apply) override;

    // Fills the window without showing it (run() does this first).
    void load(const QStringList &kitNames, const QDate &today);

    // The boxes and ticks as they stand.
    PrintSelectionCommand command(PrintSelectionCommand::Kind kind) const;

    QLineEdit *box(int k) const { return boxes_[std::size_t(k)]; }
    QToolButton *arrow(int b) const { return arrows_[std::size_t(b)]; }
    QListWidget *kitList() const { return list_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *allButton() const { return all_; }
    QPushButton *closeButton() const { return close_; }

    // What "Ok" and "Vše ..." call; run() sets it for its duration.
    void setApply(std::function<void(const PrintSelectionCommand &)> apply) { apply_ = std::move(apply); }

private:
    void stepBox(int arrowButton);
    int boxValue(int k) const;
    void pressOk();

    std::array<QLineEdit *, 6> boxes_{};
    std::array<QToolButton *, 12> arrows_{};
    QListWidget *list_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *all_ = nullptr;
    QPushButton *close_ = nullptr;
    std::function<void(const PrintSelectionCommand &)> apply_;
    int pressedState_ = -1;
};

}  // namespace tessaly
