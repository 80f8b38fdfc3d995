/*
 * Builds the operator windows as fixed-layout QDialogs: the operator choice, the no-rights notice,
 * and a reason and a PIN window that share the on-screen keyboard FieldKeys and the Ok/Zpět row
 * made by finishFieldWindow. Each window stores its answer, 1 for Ok and 2 for Zavřít or Zpět, in
 * a member set just before accept or reject. StationOperatorWindows opens each one on the stack
 * over parent_, centres it, runs exec and reads the answer, index, reason or PIN after it returns.
 * The keyboard writes straight into its QLineEdit and reports Enter and Esc as signals that
 * finishFieldWindow turns into the same answers as the buttons.
 */
#include "operatordialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/dialogwindow.h"
#include "core/keyboardlayout.h"

namespace tessaly {

namespace {

// One gradient style for the Ok, Zavřít and Zpět buttons of every window here; disabled buttons
// turn grey.
const char *const kButtonStyle =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4fff4, "
    "stop:1 #9ed89e); border: 2px solid #006400; border-radius: 6px; font-size: 12pt; "
    "font-weight: bold; color: #003000; }"
    "QPushButton:pressed { background: #7cc47c; }"
    "QPushButton:disabled { color: #7a9a7a; border-color: #7a9a7a; }";

// The caption also becomes the accessible name, so a button is found by what it shows as well as
// by its object name.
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

OperatorChoiceWindow::OperatorChoiceWindow(const QStringList &names, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form10"));
    const QString title = QStringLiteral("Uživatel");
    setWindowTitle(title);
    setAccessibleName(title);
    prepareDialogWindow(this, true);
    // Fixed size: every child below is placed with absolute geometry that assumes these 473 by 250
    // pixels.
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
    // The first name is preselected; an empty list leaves the combo's index at -1, which chosen()
    // then returns.
    if (!names.isEmpty())
        list_->setCurrentIndex(0);

    ok_ = dialogButton(QStringLiteral("Ok"), QStringLiteral("Command1"), this);
    ok_->setGeometry(72, 170, 140, 50);
    // With nobody in the list there is nobody to choose.
    ok_->setEnabled(!names.isEmpty());
    close_ = dialogButton(QStringLiteral("Zavřít"), QStringLiteral("Command2"), this);
    close_->setGeometry(262, 170, 140, 50);

    connect(ok_, &QPushButton::clicked, this, [this] {
        // The answer is stored before the dialog closes, so answer() reads it after exec returns.
        answer_ = 1;
        accept();
    });
    connect(close_, &QPushButton::clicked, this, [this] {
        answer_ = 2;
        reject();
    });
}

int OperatorChoiceWindow::chosen() const
{
    // An index into the names given to the constructor, or -1 when there were none.
    return list_->currentIndex();
}

QString noRightsTitle()
{
    // Title and text come from functions so the window and the test log read the same words.
    return QStringLiteral("Pozor");
}

QString noRightsText()
{
    return QStringLiteral("Na vybranou funkci nemáte oprávnění !");
}

NoRightsWindow::NoRightsWindow(QWidget *parent) : QDialog(parent)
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

int StationOperatorWindows::chooseOperator(const QStringList &names, int *chosen)
{
    // chosen is filled even on Zavřít; only the returned answer says whether an operator was
    // picked.
    OperatorChoiceWindow w(names, parent_);
    centreWindow(&w);
    w.exec();
    if (chosen)
        *chosen = w.chosen();
    return w.answer();
}

void StationOperatorWindows::showNoRights()
{
    NoRightsWindow w(parent_);
    // The text goes to the log hook before the window blocks, so it is recorded even while the
    // window is open.
    if (log_)
        log_(noRightsTitle(), noRightsText());
    centreWindow(&w);
    w.exec();
}

// --- On-screen keys of a text field ------------------------------------------------------------

namespace {

constexpr int kKeyWidth = 54;
constexpr int kKeyHeight = 40;
constexpr int kKeyGap = 4;

const char *const kKeyStyle =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, "
    "stop:1 #c8d8e8); border: 1px solid #506070; border-radius: 4px; font-size: 11pt; "
    "font-weight: bold; color: #102030; }"
    "QPushButton:pressed { background: #90a8c0; }"
    "QPushButton:checked { background: #f0d060; }";

}  // namespace

FieldKeys::FieldKeys(QLineEdit *field, QWidget *parent) : QWidget(parent), field_(field)
{
    setObjectName(QStringLiteral("FieldKeys"));
    // Rows as the station's keyboard panel lays them out.
    const QVector<int> &codes = onScreenKeyCodes();
    // Indices into codes where each row starts, plus the end: rows of 12, 12, 12 and 11 keys, then
    // everything from index 47 on as the last row.
    const int rowStarts[] = {0, 12, 24, 36, 47, int(codes.size())};
    int width = 0;
    for (int r = 0; r < 5; ++r) {
        // Row 3 starts half a key, 27 pixels, to the right, as on a real keyboard.
        int x = r == 3 ? kKeyWidth / 2 : 0;
        const int y = r * (kKeyHeight + kKeyGap);
        for (int i = rowStarts[r]; i < rowStarts[r + 1]; ++i) {
            const int code = codes[i];
            auto *b = new QPushButton(this);
            b->setObjectName(QStringLiteral("Key%1").arg(code));
            b->setStyleSheet(QString::fromLatin1(kKeyStyle));
            b->setFocusPolicy(Qt::NoFocus);
            int w = kKeyWidth;
            if (r == 4)
                w = code == 32 ? kKeyWidth * 6 : kKeyWidth * 2;
            b->setGeometry(x, y, w, kKeyHeight);
            // x always ends one gap past the last key, so width is the widest row's right edge
            // plus a gap: a row of 12 keys gives 12 × 58 = 696.
            x += w + kKeyGap;
            width = std::max(width, x);
            connect(b, &QPushButton::pressed, this, [this, code] { press(code); });
            keys_.append({code, b});
        }
    }
    // The last row centred under the others.
    int lastRow = 0;
    // The last row is recognised by its top, 4 × 44 = 176; lastRow becomes its right edge.
    for (const auto &[code, b] : keys_)
        if (b->y() == 4 * (kKeyHeight + kKeyGap))
            lastRow = std::max(lastRow, b->x() + b->width());
    for (const auto &[code, b] : keys_)
        if (b->y() == 4 * (kKeyHeight + kKeyGap))
            b->move(b->x() + (width - lastRow) / 2, b->y());
    // Height 5 × 44 = 220 pixels, the last row's gap included.
    setFixedSize(width, 5 * (kKeyHeight + kKeyGap));
    // Buttons have no text until refresh gives them their captions for the current case and
    // language.
    refresh();
}

QPushButton *FieldKeys::key(int code) const
{
    // A linear search; a code not on the board gives null.
    for (const auto &[c, b] : keys_)
        if (c == code)
            return b;
    return nullptr;
}

void FieldKeys::refresh()
{
    for (const auto &[code, b] : keys_) {
        if (code == kKeyCaps)
            b->setText(QStringLiteral("Caps"));
        else if (code == kKeyLanguage)
            b->setText(czech_ ? QStringLiteral("CZ") : QStringLiteral("EN"));
        else
            b->setText(onScreenKeyCaption(code, capitals_, czech_));
        // Caps keeps a fixed accessible name; every other key takes its current text, so the
        // language key reads CZ or EN.
        b->setAccessibleName(code == kKeyCaps ? QStringLiteral("Caps") : b->text());
    }
}

void FieldKeys::press(int code)
{
    // The beep hook sounds on every press, Caps and language keys included.
    if (beep_)
        beep_();
    switch (code) {
    case kKeyCaps:
        // Caps and language only switch state and redraw the captions; the field is left
        // untouched.
        capitals_ = !capitals_;
        refresh();
        return;
    case kKeyLanguage:
        czech_ = !czech_;
        refresh();
        return;
    case 8:
        field_->backspace();
        return;
    case 9:
        // Tab does nothing in a single field.
        return;
    case 13:
        // Enter and Esc act only through the signals; the keyboard itself does not close anything.
        emit enter();
        return;
    case 27:
        emit escape();
        return;
    case 32:
        field_->insert(QStringLiteral(" "));
        return;
    default:
        // Any other key inserts the caption it shows now at the cursor, within the field's maximum
        // length.
        field_->insert(onScreenKeyCaption(code, capitals_, czech_));
    }
}

// --- Reason window ---------------------------------------------------------------------------------

namespace {

// "Ok" and "Zpět" under the keys at `y` of a window `width` wide, the window's size, and its
// answer: 1 for "Ok" or Enter, 2 for "Zpět" or Esc.
void finishFieldWindow(QDialog *w, FieldKeys *keys, QLineEdit *field, int width, int y,
                       QPushButton **ok, QPushButton **back, int *answer)
{
    *ok = dialogButton(QStringLiteral("Ok"), QStringLiteral("Command1"), w);
    *back = dialogButton(QStringLiteral("Zpět"), QStringLiteral("Command2"), w);
    (*ok)->setGeometry(width / 2 - 160, y, 140, 46);
    (*back)->setGeometry(width / 2 + 20, y, 140, 46);
    // The window ends 10 pixels under the 46-pixel button row.
    w->setFixedSize(width, y + 56);
    // Both lambdas write through the pointer to the window's own answer member, which lives as
    // long as the window and its connections.
    const auto accept = [w, answer] {
        *answer = 1;
        w->accept();
    };
    const auto goBack = [w, answer] {
        *answer = 2;
        w->reject();
    };
    QObject::connect(*ok, &QPushButton::clicked, w, accept);
    QObject::connect(*back, &QPushButton::clicked, w, goBack);
    // Enter and Esc from the on-screen keys give the same answers as the buttons.
    QObject::connect(keys, &FieldKeys::enter, w, accept);
    QObject::connect(keys, &FieldKeys::escape, w, goBack);
    // The keys never take focus, so the cursor stays in the field while they are pressed.
    field->setFocus();
}

}  // namespace

ReasonWindow::ReasonWindow(const QString &title, const QString &subject,
                           const QStringList &common, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ReasonWindow"));
    setWindowTitle(title);
    setAccessibleName(title);
    prepareDialogWindow(this, true);
    setStyleSheet(QStringLiteral("QDialog#ReasonWindow { background: rgb(255, 255, 192); "
                                 "border: 1px solid rgb(128, 128, 0); }"));
    auto *caption = new TitleLabel(title, this);
    caption->setStyleSheet(QStringLiteral("background: rgb(0, 0, 160); color: white; "
                                          "font-size: 13pt; font-weight: bold;"));

    auto *what = new QLabel(subject + QStringLiteral("\nDůvod :"), this);
    what->setObjectName(QStringLiteral("Subject"));
    what->setStyleSheet(QStringLiteral("font-size: 11pt; font-weight: bold;"));

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("ReasonField"));
    field_->setAccessibleName(QStringLiteral("Důvod"));
    // At most 200 characters, both from the on-screen keys and from a pasted reason.
    field_->setMaxLength(200);
    field_->setStyleSheet(QStringLiteral("font-size: 12pt; background: white;"));

