/*
 * Builds the approval dialog: a result summary, a list of approvers, two exclusive meaning
 * buttons, a line saying why signing is blocked, and the Podepsat and Zpět buttons. The
 * constructor decides once, from the block text and the approver list, whether signing is
 * possible, and disables the choice widgets if it is not. Podepsat stays disabled until a meaning
 * is toggled. signNow then hands the chosen approver and meaning to the sign callback, and only a
 * true answer marks the window signed and accepts it.
 */
#include "approvalwindow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "store/resultsignature.h"
#include "ui/dialogwindow.h"

namespace tessaly {

namespace {

// Buttons sized for a fingertip: at least 52 pixels high and stretching across their row. They
// never take keyboard focus, so touching them does not move focus.
QPushButton *fingerButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(text);
    b->setMinimumHeight(52);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

}  // namespace

ApprovalWindow::ApprovalWindow(const QString &summary, const QStringList &approvers,
                               const QString &blocked, Sign sign, QWidget *parent)
    : QDialog(parent), signFn_(std::move(sign))
{
    setObjectName(QStringLiteral("ApprovalWindow"));
    const QString title = QStringLiteral("Schválení výsledku");
    setWindowTitle(title);
    setAccessibleName(title);
    prepareDialogWindow(this, false);
    // The sheet keys on the object names set below: a checked Zamitnuto button turns red, while
    // the checked approve button follows the general green rule.
    setStyleSheet(QStringLiteral(
        "QDialog#ApprovalWindow { background: rgb(192, 255, 192); border: 1px solid rgb(0, 128, 0); }"
        "#ApprovalWindow QPushButton { font-size: 13pt; font-weight: bold; color: rgb(0, 64, 0);"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white,"
        "  stop:1 rgb(192, 255, 192)); border: 2px solid rgb(0, 64, 0); border-radius: 8px;"
        "  padding: 0 8px; }"
        "#ApprovalWindow QPushButton:pressed { background: rgb(255, 190, 110); }"
        "#ApprovalWindow QPushButton:checked { background: rgb(0, 128, 0); color: white; }"
        "#ApprovalWindow QPushButton#Zamitnuto:checked { background: rgb(192, 0, 0); color: white; }"
        "#ApprovalWindow QPushButton:disabled { color: gray; border-color: gray; }"
        "#ApprovalWindow QComboBox { font-size: 13pt; min-height: 44px; background: white; }"
        "#ApprovalWindow QComboBox QAbstractItemView { font-size: 13pt; }"));

    auto *caption = new TitleLabel(title, this);
    caption->setStyleSheet(QStringLiteral("background: rgb(0, 128, 0); color: white; "
                                          "font-size: 14pt; font-weight: bold; padding: 4px;"));
    caption->setFixedHeight(36);

    summary_ = new QLabel(summary, this);
    summary_->setObjectName(QStringLiteral("Souhrn"));
    summary_->setWordWrap(true);
    // Plain text, so the summary lines are shown literally even if they contain markup characters.
    summary_->setTextFormat(Qt::PlainText);
    summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summary_->setStyleSheet(QStringLiteral("font-size: 11pt; background: white; "
                                           "border: 1px solid rgb(0, 128, 0); padding: 4px;"));

    auto *who = new QLabel(QStringLiteral("Schvalovatel :"), this);
    who->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold;"));
    approvers_ = new QComboBox(this);
    approvers_->setObjectName(QStringLiteral("Schvalovatel"));
    approvers_->setAccessibleName(QStringLiteral("Schvalovatel"));
    approvers_->addItems(approvers);
    approvers_->setFocusPolicy(Qt::NoFocus);

    approve_ = fingerButton(signatureMeaningText(SignatureMeaning::Approved),
                            QStringLiteral("Schvaleno"), this);
    reject_ = fingerButton(signatureMeaningText(SignatureMeaning::Rejected),
                           QStringLiteral("Zamitnuto"), this);
    approve_->setCheckable(true);
    reject_->setCheckable(true);
    // A button group is exclusive by default, so checking one meaning unchecks the other, and at
    // most one is checked when signNow reads them.
    auto *meanings = new QButtonGroup(this);
    meanings->addButton(approve_);
    meanings->addButton(reject_);

    blocked_ = new QLabel(blocked, this);
    blocked_->setObjectName(QStringLiteral("Blokovano"));
    blocked_->setWordWrap(true);
    blocked_->setStyleSheet(QStringLiteral("font-size: 11pt; font-weight: bold; color: rgb(160, 0, 0);"));
    // The red reason line takes space only when there is a reason to show.
    blocked_->setVisible(!blocked.isEmpty());

    sign_ = fingerButton(QStringLiteral("Podepsat"), QStringLiteral("Command1"), this);
    back_ = fingerButton(QStringLiteral("Zpět"), QStringLiteral("Command2"), this);
    // Signing needs an empty block reason and at least one approver. Without both, the list and
    // both meaning buttons are disabled, and canSign false also keeps Podepsat from ever being
    // enabled.
    const bool canSign = blocked.isEmpty() && !approvers.isEmpty();
    for (QWidget *w : {static_cast<QWidget *>(approvers_), static_cast<QWidget *>(approve_),
                       static_cast<QWidget *>(reject_)})
        w->setEnabled(canSign);
    // "Podepsat" once a meaning is chosen.
    sign_->setEnabled(false);
    // Any toggle enables Podepsat as far as canSign allows. In an exclusive pair a meaning stays
    // checked from the first choice on, so the button never needs disabling again.
    connect(meanings, &QButtonGroup::buttonToggled, this,
            [this, canSign] { sign_->setEnabled(canSign); });

    auto *whoRow = new QHBoxLayout;
    whoRow->addWidget(who);
    whoRow->addWidget(approvers_, 1);
    auto *meaningRow = new QHBoxLayout;
    meaningRow->setSpacing(8);
    meaningRow->addWidget(approve_);
    meaningRow->addWidget(reject_);
    auto *endRow = new QHBoxLayout;
    endRow->setSpacing(8);
    endRow->addWidget(sign_);
    endRow->addWidget(back_);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(10, 8, 10, 10);
    body->setSpacing(8);
    // The summary takes the stretch, so extra height between the 400 and 580 pixel limits goes to
    // it.
    body->addWidget(summary_, 1);
    body->addLayout(whoRow);
    body->addLayout(meaningRow);
    body->addWidget(blocked_);
    body->addLayout(endRow);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption);
    layout->addLayout(body, 1);
    setFixedWidth(680);
    setMinimumHeight(400);
    setMaximumHeight(580);

    // Zpět rejects the dialog directly; only Podepsat reaches the sign callback.
    connect(sign_, &QPushButton::clicked, this, [this] { signNow(); });
    connect(back_, &QPushButton::clicked, this, &QDialog::reject);
}

void ApprovalWindow::signNow()
{
    // Returns at once if no meaning is chosen, although Podepsat is only enabled after a toggle.
    if (!approve_->isChecked() && !reject_->isChecked())
        return;
    const SignatureMeaning meaning =
        approve_->isChecked() ? SignatureMeaning::Approved : SignatureMeaning::Rejected;
    // An empty callback, or one answering false, leaves the window open and unsigned, so the
    // approver can try again.
    if (signFn_ && signFn_(approvers_->currentText(), meaning)) {
        signed_ = true;
        accept();
    }
}

}  // namespace tessaly
