/*
 * Implements the on-screen keyboard panel and the key rule of the operator field. The panel builds
 * one button per entry of a fixed key table, converts the table's twip positions to pixels, and
 * keeps the buttons in a map from key code. Pressing a key beeps and, except for the Caps and
 * language switches, emits its code. The two switches store their state in the Station and trigger
 * refreshCaptions(), which relabels every key from that state. The operator field's filter routes
 * hardware keys through operatorFieldKey(), the same rule used for codes from the panel.
 */
#include "keyboard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "core/keyboardlayout.h"
#include "core/platform.h"

namespace tessaly {

namespace {

// Keys in twips: code, x, y, width (615 unless given).
struct KeySpot {
    int code;
    int x;
    int y;
    int width;
};

// All positions are in twips from the panel's top-left corner. Rows lie 720 twips apart and
// ordinary keys 720 twips apart, so a 615-twip key leaves a 105-twip gap.
const KeySpot kKeySpots[] = {
    {49, 480, 240, 615},   {50, 1200, 240, 615},  {51, 1920, 240, 615},  {52, 2640, 240, 615},
    {53, 3360, 240, 615},  {54, 4080, 240, 615},  {55, 4800, 240, 615},  {56, 5520, 240, 615},
    {57, 6240, 240, 615},  {48, 6960, 240, 615},  {45, 7680, 240, 615},  {8, 8520, 240, 1575},
    {27, 120, 960, 615},   {81, 840, 960, 615},   {87, 1560, 960, 615},  {69, 2280, 960, 615},
    {82, 3000, 960, 615},  {84, 3720, 960, 615},  {89, 4440, 960, 615},  {85, 5160, 960, 615},
    {73, 5880, 960, 615},  {79, 6600, 960, 615},  {80, 7320, 960, 615},  {40, 8040, 960, 615},
    {9, 120, 1680, 975},   {65, 1200, 1680, 615}, {83, 1920, 1680, 615}, {68, 2640, 1680, 615},
    {70, 3360, 1680, 615}, {71, 4080, 1680, 615}, {72, 4800, 1680, 615}, {74, 5520, 1680, 615},
    {75, 6240, 1680, 615}, {76, 6960, 1680, 615}, {41, 7680, 1680, 615}, {13, 8520, 1680, 1575},
    {92, 840, 2400, 615},  {90, 1560, 2400, 615}, {88, 2280, 2400, 615}, {67, 3000, 2400, 615},
    {86, 3720, 2400, 615}, {66, 4440, 2400, 615}, {78, 5160, 2400, 615}, {77, 5880, 2400, 615},
    {44, 6600, 2400, 615}, {46, 7320, 2400, 615}, {47, 8040, 2400, 615},
    {kKeyCaps, 120, 3120, 975}, {32, 1320, 3120, 7575}, {kKeyLanguage, 9120, 3120, 975},
};

// Converts twips to pixels at 15 twips per pixel, rounding to the nearest whole pixel. For
// example, twips(615) = 622 / 15 = 41, twips(10200) = 680 and twips(3855) = 257, which match the
// keyboard's panel geometry.
constexpr int twips(int t)
{
    return (t + 7) / 15;
}

const char *const kKeyStyle =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, "
    "stop:1 #c8e8c8); border: 2px solid #003000; border-radius: 5px; color: #002000; "
    "font-size: 13pt; font-weight: bold; }"
    "QPushButton:pressed { background: #ffd890; }"
    "QPushButton:checked { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
    "stop:0 #fff6c0, stop:1 #ffc850); }";

}  // namespace

OnScreenKeyboard::OnScreenKeyboard(Station &station, Platform &platform, QWidget *parent)
    : QWidget(parent), station_(station), platform_(platform)
{
    setObjectName(QStringLiteral("klav"));
    setAccessibleName(QStringLiteral("Klávesnice"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 80, 0));
    setPalette(pal);
    // The fixed size equals the klav panel rectangle that the main window gives the keyboard.
    setFixedSize(twips(10200), twips(3855));

    for (const KeySpot &s : kKeySpots) {
        auto *b = new QPushButton(this);
        b->setObjectName(QStringLiteral("Command1_%1").arg(s.code));
        b->setGeometry(twips(s.x), twips(s.y), twips(s.width), twips(615));
        // Keys take no focus, so tapping them leaves keyboard focus on the field being edited.
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QString::fromLatin1(kKeyStyle));
        b->setAutoRepeat(false);
        // Each code appears once in the table, so each code maps to exactly one button.
        keys_.insert(s.code, b);
        const int code = s.code;
        // Keys act when they go down, before they are released.
        connect(b, &QPushButton::pressed, this, [this, code] { keyDown(code); });
    }
    // Both switch codes are in the table, so these lookups find a button.
    QPushButton *caps = keys_.value(kKeyCaps);
    caps->setCheckable(true);
    // The switch state is set by `clicked`, which carries the new checked state after a toggle.
    // The `pressed` connection above also runs for the switches, but only to beep.
    connect(caps, &QPushButton::clicked, this, [this](bool on) { setCapitals(on); });
    QPushButton *lang = keys_.value(kKeyLanguage);
    lang->setCheckable(true);
    connect(lang, &QPushButton::clicked, this, [this](bool on) { setCzech(on); });
    refreshCaptions();
}