    keys_ = new FieldKeys(field_, this);
    // The window is as wide as the keyboard plus a 12-pixel margin on each side; everything else
    // is laid out from this width.
    const int width = keys_->width() + 24;
    caption->setGeometry(0, 0, width, 34);
    what->setGeometry(12, 40, width - 24, 46);

    // The usual reasons: three a row; a touch puts the reason into the field.
    const int columns = 3;
    // Three columns with 6-pixel gaps: a window 720 wide gives columns of (720 − 24 − 12) / 3 =
    // 228 pixels.
    const int cw = (width - 24 - (columns - 1) * 6) / columns;
    int y = 90;
    for (int i = 0; i < common.size(); ++i) {
        auto *b = new QPushButton(common[i], this);
        b->setObjectName(QStringLiteral("Reason%1").arg(i));
        b->setStyleSheet(QStringLiteral("font-size: 10pt;"));
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(12 + (i % columns) * (cw + 6), y + (i / columns) * 40, cw, 36);
        // Each button captures its own reason; a touch replaces the whole field text rather than
        // appending.
        connect(b, &QPushButton::clicked, this, [this, text = common[i]] { field_->setText(text); });
        common_ << b;
    }
    // Rows are counted rounded up: four reasons make two rows, so y = 90 + 80 + 4 = 174; with no
    // reasons y is 94.
    y += ((int(common.size()) + columns - 1) / columns) * 40 + 4;
    field_->setGeometry(12, y, width - 24, 36);
    y += 44;
    keys_->move(12, y);
    y += keys_->height() + 6;

