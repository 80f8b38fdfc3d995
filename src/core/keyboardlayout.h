#pragma once
// The on-screen keyboard's keys: each key is known by the character code of its default
// caption ("0"-"9" 48-57, "A"-"Z" 65-90, Back 8, Tab 9, Enter 13, Esc 27, Space 32, punctuation
// by its code) and types its current caption, which follows the capitals switch and the Czech
// layer. Shared by the keyboard panel and every field it feeds.

#include <QString>
#include <QVector>

namespace tessaly {

// Codes of the keyboard's two switches (they type nothing).
constexpr int kKeyCaps = 128;
constexpr int kKeyLanguage = 0;

// True when the keyboard has a key that sends `code` (the two switches excluded).
bool isOnScreenKey(int code);

// Current caption of the key `code`: the text it types (letters in the case of the capitals
// switch, digit keys 48-57 as Czech letters in the Czech layer; "Back", "Tab", "Enter", "Esc",
// "Space" for the control keys). Empty when there is no such key.
QString onScreenKeyCaption(int code, bool capitals, bool czech);

// Codes of every key, in the keyboard's row order (switches included).
const QVector<int> &onScreenKeyCodes();

// The code a key typed on a hardware keyboard stands for: its character code, with Backspace
// 8, Tab 9, Enter 13, Esc 27. -1 for a key that types nothing.
int hardwareKeyCode(int qtKey, const QString &text);

}  // namespace tessaly