void OnScreenKeyboard::press(int code)
{
    // Unknown codes do nothing. click() emits pressed, released and clicked, and toggles a
    // checkable switch, just as a tap would.
    if (QPushButton *b = keys_.value(code))
        b->click();
}

void OnScreenKeyboard::keyDown(int code)
{
    // The beep plays for every key, including the two switches.
    platform_.beep(200, 70);
    if (code == kKeyCaps || code == kKeyLanguage)
        return;
    emit keyPressed(code);
}

void OnScreenKeyboard::setCapitals(bool on)
{
    station_.keyboardCaps = on;
    refreshCaptions();
}

void OnScreenKeyboard::setCzech(bool on)
{
    station_.keyboardCzech = on;
    refreshCaptions();
}

// setChecked() here emits no `clicked` signal, so re-syncing the switches does not loop back into
// setCapitals() or setCzech().
void OnScreenKeyboard::refreshCaptions()
{
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
        const int code = it.key();
        QPushButton *b = it.value();
        QString caption;
        if (code == kKeyCaps) {
            caption = QStringLiteral("Caps");
            b->setChecked(station_.keyboardCaps);
        } else if (code == kKeyLanguage) {
            caption = station_.keyboardCzech ? QStringLiteral("CZ") : QStringLiteral("EN");
            b->setChecked(station_.keyboardCzech);
        } else {
            caption = onScreenKeyCaption(code, station_.keyboardCaps, station_.keyboardCzech);
        }
        // "&" would be taken for a shortcut mark; no key shows one, but keep captions literal.
        b->setText(caption);
        b->setAccessibleName(caption);
    }
}

OperatorKey operatorFieldKey(Station &station, QString &text, int code)
{
    switch (code) {
    case 8:
        // Backspace on an empty text changes nothing and is reported as Ignored rather than
        // Edited.
        if (text.isEmpty())
            return OperatorKey::Ignored;
        text.chop(1);
        return OperatorKey::Edited;
    case 9:
        return OperatorKey::Ignored;
    case 13:
        // The name stored with a result is always the chosen operator's own: what was typed
        // here ends the editing but names nobody.
        text = station.ops.operatorName;
        return OperatorKey::Commit;
    case 27:
        text = station.ops.operatorName;
        return OperatorKey::Revert;
    case 32:
        text += u' ';
        return OperatorKey::Edited;
    default:
        break;
    }
    // The remaining codes type the on-screen caption of the key with the same code. A code with no
    // caption, such as a lowercase letter code, types nothing.
    const QString caption = onScreenKeyCaption(code, station.keyboardCaps, station.keyboardCzech);
    if (caption.isEmpty())
        return OperatorKey::Ignored;
    text += caption;
    return OperatorKey::Edited;
}

// The filter object is parented to the field, so it is destroyed along with the field.
OperatorFieldKeys::OperatorFieldKeys(Station &station, QLineEdit *field)
    : QObject(field), station_(station), field_(field)
{
    // Only the rule above changes the name, from the start on.
    field_->setReadOnly(true);
    // Even so, the filter consumes every key it maps, so the field's read-only state only blocks
    // input that bypasses the filter.
    field_->installEventFilter(this);
}

bool OperatorFieldKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != field_)
        return false;
    if (event->type() == QEvent::FocusIn) {
        // Returns false so the field still takes focus, but with the caret moved to the end first.
        field_->setCursorPosition(int(field_->text().size()));
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *k = static_cast<QKeyEvent *>(event);
    const int code = hardwareKeyCode(k->key(), k->text());
    // A negative code means the key has no station code, so the field handles it itself.
    if (code < 0)
        return false;  // arrows and the like: the field's own
    QString text = field_->text();
    const OperatorKey outcome = operatorFieldKey(station_, text, code);
    // The text is rewritten only when the rule changed it, so keys that were Ignored leave the
    // field untouched.
    if (text != field_->text())
        field_->setText(text);
    field_->setCursorPosition(int(text.size()));
    if (outcome == OperatorKey::Commit || outcome == OperatorKey::Revert)
        emit finished();
    // Every mapped key is consumed, so the read-only field never sees it as ordinary input.
    return true;
}

}  // namespace tessaly