    finishFieldWindow(this, keys_, field_, width, y, &ok_, &back_, &answer_);
}

QString ReasonWindow::reason() const
{
    // Trimmed and empty unless the answer is Ok; Ok on a blank field also gives an empty reason.
    return answer_ == 1 ? field_->text().trimmed() : QString();
}

// --- PIN window ------------------------------------------------------------------------------------

PinWindow::PinWindow(const QString &name, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PinWindow"));
    const QString title = QStringLiteral("PIN uživatele");
    setWindowTitle(title);
    setAccessibleName(title);
    prepareDialogWindow(this, true);
    setStyleSheet(QStringLiteral("QDialog#PinWindow { background: rgb(192, 255, 192); "
                                 "border: 1px solid rgb(0, 128, 0); }"));
    auto *caption = new TitleLabel(title, this);
    caption->setStyleSheet(QStringLiteral("background: rgb(0, 192, 0); color: white; "
                                          "font-size: 14pt; font-weight: bold;"));
    auto *who = new QLabel(QStringLiteral("Uživatel : ") + name + QStringLiteral("\nPIN :"), this);
    who->setObjectName(QStringLiteral("Label1"));
    who->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold;"));

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("PinField"));
    field_->setAccessibleName(QStringLiteral("PIN"));
    // Password echo hides the digits; at most 32 characters.
    field_->setEchoMode(QLineEdit::Password);
    field_->setMaxLength(32);
    field_->setStyleSheet(QStringLiteral("font-size: 14pt; background: white;"));

