/*
 * Builds the station's fixed-size main window: a shadowed content frame, a header with the logo,
 * title, version, clock, operator field and connection images, and a toolbar strip of six buttons.
 * Content panels are created on first need, from a factory registered per PanelId or as a named
 * placeholder, and are placed at their fixed rectangle while the toolbar and keyboard are kept on
 * top of them. Toolbar clicks go through dispatch(), which checks for a chosen operator, then the
 * rights gate, clears the content area, and runs the registered action. A one-second timer updates
 * the clock and emits secondTick().
 */
#include "mainwindow.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "clock.h"
#include "core/dialogs.h"
#include "ui/stationlook.h"
#include "spectrum/acquisition.h"
#include "icons.h"

namespace tessaly {

namespace {

const QColor kFace(192, 255, 192);
const QColor kHeaderText(40, 140, 90);
const QColor kDarkGreen(0, 128, 0);
const QColor kShadow(0, 64, 0);

const char *const kNoRights = "Na vybranou funkci nemáte oprávnění !";

// Toolbar buttons: index, top within the strip, tooltip.
struct ToolbarButton {
    int index;
    int top;
    const char *tooltip;
};
// The exit button (index 0) sits at 456, lower than the even 72-pixel step of the others, which
// leaves a gap above it.
const ToolbarButton kToolbar[] = {
    {11, 0, "Měření kitu"},
    {2, 72, "Servis MCA"},
    {10, 144, "Zobrazení nápovědy"},
    {18, 216, "Zadání uživatele"},
    {19, 288, "Výsledky měření"},
    {0, 456, "Ukončení práce s programem"},
};
constexpr int kLockedButtons[] = {0, 2, 10, 11, 18, 19};

const QColor kVersionText(0, 100, 0);
const QColor kOperatorRim(0, 128, 0);

void setColour(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(role, c);
    w->setPalette(pal);
}

// A plain area filled with one colour.
void fill(QWidget *w, const QColor &c)
{
    setColour(w, QPalette::Window, c);
    w->setAutoFillBackground(true);
}

QLabel *headerLabel(QWidget *parent, const char *name, const QString &text, const QRect &r,
                    double points, bool bold, Qt::Alignment align, const QColor &colour)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setBold(bold);
    l->setFont(f);
    setColour(l, QPalette::WindowText, colour);
    l->setGeometry(r);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setAccessibleName(text);
    return l;
}

// The content area's frame: dark green inside a 2-pixel black rim.
class ContentFrame : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // Fills the whole frame and then paints a 2-pixel black rim over its edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), kDarkGreen);
        paintRim(p, rect(), kRim, Qt::black);
    }

private:
    static constexpr int kRim = 2;
};

// The operator's name on the window's face colour inside a thin green rim. While the operator
// is being chosen the station marks the field with a style sheet of its own; the rim and the
// text margins here give way to it then.
class OperatorField : public QLineEdit {
public:
    explicit OperatorField(QWidget *parent) : QLineEdit(parent)
    {
        setFrame(false);
        setColour(this, QPalette::Base, kFace);
        fitMargins();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLineEdit::paintEvent(event);
        // Once a style sheet is set, the station's own marking replaces the green rim.
        if (!styleSheet().isEmpty())
            return;
        QPainter p(this);
        paintRim(p, rect(), 1, kOperatorRim);
    }

    void changeEvent(QEvent *event) override
    {
        // Setting or clearing a style sheet raises StyleChange, so the margins follow the rim's
        // presence: 1 pixel without a style sheet, 0 with one.
        if (event->type() == QEvent::StyleChange)
            fitMargins();
        QLineEdit::changeEvent(event);
    }

private:
    void fitMargins()
    {
        const int rim = styleSheet().isEmpty() ? 1 : 0;
        setTextMargins(rim, rim, rim, rim);
    }
};

}  // namespace

QString panelName(PanelId id)
{
    switch (id) {
    case PanelId::Hlavni: return QStringLiteral("Hlavni");
    case PanelId::Mer_P: return QStringLiteral("Mer_P");
    case PanelId::Vys_list: return QStringLiteral("Vys_list");
    case PanelId::Graf_P: return QStringLiteral("Graf_P");
    case PanelId::klav: return QStringLiteral("klav");
    }
    // Reached only for a value outside the enumerators, which yields an empty name.
    return {};
}

