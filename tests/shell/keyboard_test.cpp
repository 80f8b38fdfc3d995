// The on-screen keyboard panel and the operator field's keys, on the offscreen platform.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ui/buttonarray.h"
#include "core/keyboardlayout.h"
#include "core/operatorwindows.h"
#include "store/database.h"
#include "kits/kitpanel.h"
#include "store/kitcatalogue.h"
#include "shell/keyboard.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::RecordingPlatform;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

// Reads the captions of the keys with codes 48 to 57, the ASCII codes of '0' to '9', as one
// string; on the plain layer that is "0123456789", so one comparison checks all ten.
QString digitCaptions(const OnScreenKeyboard &k)
{
    QString s;
    for (int code = 48; code <= 57; ++code)
        s += k.key(code)->text();
    return s;
}

// Sends only a key press, synchronously, with no release; the handler gets the Qt key and the
// typed text separately, and they may disagree on purpose, as in the operator-field test.
void sendKey(QWidget *w, int qtKey, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

}  // namespace

TEST(OnScreenKeyboard, CapsAndCzechLayerSetTheCaptions)
{
    Station st;
    RecordingPlatform platform;
    // A new keyboard starts with the capitals switch checked and the EN layer; it writes the
    // switch states into the Station's keyboardCaps and keyboardCzech.
    OnScreenKeyboard k(st, platform);
    EXPECT_EQ(k.key(kKeyCaps)->text(), "Caps");
    EXPECT_TRUE(k.key(kKeyCaps)->isChecked());
    EXPECT_EQ(k.key(kKeyLanguage)->text(), "EN");
    EXPECT_EQ(digitCaptions(k), "0123456789");
    EXPECT_EQ(k.key(65)->text(), "A");
    EXPECT_EQ(k.key(8)->text(), "Back");

    k.press(kKeyCaps);  // capitals off
    k.press(kKeyLanguage);
    EXPECT_FALSE(st.keyboardCaps);
    EXPECT_TRUE(st.keyboardCzech);
    EXPECT_EQ(k.key(kKeyLanguage)->text(), "CZ");
    EXPECT_EQ(k.key(50)->text(), QString::fromUtf8("ě"));
    // With the Czech layer on and capitals off, every digit key but 49 shows a Czech letter; 49
    // stays "1".
    EXPECT_EQ(digitCaptions(k), QString::fromUtf8("é1ěščřžýáí"));
    EXPECT_EQ(k.key(65)->text(), "a");

    k.press(kKeyCaps);  // capitals on again, layer still on
    EXPECT_EQ(k.key(50)->text(), QString::fromUtf8("Ě"));
    EXPECT_EQ(k.key(49)->text(), "1");
    // Capitals on the Czech layer change only the case of the letters; 49 is still "1".
    EXPECT_EQ(digitCaptions(k), QString::fromUtf8("É1ĚŠČŘŽÝÁÍ"));
    k.press(kKeyCaps);
    k.press(kKeyLanguage);  // layer off after the capitals changed under it
    // Turning the layer off after capitals went off brings the digits back, and letter keys follow
    // the capitals switch, so 90 shows "z".
    EXPECT_EQ(digitCaptions(k), "0123456789");
    EXPECT_EQ(k.key(kKeyLanguage)->text(), "EN");
    EXPECT_EQ(k.key(90)->text(), "z");

    // Every key is a button named after its code, captioned as it types.
    for (int code : onScreenKeyCodes()) {
        ASSERT_TRUE(k.key(code)) << code;
        EXPECT_EQ(k.key(code)->objectName(), QString("Command1_%1").arg(code));
        EXPECT_EQ(k.key(code)->accessibleName(), k.key(code)->text());
        // No key takes focus, so pressing one leaves focus on the field being edited.
        EXPECT_EQ(k.key(code)->focusPolicy(), Qt::NoFocus);
    }
}

TEST(OnScreenKeyboard, EveryKeyBeepsAndHandsOnItsCodeButTheSwitches)
{
    Station st;
    RecordingPlatform platform;
    OnScreenKeyboard k(st, platform);
    QSignalSpy spy(&k, &OnScreenKeyboard::keyPressed);
    k.press(50);
    k.press(8);
    k.press(kKeyCaps);
    k.press(kKeyLanguage);
    k.press(32);
    // The capitals and language switches change state only and send no keyPressed, so five presses
    // give three signals, in the order pressed.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 50);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 8);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 32);
    // Every press beeps, the switches included: five identical beep calls.
    EXPECT_EQ(platform.calls, QStringList(5, "beep 200 70"));
}

