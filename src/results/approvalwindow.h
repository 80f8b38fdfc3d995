#pragma once
// The approval window: a second person approves or rejects the chosen result with a signature.
// It shows the result whole (its row, its values and the verdict stored with it, never judged
// again) and where its review stands; the approver is chosen in a list, the meaning touched
// ("Schváleno k propuštění" or "Zamítnuto"; "Podepsat" waits for it), and "Podepsat" hands both to the station, which
// asks a rejection's reason and the approver's PIN at that moment and stores the signature.
// Where the station cannot sign (no PIN file), the window says why and offers no signing.

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace tessaly {

enum class SignatureMeaning;

class ApprovalWindow : public QDialog {
    Q_OBJECT
public:
    // `summary`: the result's lines; `approvers`: the names offered; `blocked`: why nothing can
    // be signed (empty: it can). `sign` is called by "Podepsat" with the chosen approver and
    // meaning; true closes the window (signed).
    using Sign = std::function<bool(const QString &approver, SignatureMeaning meaning)>;
    ApprovalWindow(const QString &summary, const QStringList &approvers, const QString &blocked,
                   Sign sign, QWidget *parent = nullptr);

    bool signedIt() const { return signed_; }
    QComboBox *approverList() const { return approvers_; }
    QPushButton *approveButton() const { return approve_; }
    QPushButton *rejectButton() const { return reject_; }
    QPushButton *signButton() const { return sign_; }
    QPushButton *backButton() const { return back_; }
    QLabel *summaryLabel() const { return summary_; }
    QLabel *blockedLabel() const { return blocked_; }

private:
    void signNow();

    QLabel *summary_ = nullptr;
    QLabel *blocked_ = nullptr;
    QComboBox *approvers_ = nullptr;
    QPushButton *approve_ = nullptr;
    QPushButton *reject_ = nullptr;
    QPushButton *sign_ = nullptr;
    QPushButton *back_ = nullptr;
    Sign signFn_;
    bool signed_ = false;
};

}  // namespace tessaly
