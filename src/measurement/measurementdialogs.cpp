/*
 * Builds the two measurement dialogs on a shared frame. MeasurementDialog draws the title and the
 * Start and Zpět buttons and records which one closed it; each subclass adds labelled ValueBox
 * plates, and choice() reads them once exec returns. A ValueBox keeps its number only as the text
 * of a read-only field, which the arrows read, step and write back. Escape and reject() do
 * nothing, so the dialog ends only through press(), which stores the answer before calling done().
 */
#include "measurementdialogs.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "ui/dialogwindow.h"
#include "questionwindow.h"
#include "valuestep.h"

namespace tessaly {

namespace {
// Size of one ValueBox plate in pixels; addRowLabel gives each row label the same 88 px height, so
// its text centres on the plate beside it.
constexpr int kPlateWidth = 110;
constexpr int kPlateHeight = 88;
constexpr int kButtonWidth = 170;
constexpr int kButtonHeight = 52;
}  // namespace

// The stylesheet selects the frame as QFrame#name, so the green plate colour reaches only this
// frame, while the child buttons and field keep their own rules.
ValueBox::ValueBox(const QString &name, int value, int max, QWidget *parent)
    : QFrame(parent), max_(max)
{
    setObjectName(name);
    setFixedSize(kPlateWidth, kPlateHeight);
    setStyleSheet(QStringLiteral(
        "QFrame#%1 { background: rgb(128,255,128); border: 1px solid rgb(0,128,0); }"
        "QToolButton { background: rgb(224,255,224); border: 1px solid rgb(0,128,0); }"
        "QToolButton:pressed { background: white; }"
        "QLineEdit { background: white; border: 1px solid rgb(0,128,0); color: black; }")
                      .arg(name));

    up_ = new QToolButton(this);
    up_->setObjectName(name + QStringLiteral("_zvys"));
    up_->setArrowType(Qt::UpArrow);
    up_->setToolTip(QStringLiteral("Zvýšit"));
    up_->setAccessibleName(QStringLiteral("Zvýšit"));
    up_->setAccessibleDescription(QStringLiteral("Zvýšit"));
    // The three children stack inside the 88 px plate: up arrow at 4 to 24, field at 25 to 63 and
    // down arrow at 64 to 84, each 6 px in from the sides.
    up_->setGeometry(6, 4, kPlateWidth - 12, 20);
    up_->setFocusPolicy(Qt::NoFocus);

    field_ = new QLineEdit(this);
    field_->setObjectName(name + QStringLiteral("_hodnota"));
    // Read-only with no focus, so the number changes only through the arrows or setValue.
    field_->setReadOnly(true);
    field_->setAlignment(Qt::AlignCenter);
    field_->setFocusPolicy(Qt::NoFocus);
    QFont f = field_->font();
    f.setPointSizeF(24);
    f.setBold(true);
    field_->setFont(f);
    field_->setGeometry(6, 25, kPlateWidth - 12, 38);

    down_ = new QToolButton(this);
    down_->setObjectName(name + QStringLiteral("_sniz"));
    down_->setArrowType(Qt::DownArrow);
    down_->setToolTip(QStringLiteral("Snížit"));
    down_->setAccessibleName(QStringLiteral("Snížit"));
    down_->setAccessibleDescription(QStringLiteral("Snížit"));
    down_->setGeometry(6, 64, kPlateWidth - 12, 20);
    down_->setFocusPolicy(Qt::NoFocus);

    connect(up_, &QToolButton::clicked, this, &ValueBox::increase);
    connect(down_, &QToolButton::clicked, this, &ValueBox::decrease);
    setValue(value);
}

// The value exists only as the field's text; boxValue turns that text back into an int.
int ValueBox::value() const
{
    return boxValue(field_->text());
}

void ValueBox::setValue(int value)
{
    field_->setText(QString::number(value));
    field_->setAccessibleName(objectName());
    setAccessibleName(objectName());
}

// max_ goes to stepUp as its bound; decrease passes no bound to stepDown.
void ValueBox::increase()
{
    setValue(stepUp(value(), max_));
}

void ValueBox::decrease()
{
    setValue(stepDown(value()));
}

MeasurementDialog::MeasurementDialog(const QString &objectName, const QString &title, int height,
                                     QWidget *parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    prepareDialogWindow(this, false);
    setFixedSize(kWidth, height);
    setStyleSheet(stationDialogStyle(objectName));
    setWindowTitle(title);
    setAccessibleName(title);

    auto *t = new TitleLabel(title, this);
    t->setObjectName(QStringLiteral("Label1"));
    styleTitleLabel(t);
    t->setGeometry(5, 5, kWidth - 10, 32);
    title_ = t;

    tla1_ = new QPushButton(QStringLiteral("Start"), this);
    tla1_->setObjectName(QStringLiteral("tla1"));
    tla2_ = new QPushButton(QStringLiteral("Zpět"), this);
    tla2_->setObjectName(QStringLiteral("tla2"));
    // The buttons sit 15 px above the bottom edge: Form8 (height 294) places them at y 227, and
    // Form9 (224) at y 157.
    const int y = height - 5 - 10 - kButtonHeight;
    tla1_->setGeometry(30, y, kButtonWidth, kButtonHeight);
    tla2_->setGeometry(kWidth - 30 - kButtonWidth, y, kButtonWidth, kButtonHeight);
    for (QPushButton *b : {tla1_, tla2_}) {
        b->setFont(stationButtonFont());
        b->setAccessibleName(b->text());
        // Neither button takes focus or becomes auto-default.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(tla1_, &QPushButton::clicked, this, [this] { press(1); });
    connect(tla2_, &QPushButton::clicked, this, [this] { press(2); });
}

QLabel *MeasurementDialog::addRowLabel(const QString &text, int y)
{
    auto *l = new QLabel(text, this);
    QFont f = l->font();
    f.setPointSizeF(14);
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setGeometry(15, y, kWidth - 15 - kPlateWidth - 40, kPlateHeight);
    return l;
}

void MeasurementDialog::placeOver(const QWidget *mainWindow)
{
    centreWindow(this, mainWindow);
}

// answer_ is set before done(), so answer() already holds 1 or 2 when exec returns, and exec
// returns that same number.
void MeasurementDialog::press(int answer)
{
    answer_ = answer;
    done(answer);
}

void MeasurementDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape is swallowed here; every other key goes to QDialog's handler.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MeasurementDialog::reject()
{
    // Only Start and Zpět close the dialog.
}

BackgroundDialog::BackgroundDialog(QWidget *parent)
    : MeasurementDialog(QStringLiteral("Form8"), QStringLiteral("Měření pozadí"), 294, parent)
{
    // Both plates share the left edge 473 - 30 - 110 = 333 px; the rows at y 40 and 132 leave 4 px
    // between the 88 px plates.
    const int boxLeft = kWidth - 30 - kPlateWidth;
    addRowLabel(QStringLiteral("Počet opakování měření :"), 40);
    repetitions_ = new ValueBox(QStringLiteral("Text1"), kOpeningRepetitions, kMaxRepetitions, this);
    repetitions_->move(boxLeft, 40);
    addRowLabel(QStringLiteral("Čas měření pozadí [s] :"), 132);
    seconds_ = new ValueBox(QStringLiteral("Text2"), kOpeningBackgroundSeconds, kMaxSeconds, this);
    seconds_->move(boxLeft, 132);
}

BackgroundChoice BackgroundDialog::choice() const
{
    BackgroundChoice c;
    // Any answer other than 1, including 0 for a dialog never pressed, reads as Zpět (2).
    c.answer = answer() == 1 ? 1 : 2;
    c.repetitions = repetitions_->value();
    c.seconds = seconds_->value();
    return c;
}

SampleTimeDialog::SampleTimeDialog(int currentSeconds, QWidget *parent)
    : MeasurementDialog(QStringLiteral("Form9"), QStringLiteral("Měření vzorku"), 224, parent)
{
    addRowLabel(QStringLiteral("Čas měření [s] :"), 48);
    // A sample is never counted for less than a second: a stored time below 1 opens as 1.
    seconds_ = new ValueBox(QStringLiteral("Text1"), currentSeconds < 1 ? 1 : currentSeconds,
                            kMaxSeconds, this);
    seconds_->move(kWidth - 30 - kPlateWidth, 48);
}

SampleChoice SampleTimeDialog::choice() const
{
    SampleChoice c;
    c.answer = answer() == 1 ? 1 : 2;
    c.seconds = seconds_->value();
    return c;
}

}  // namespace tessaly