TEST(OnScreenKeyboard, KeysTypeTheirCaptionsIntoTheKitName)
{
    // A stub for the operator windows the kit panel needs; it always chooses 2 and shows nothing
    // on refusal.
    class Windows : public OperatorWindows {
        int chooseOperator(const QStringList &, int *) override { return 2; }
        void showNoRights() override {}
    } windows;
    TempFolder t;
    Station st;
    st.programFolder = t.path();
    fillMethodTable(st.methodNames);
    ScriptedDialogs dialogs;
    RecordingPlatform platform;
    prepareDatabases(st, dialogs);
    KitCatalogue kits;
    // The catalogue opens the kit database path that prepareDatabases left in the Station.
    ASSERT_TRUE(kits.open(st.kitDatabasePath));
    ButtonArray buttons;
    KitPanel h(st, kits, dialogs, platform, windows, buttons);
    h.fillMethodList();
    // With the list empty no kit is selected, so onSelect shows this message; onNew then starts a
    // new kit, and keys go to field 0.
    dialogs.expect("message", "Metodu nelze identifikovat.");  // no kit chosen in the empty list
    h.onSelect();
    h.onNew();
    OnScreenKeyboard k(st, platform);
    // The main window's routing: kit fields unless the service panel edits its fields.
    bool serviceEditing = false;
    // Keys reach the kit panel only while the service panel is not editing.
    QObject::connect(&k, &OnScreenKeyboard::keyPressed, &h, [&](int code) {
        if (!serviceEditing)
            h.keyboardKey(code);
    });
    k.press(kKeyLanguage);
    // Capitals are still on from the start, so on the Czech layer 50 types "Ě".
    k.press(50);  // capitals on: "Ě"
    k.press(kKeyCaps);
    k.press(50);  // "ě"
    k.press(65);  // "a"
    k.press(32);
    k.press(kKeyLanguage);
    // With the layer off, 50 types its digit, and field 0 reads "Ěěa 2".
    k.press(50);  // "2"
    EXPECT_EQ(h.field(0)->text(), QString::fromUtf8("Ěěa 2"));
    // Enter (13) moves input from field 0 to field 1.
    k.press(13);
    EXPECT_EQ(h.inputField(), 1);
    serviceEditing = true;
    // While the service panel edits, the key is dropped and field 1 stays empty.
    k.press(51);
    EXPECT_EQ(h.field(1)->text(), "");
}

TEST(OperatorField, KeysFollowTheKeyboardAndEnterOrEscEndTheEditing)
{
    Station st;
    st.ops.operatorName = QString::fromUtf8("Novák");
    QLineEdit field(st.ops.operatorName);
    // The key handler is parented to the field; the field is read-only, so the handler is the only
    // way its text changes.
    auto *keys = new OperatorFieldKeys(st, &field);
    QSignalSpy finished(keys, &OperatorFieldKeys::finished);
    EXPECT_TRUE(field.isReadOnly());

    // Lowercase "a" has code 97, which is not a key, so nothing is typed.
    sendKey(&field, Qt::Key_A, "a");  // no key has code 97
    EXPECT_EQ(field.text(), QString::fromUtf8("Novák"));
    // "A" is key 65, typed in the case the capitals switch gives, not the case of the event's
    // text; with capitals off the same event types "a".
    sendKey(&field, Qt::Key_A, "A");  // key 65, in the case of the capitals switch
    EXPECT_EQ(field.text(), QString::fromUtf8("NovákA"));
    st.keyboardCaps = false;
    sendKey(&field, Qt::Key_A, "A");
    sendKey(&field, Qt::Key_Space, " ");
    sendKey(&field, Qt::Key_Tab, "\t");
    // Space types a blank, and Tab is ignored.
    EXPECT_EQ(field.text(), QString::fromUtf8("NovákAa "));
    sendKey(&field, Qt::Key_Backspace, "\b");
    EXPECT_EQ(field.text(), QString::fromUtf8("NovákAa"));
    EXPECT_EQ(field.cursorPosition(), field.text().size());
    EXPECT_EQ(finished.count(), 0);

    // Esc brings back the name in force; Enter ends the editing too, and the name stored with
    // results stays the chosen operator's.
    sendKey(&field, Qt::Key_Escape, "\x1b");
    EXPECT_EQ(field.text(), QString::fromUtf8("Novák"));
    EXPECT_EQ(st.ops.operatorName, QString::fromUtf8("Novák"));
    EXPECT_EQ(finished.count(), 1);
    for (int i = 0; i < 5; ++i)
        sendKey(&field, Qt::Key_Backspace, "\b");
    // Backspace on an empty field removes nothing and does not fail.
    sendKey(&field, Qt::Key_Backspace, "\b");  // nothing left to remove
    st.keyboardCaps = true;
    for (const char c : QByteArray("EVA"))
        sendKey(&field, c, QString(QChar(c)));
    EXPECT_EQ(field.text(), "EVA");
    // Enter ends the editing as Esc does: the stored name is not replaced by the typed text, and
    // the field shows it again.
    sendKey(&field, Qt::Key_Return, "\r");
    EXPECT_EQ(st.ops.operatorName, QString::fromUtf8("Novák"));
    EXPECT_EQ(field.text(), QString::fromUtf8("Novák"));
    EXPECT_EQ(finished.count(), 2);
}