QRect panelGeometry(PanelId id)
{
    switch (id) {
    case PanelId::Hlavni: return {8, 64, 713, 511};     // 120, 960; 10695 x 7665
    case PanelId::Mer_P: return {16, 72, 697, 497};     // 240, 1080; 10455 x 7455
    case PanelId::Vys_list: return {8, 64, 713, 513};   // 120, 960; 10695 x 7695
    case PanelId::Graf_P: return {16, 72, 697, 497};    // 240, 1080; 10455 x 7455
    case PanelId::klav: return {24, 304, 680, 257};     // 360, 4560; 10200 x 3855
    }
    // An empty rectangle is returned for a value outside the enumerators.
    return {};
}

MainWindow::MainWindow(Station &station, QWidget *parent)
    : QWidget(parent), station_(station), dateSeparator_(systemDateSeparator())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Měření čistoty radiofarmak"));
    setAccessibleName(windowTitle());
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFace);
    setPalette(pal);

    // Sibling widgets stack in creation order, so the frame is built first and the header and
    // toolbar made later lie above it.
    buildContentFrame();
    buildHeader();
    buildToolbar();

    connect(&buttons_, &ButtonArray::clicked, this, &MainWindow::dispatch);
    setSimpleAction(11, [this] { showKitPanel(); });
    setSimpleAction(2, [this] { showPanel(PanelId::Graf_P); });
    setSimpleAction(19, [this] { showPanel(PanelId::Vys_list); });

    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &MainWindow::tick);
    // The clock is filled before the timer starts, so it is not blank during the first second.
    clock_->setText(clockText());
    timer_.start();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildHeader()
{
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Image1"));
    logo->setGeometry(8, 8, 63, 49);
    // Uses the application's pixel ratio so the logo is drawn with as many device pixels as the
    // screen gives it.
    logo->setPixmap(logoPixmap(logo->size(), qApp->devicePixelRatio()));
    logo->setScaledContents(true);
    logo->setAccessibleName(QStringLiteral("Tessaly"));

    headerLabel(this, "Label1", QStringLiteral("Měření čistoty radiofarmak"),
                QRect(80, 8, 380, 33), 17.25, true, Qt::AlignLeft, kHeaderText);
    headerLabel(this, "Label2", versionLine(), QRect(80, 40, 145, 17), 8.25, false,
                Qt::AlignLeft, kVersionText);

    // Wide enough for the date and time of a Czech PC ("13.12.2026 19:21:30") in this bold font.
    clock_ = headerLabel(this, "Label3", QString(), QRect(176, 35, 224, 25), 13.5, true,
                         Qt::AlignRight, kHeaderText);
    clock_->setAccessibleName(QStringLiteral("Datum a čas"));

    headerLabel(this, "Label4", QStringLiteral("Uživatel :"), QRect(462, 8, 96, 25), 13.5, true,
                Qt::AlignRight, kHeaderText);

    operatorField_ = new OperatorField(this);
    operatorField_->setObjectName(QStringLiteral("Text2"));
    operatorField_->setGeometry(568, 8, 217, 28);
    QFont of = operatorField_->font();
    of.setPointSizeF(12);
    operatorField_->setFont(of);
    operatorField_->setReadOnly(true);
    operatorField_->setFocusPolicy(Qt::NoFocus);
    operatorField_->setAccessibleName(QStringLiteral("Uživatel"));

    // The connection state stands under the operator field, inside the window's 800 pixels.
    headerLabel(this, "Label5", QStringLiteral("Stav MCA :"), QRect(568, 37, 186, 25), 13.5,
                true, Qt::AlignRight, kHeaderText);
    const QString tip = QStringLiteral("stav připojení MCA");
    connectedImage_ = new QLabel(this);
    connectedImage_->setObjectName(QStringLiteral("Image2_0"));
    disconnectedImage_ = new QLabel(this);
    disconnectedImage_->setObjectName(QStringLiteral("Image2_1"));
    // Both images share one spot, and showConnection() keeps exactly one of them visible.
    for (auto [img, on] : {std::pair{connectedImage_, true}, std::pair{disconnectedImage_, false}}) {
        img->setGeometry(762, 38, 23, 23);
        img->setPixmap(connectionPixmap(on, img->size()));
        img->setToolTip(tip);
        img->setAccessibleName(on ? QStringLiteral("MCA připojeno") : QStringLiteral("MCA nepřipojeno"));
        img->setAccessibleDescription(tip);
    }
    showConnection(false);
}