    keys_ = new FieldKeys(field_, this);
    const int width = keys_->width() + 24;
    caption->setGeometry(0, 0, width, 36);
    who->setGeometry(12, 42, width - 24, 52);
    field_->setGeometry(12, 98, 300, 38);
    keys_->move(12, 146);
    const int y = 146 + keys_->height() + 6;
    finishFieldWindow(this, keys_, field_, width, y, &ok_, &back_, &answer_);
}

QString PinWindow::pin() const
{
    // Unlike the reason the PIN is not trimmed; it is empty unless the answer is Ok.
    return answer_ == 1 ? field_->text() : QString();
}

QString StationOperatorWindows::askReason(const QString &title, const QString &subject,
                                          const QStringList &common)
{
    ReasonWindow w(title, subject, common, parent_);
    // The keyboard takes the station's beep hook so each key press sounds.
    w.keys()->setKeyBeep(beep_);
    centreWindow(&w);
    w.exec();
    return w.reason();
}

int StationOperatorWindows::askPin(const QString &name, QString *pin)
{
    PinWindow w(name, parent_);
    w.keys()->setKeyBeep(beep_);
    centreWindow(&w);
    w.exec();
    // pin is written on Zpět too, as an empty string; the answer tells which happened.
    if (pin)
        *pin = w.pin();
    return w.answer();
}

void StationOperatorWindows::showNotice(const QString &text)
{
    // A notice reuses the no-rights window with its title and colours, replacing only Label1's
    // text and using a smaller font.
    NoRightsWindow w(parent_);
    if (auto *label = w.findChild<QLabel *>(QStringLiteral("Label1"))) {
        label->setText(text);
        label->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold;"));
    }
    // Logged under the no-rights title, as the window shows it.
    if (log_)
        log_(noRightsTitle(), text);
    centreWindow(&w);
    w.exec();
}

}  // namespace tessaly
