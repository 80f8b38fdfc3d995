/*
 * Builds the print selection dialog: six numeric boxes (day, month and year of "Od", then of
 * "Do"), each between an up and a down arrow, a checkable kit list and three buttons. run() fills
 * the window through load(), keeps the apply callback, shows the dialog modally and clears the
 * callback on return, so "Ok" and "Vše ..." reach a caller only while run() is executing or after
 * setApply(). An arrow press steps its box through stepSelectionBox. "Ok" corrects both dates with
 * correctedDate, writes them back and passes an Apply command; "Vše ..." passes an All command
 * with the boxes as typed; "Zavřít" only accepts the dialog.
 */
#include "printselection.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/dialogwindow.h"
#include "core/numbers.h"
#include "store/resultquery.h"

namespace tessaly {

namespace {

// Converts the sizes given in twips to pixels: 9990 / 15 = 666 wide and 7575 / 15 = 505 high, by
// integer division.
constexpr int kTwipsPerPixel = 15;

// Names box k (0 to 5) for accessibility and the arrow tooltips: k % 3 picks day, month or year,
// and k < 3 picks "Od", so k = 4 gives "měsíc (Do)".
QString boxRole(int k)
{
    static const char *const parts[] = {"den", "měsíc", "rok"};
    return QString::fromUtf8(parts[k % 3]) + (k < 3 ? QStringLiteral(" (Od)") : QStringLiteral(" (Do)"));
}

// A white triangle, pointing up or down, for the arrow buttons on their green background.
QIcon arrowIcon(bool up)
{
    QPixmap pixmap(22, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The points keep a one-pixel margin inside the 22 × 14 pixmap, which matches the icon size
    // set on each arrow.
    const QPolygonF triangle = up ? QPolygonF({QPointF(1, 13), QPointF(21, 13), QPointF(11, 1)})
                                  : QPolygonF({QPointF(1, 1), QPointF(21, 1), QPointF(11, 13)});
    p.drawPolygon(triangle);
    return QIcon(pixmap);
}

QPushButton *dialogButton(const QString &caption, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setMinimumSize(140, 48);
    // The buttons never take keyboard focus.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

PrintSelectionWindow::PrintSelectionWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form11"));
    const QString title = QStringLiteral("Výběr výsledků pro tisk");
    setWindowTitle(title);
    setAccessibleName(title);
    prepareDialogWindow(this, true);
    setFixedSize(9990 / kTwipsPerPixel, 7575 / kTwipsPerPixel);
    setStyleSheet(QStringLiteral(
        "#Form11 { background: rgb(192, 255, 192); border: 2px solid rgb(0, 128, 0); }"
        "#Form11 #Titulek { background: rgb(0, 128, 0); color: white; font-size: 14pt;"
        "  font-weight: bold; padding: 6px; }"
        "#Form11 QLabel { font-size: 13pt; font-weight: bold; color: rgb(0, 64, 0); }"
        "#Form11 QLineEdit { font-size: 16pt; font-weight: bold; background: white;"
        "  border: 2px solid rgb(0, 128, 0); }"
        "#Form11 QToolButton { background: rgb(0, 128, 0); border: 1px solid rgb(0, 64, 0); }"
        "#Form11 QToolButton:pressed { background: rgb(255, 190, 110); }"
        "#Form11 QListWidget { font-size: 12pt; background: white; }"
        "#Form11 QListWidget::item { min-height: 32px; color: black; }"
        "#Form11 QListWidget::item:selected { background: rgb(255, 190, 110); }"
        "#Form11 QPushButton { font-size: 13pt; font-weight: bold; color: rgb(0, 64, 0);"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white,"
        "  stop:1 rgb(160, 230, 160)); border: 2px solid rgb(0, 64, 0); border-radius: 8px; }"
        "#Form11 QPushButton:pressed { background: rgb(255, 190, 110); }"));

    auto *titleLabel = new TitleLabel(title, this);

    // The two dates: a label, then three columns of up button, box, down button.
    auto *dates = new QGridLayout;
    dates->setHorizontalSpacing(8);
    dates->setVerticalSpacing(2);
    // One validator serves all six boxes; it accepts zero to four digits, so an empty box is valid
    // input and is read later through leadingNumber.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), this);
    for (int k = 0; k < 6; ++k) {
        // Each date takes four grid rows: up arrows, boxes, down arrows, then a spacer, so "Od"
        // starts at row 0 and "Do" at row 4. Columns 1 to 3 hold day, month and year, with the
        // label in column 0.
        const int row = (k / 3) * 4;
        const int column = 1 + k % 3;
        if (k % 3 == 0)
            dates->addWidget(new QLabel(k < 3 ? QStringLiteral("Od :") : QStringLiteral("Do :"), this),
                             row + 1, 0, Qt::AlignRight | Qt::AlignVCenter);
        auto *up = new QToolButton(this);
        auto *down = new QToolButton(this);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Text1_%1").arg(k));
        edit->setAccessibleName(boxRole(k));
        edit->setAlignment(Qt::AlignCenter);
        edit->setValidator(digits);
        // The year box is wider (90 px against 64) to hold four digits.
        edit->setFixedSize(k % 3 == 2 ? 90 : 64, 40);
        // Arrow indices pair up per box: up is 2k and down is 2k + 1, so stepBox recovers the box
        // as index / 2. For example, arrow 7 is the down arrow of box 3, the "Do" day.
        const int b = 2 * k;
        for (QToolButton *arrow : {up, down}) {
            const bool raise = arrow == up;
            arrow->setObjectName(QStringLiteral("Sipka_%1").arg(raise ? b : b + 1));
            arrow->setIcon(arrowIcon(raise));
            arrow->setIconSize(QSize(22, 14));
            const QString tip = (raise ? QStringLiteral("Zvýšit ") : QStringLiteral("Snížit ")) + boxRole(k);
            arrow->setToolTip(tip);
            arrow->setAccessibleName(tip);
            arrow->setAccessibleDescription(tip);
            // The edit's fixed size is already set, so width() here returns 64 or 90 and each
            // arrow matches its box.
            arrow->setFixedSize(edit->width(), 28);
            arrow->setFocusPolicy(Qt::NoFocus);
            // The arrows act when pressed down, once a press.
            const int index = raise ? b : b + 1;
            connect(arrow, &QToolButton::pressed, this, [this, index] { stepBox(index); });
            arrows_[std::size_t(index)] = arrow;
        }
        boxes_[std::size_t(k)] = edit;
        dates->addWidget(up, row, column, Qt::AlignCenter);
        dates->addWidget(edit, row + 1, column, Qt::AlignCenter);
        dates->addWidget(down, row + 2, column, Qt::AlignCenter);
    }
    // Row 3 is the gap between the "Od" and "Do" groups.
    dates->setRowMinimumHeight(3, 24);

    auto *listLabel = new QLabel(QStringLiteral("Seznam vybraných kitů : :"), this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("List1"));
    list_->setAccessibleName(QStringLiteral("Seznam vybraných kitů"));
    auto *kits = new QVBoxLayout;
    kits->addWidget(listLabel);
    kits->addWidget(list_, 1);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(24);
    middle->addLayout(dates);
    middle->addLayout(kits, 1);

    ok_ = dialogButton(QStringLiteral("Ok"), QStringLiteral("tlOk"), this);
    all_ = dialogButton(QStringLiteral("Vše ..."), QStringLiteral("tlVse"), this);
    close_ = dialogButton(QStringLiteral("Zavřít"), QStringLiteral("tlZavrit"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addWidget(all_);
    buttons->addStretch(1);
    buttons->addWidget(close_);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(12);
    body->addLayout(middle, 1);
    body->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleLabel);
    layout->addLayout(body, 1);

    // A touch anywhere on a kit's line ticks or unticks it, not only on its small box.
    connect(list_, &QListWidget::itemPressed, this,
            [this](QListWidgetItem *item) { pressedState_ = item ? int(item->checkState()) : -1; });
    // Toggles only when the state is still the one recorded at press. A press on the check box
    // itself already changes the state, so it is not toggled a second time.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item && int(item->checkState()) == pressedState_)
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        pressedState_ = -1;
    });
    connect(ok_, &QPushButton::clicked, this, &PrintSelectionWindow::pressOk);
    // The All command carries the boxes exactly as typed, without the date correction that "Ok"
    // applies.
    connect(all_, &QPushButton::clicked, this, [this] {
        if (apply_)
            apply_(command(PrintSelectionCommand::Kind::All));
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

void PrintSelectionWindow::load(const QStringList &kitNames, const QDate &today)
{
    // Each load starts with every kit unticked and both dates set to today.
    list_->clear();
    for (const QString &name : kitNames) {
        auto *item = new QListWidgetItem(name, list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    // Both the "Od" and the "Do" boxes read values[k % 3], so the range starts as a single day.
    const int values[] = {today.day(), today.month(), today.year()};
    for (int k = 0; k < 6; ++k)
        boxes_[std::size_t(k)]->setText(QString::number(values[k % 3]));
}

void PrintSelectionWindow::run(const QStringList &kitNames, const QDate &today,
                               const std::function<void(const PrintSelectionCommand &)> &apply)
{
    load(kitNames, today);
    apply_ = apply;
    centreWindow(this);
    exec();
    // Cleared after the modal loop ends, so a later button press cannot reach a callback from a
    // finished run.
    apply_ = nullptr;
}

int PrintSelectionWindow::boxValue(int k) const
{
    return int(leadingNumber(boxes_[std::size_t(k)]->text()));
}

void PrintSelectionWindow::stepBox(int arrowButton)
{
    const int k = arrowButton / 2;
    // stepSelectionBox receives the arrow index, which tells it the box and the direction,
    // together with the box's current value; its result replaces the box text.
    boxes_[std::size_t(k)]->setText(QString::number(stepSelectionBox(arrowButton, boxValue(k))));
}

PrintSelectionCommand PrintSelectionWindow::command(PrintSelectionCommand::Kind kind) const
{
    PrintSelectionCommand c;
    c.kind = kind;
    // The order is the "Od" day, month and year, then the "Do" ones, matching the fromDay … toYear
    // fields that pressOk reads.
    c.boxes = {boxValue(0), boxValue(1), boxValue(2), boxValue(3), boxValue(4), boxValue(5)};
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            c.tickedNames << list_->item(i)->text();
    return c;
}

void PrintSelectionWindow::pressOk()
{
    PrintSelectionCommand c = command(PrintSelectionCommand::Kind::Apply);
    // Show the corrected dates in the boxes (31 April reads 30 after "Ok").
    const QDate first = correctedDate(c.boxes.fromDay, c.boxes.fromMonth, c.boxes.fromYear);
    const QDate last = correctedDate(c.boxes.toDay, c.boxes.toMonth, c.boxes.toYear);
    const int values[] = {first.day(), first.month(), first.year(),
                          last.day(), last.month(), last.year()};
    for (int k = 0; k < 6; ++k)
        boxes_[std::size_t(k)]->setText(QString::number(values[k]));
    // The command passes the corrected dates to apply_, so the caller sees the same values the
    // boxes now show.
    c.boxes = {values[0], values[1], values[2], values[3], values[4], values[5]};
    if (apply_)
        apply_(c);
}

}  // namespace tessaly