void MainWindow::buildContentFrame()
{
    auto *shadow = new QFrame(this);
    shadow->setObjectName(QStringLiteral("Shape2"));
    // The shadow is the frame's size, offset by 8 pixels right and down. The frame created after
    // it covers all but that offset edge.
    shadow->setGeometry(16, 72, 713, 513);
    fill(shadow, kShadow);

    contentFrame_ = new ContentFrame(this);
    contentFrame_->setObjectName(QStringLiteral("Shape1"));
    contentFrame_->setGeometry(8, 64, 713, 513);
}

void MainWindow::buildToolbar()
{
    toolbar_ = new QFrame(this);
    toolbar_->setObjectName(QStringLiteral("Picture1"));
    toolbar_->setGeometry(733, 64, 65, 529);
    fill(toolbar_, kFace);
    toolbar_->setAccessibleName(QStringLiteral("Nástroje"));
    for (const ToolbarButton &t : kToolbar) {
        auto *b = new StationToolButton(toolbar_);
        const QString tip = QString::fromUtf8(t.tooltip);
        b->setGeometry(0, t.top, 65, 65);
        b->setIcon(toolbarIcon(t.index));
        b->setIconSize(QSize(50, 50));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setAccessibleDescription(tip);
        b->setFocusPolicy(Qt::NoFocus);
        buttons_.add(t.index, b);
    }
}

QWidget *MainWindow::placeholder(PanelId id)
{
    auto *p = new QFrame(this);
    fill(p, kDarkGreen);
    auto *l = new QLabel(panelName(id), p);
    setColour(l, QPalette::WindowText, Qt::white);
    l->setAlignment(Qt::AlignCenter);
    // The label fills the panel's own rectangle, so the panel's name is centred in the area it
    // stands in for.
    l->setGeometry(0, 0, panelGeometry(id).width(), panelGeometry(id).height());
    return p;
}

QWidget *MainWindow::panel(PanelId id) const
{
    const std::size_t i = std::size_t(id);
    if (panels_[i])
        return panels_[i];
    // Made on first need: the window itself is not changed in what it shows (a new panel is
    // installed hidden).
    auto *self = const_cast<MainWindow *>(this);
    // The factory is moved out and cleared before it is called, so it runs at most once. If it is
    // missing or returns null, a placeholder takes the panel's place.
    std::function<QWidget *()> make = std::move(self->factories_[i]);
    self->factories_[i] = nullptr;
    QWidget *w = make ? make() : nullptr;
    self->setPanel(id, w ? w : self->placeholder(id));
    return panels_[i];
}

void MainWindow::setPanelFactory(PanelId id, std::function<QWidget *()> make)
{
    factories_[std::size_t(id)] = std::move(make);
}

void MainWindow::setPanel(PanelId id, QWidget *widget)
{
    QPointer<QWidget> &slot = panels_[std::size_t(id)];
    // The new widget inherits the old one's visibility. A first install is hidden, because there
    // was no previous widget.
    const bool wasShown = slot && slot->isVisibleTo(this);
    // Reinstalling the same widget keeps it; a different old widget is deleted later.
    if (slot && slot != widget)
        slot->deleteLater();
    slot = widget;
    factories_[std::size_t(id)] = nullptr;
    widget->setParent(this);
    // A widget with no name, or with a Qt-internal "qt_" name, gets the panel's name, so it can be
    // found by the panel's name.
    if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
        widget->setObjectName(panelName(id));
    if (widget->accessibleName().isEmpty())
        widget->setAccessibleName(panelName(id));
    widget->setGeometry(panelGeometry(id));
    widget->setVisible(wasShown);
    // Raising the toolbar and then the keyboard keeps both above any newly installed content
    // panel.
    if (toolbar_)
        toolbar_->raise();
    QWidget *keyboard = panels_[std::size_t(PanelId::klav)];
    if (id != PanelId::klav && keyboard)
        keyboard->raise();
}

void MainWindow::showPanel(PanelId id)
{
    if (QWidget *p = panel(id)) {
        p->show();
        p->raise();
        QWidget *keyboard = panels_[std::size_t(PanelId::klav)];
        // Raising the keyboard again keeps a visible keyboard above the panel just shown.
        if (id != PanelId::klav && keyboard && keyboard->isVisibleTo(this))
            keyboard->raise();
    }
}

