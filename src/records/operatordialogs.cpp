/*
 * Builds the two operator windows, Form10 for choosing an operator and Form12 for refusing a
 * right, and the StationOperatorWindows calls that show them modally. chooseOperator runs Form10
 * with the name list and hands back both the list index and the answer: 1 for "Ok", 2 for "Zavřít"
 * or for closing the window, since answer_ starts at 2. showNoRights passes the notice to the
 * optional log before it shows Form12. Both windows live on the stack and are gone when the call
 * returns, so only plain values leave them.
 */
#include "operatordialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "core/dialogwindow.h"

namespace tessaly {

namespace {

const char *const kButtonStyle =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4fff4, "
    "stop:1 #9ed89e); border: 2px solid #006400; border-radius: 6px; font-size: 12pt; "
    "font-weight: bold; color: #003000; }"
    "QPushButton:pressed { background: #7cc47c; }"
    "QPushButton:disabled { color: #7a9a7a; border-color: #7a9a7a; }";

// Every button of both windows gets the same green style. The object name keeps the form's control
// name (Command1, Command2), and the caption also serves as the accessible name.
QPushButton *dialogButton(const QString &caption, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setStyleSheet(QString::fromLatin1(kButtonStyle));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

Form10::Form10(const QStringList &names, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form10"));
    const QString title = QStringLiteral("Uživatel");
    setWindowTitle(title);
    setAccessibleName(title);
    prepareDialogWindow(this, true);
    // All geometries below are absolute pixels laid out for this 473-pixel-wide window, so
    // changing its size means moving them as well.
    setFixedSize(473, 250);
    setStyleSheet(QStringLiteral("QDialog#Form10 { background: rgb(192, 255, 192); "
                                 "border: 1px solid rgb(0, 128, 0); }"));

    auto *caption = new TitleLabel(title, this);
    caption->setGeometry(0, 0, 473, 36);
    caption->setStyleSheet(QStringLiteral("background: rgb(0, 192, 0); color: white; "
                                          "font-size: 14pt; font-weight: bold;"));

    auto *label = new QLabel(QStringLiteral("Jméno :"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(24, 78, 110, 32);
    label->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold;"));

    list_ = new QComboBox(this);
    list_->setObjectName(QStringLiteral("Combo1"));
    list_->setAccessibleName(QStringLiteral("Jméno"));
    list_->setGeometry(136, 74, 310, 38);
    list_->setStyleSheet(QStringLiteral("font-size: 13pt;"));
    list_->addItems(names);
    // The first name is preselected, so pressing "Ok" at once chooses the first operator. With an
    // empty list the combo's index stays -1.
    if (!names.isEmpty())
        list_->setCurrentIndex(0);

    ok_ = dialogButton(QStringLiteral("Ok"), QStringLiteral("Command1"), this);
    ok_->setGeometry(72, 170, 140, 50);
    // With nobody in the list there is nobody to choose.
    ok_->setEnabled(!names.isEmpty());
    close_ = dialogButton(QStringLiteral("Zavřít"), QStringLiteral("Command2"), this);
    close_->setGeometry(262, 170, 140, 50);

    // The answer is set before accept or reject. chooseOperator returns answer(), not exec's
    // result, so these numbers are what the callers see.
    connect(ok_, &QPushButton::clicked, this, [this] {
        answer_ = 1;
        accept();
    });
    connect(close_, &QPushButton::clicked, this, [this] {
        answer_ = 2;
        reject();
    });
}

int Form10::chosen() const
{
    return list_->currentIndex();
}

// The title and the text are shared by Form12 and by the log in showNoRights, so the logged notice
// matches the window word for word.
QString noRightsTitle()
{
    return QStringLiteral("Pozor");
}

QString noRightsText()
{
    return QStringLiteral("Na vybranou funkci nemáte oprávnění !");
}

Form12::Form12(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form12"));
    const QString title = noRightsTitle();
    setWindowTitle(title);
    setAccessibleName(title);
    prepareDialogWindow(this, true);
    setFixedSize(473, 249);
    setStyleSheet(QStringLiteral("QDialog#Form12 { background: rgb(255, 192, 192); "
                                 "border: 1px solid rgb(160, 0, 0); }"));

    auto *caption = new TitleLabel(title, this);
    caption->setGeometry(0, 0, 473, 36);
    caption->setStyleSheet(QStringLiteral("background: rgb(255, 255, 0); color: black; "
                                          "font-size: 14pt; font-weight: bold;"));

    auto *text = new QLabel(noRightsText(), this);
    text->setObjectName(QStringLiteral("Label1"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setGeometry(16, 56, 441, 90);
    text->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));

    ok_ = dialogButton(QStringLiteral("Ok"), QStringLiteral("Command1"), this);
    ok_->setGeometry(166, 172, 140, 50);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

// `chosen` may be null when the caller needs only the answer. It is also written after "Zavřít",
// so the returned answer decides whether the index counts.
int StationOperatorWindows::chooseOperator(const QStringList &names, int *chosen)
{
    Form10 w(names, parent_);
    centreWindow(&w);
    w.exec();
    if (chosen)
        *chosen = w.chosen();
    return w.answer();
}

void StationOperatorWindows::showNoRights()
{
    Form12 w(parent_);
    // The log is told before the modal window blocks, so the notice is recorded even while the
    // window waits for "Ok".
    if (log_)
        log_(noRightsTitle(), noRightsText());
    centreWindow(&w);
    w.exec();
}

}  // namespace tessaly