void MainWindow::hidePanel(PanelId id)
{
    // A panel not made yet is not shown: nothing to hide, and nothing made for it.
    if (QWidget *p = panels_[std::size_t(id)])
        p->hide();
}

bool MainWindow::isPanelShown(PanelId id) const
{
    QWidget *p = panels_[std::size_t(id)];
    return p && p->isVisibleTo(this);
}

void MainWindow::hideContentPanels()
{
    // The keyboard is not among these, so actions that clear the content area leave it as it is.
    for (PanelId id : {PanelId::Hlavni, PanelId::Vys_list, PanelId::Mer_P, PanelId::Graf_P})
        hidePanel(id);
}

void MainWindow::showKitPanel()
{
    // The kit panel is shown before the others are hidden, so the content area is never empty in
    // between.
    showPanel(PanelId::Hlavni);
    for (PanelId id : {PanelId::Graf_P, PanelId::Mer_P, PanelId::klav, PanelId::Vys_list})
        hidePanel(id);
    unlockToolbar();
}

void MainWindow::setAction(int index, Action action)
{
    actions_.insert(index, std::move(action));
}

void MainWindow::setSimpleAction(int index, std::function<void()> action)
{
    // Wraps the action so it always reports success, and dispatch() then goes on to re-enable the
    // toolbar.
    setAction(index, Action([a = std::move(action)] {
                  a();
                  return true;
              }));
}

void MainWindow::setRightsGate(std::function<bool(int)> gate)
{
    rightsGate_ = std::move(gate);
}

void MainWindow::setNoRightsWindow(std::function<void()> show)
{
    noRights_ = std::move(show);
}

void MainWindow::dispatch(int index)
{
    // 1. Nobody chosen yet: only the operator button acts.
    if (station_.ops.currentOperator == 0 && index != 18) {
        if (noRights_)
            noRights_();
        else if (station_.dialogs)
            station_.dialogs->showMessage(QStringLiteral("Pozor"), QString::fromUtf8(kNoRights));
        return;
    }
    // 2. The operator's rights.
    if (rightsGate_ && !rightsGate_(index))
        return;
    // 3. Actions that replace the content panel.
    if (index == 11 || index == 2 || index == 18 || index == 19)
        hideContentPanels();
    // 4, 5.
    if (!runAction(index))
        return;
    setToolbarEnabled(true);
    releaseLinkQuiet(station_.link);
}

bool MainWindow::runAction(int index)
{
    const auto it = actions_.constFind(index);
    // An index with no action, or with an empty one, counts as success.
    if (it == actions_.constEnd() || !*it)
        return true;
    const Action action = *it;  // a copy: the action may replace itself while it runs
    return action();
}

QWidget *MainWindow::toolbar() const
{
    return toolbar_;
}

void MainWindow::lockToolbar()
{
    // These buttons are disabled individually, separately from setToolbarEnabled(), which disables
    // the whole strip. A button works only if both allow it.
    for (int i : kLockedButtons)
        if (QAbstractButton *b = buttons_.button(i))
            b->setEnabled(false);
}

void MainWindow::unlockToolbar()
{
    for (int i : kLockedButtons)
        if (QAbstractButton *b = buttons_.button(i))
            b->setEnabled(true);
}

void MainWindow::setToolbarEnabled(bool enabled)
{
    toolbar_->setEnabled(enabled);
}

QLineEdit *MainWindow::operatorField() const
{
    return operatorField_;
}

void MainWindow::setOperatorName(const QString &name)
{
    operatorField_->setText(name);
    // The name is also exposed as the field's accessible description.
    operatorField_->setAccessibleDescription(name);
}

void MainWindow::showConnection(bool connected)
{
    connected_ = connected;
    connectedImage_->setVisible(connected);
    disconnectedImage_->setVisible(!connected);
}

QString MainWindow::clockText() const
{
    return tessaly::clockText(QDateTime::currentDateTime(), dateSeparator_);
}

void MainWindow::tick()
{
    clock_->setText(clockText());
    clock_->setAccessibleDescription(clock_->text());
    // Emitted after the clock is updated, every second while the timer runs.
    emit secondTick();
}

}  // namespace tessaly
