/*
 * Maps key codes for the on-screen keyboard: the row-ordered code list, which codes type
 * something, each key's caption under the capitals and Czech switches, and the code a hardware key
 * press stands for.
 */
#include "keyboardlayout.h"

#include <Qt>

namespace tessaly {

namespace {

// Czech layer of the digit keys 48 to 57 (lower case); "1" stays a digit.
const char16_t kCzechLower[10] = {u'é', u'1', u'ě', u'š', u'č', u'ř', u'ž', u'ý', u'á', u'í'};

}  // namespace

const QVector<int> &onScreenKeyCodes()
{
    // Built once on the first call and returned by reference, so every caller sees the same list.
    static const QVector<int> codes = {
        49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 45, 8,       // row 1
        27, 81, 87, 69, 82, 84, 89, 85, 73, 79, 80, 40,      // row 2
        9,  65, 83, 68, 70, 71, 72, 74, 75, 76, 41, 13,      // row 3
        92, 90, 88, 67, 86, 66, 78, 77, 44, 46, 47,          // row 4
        kKeyCaps, 32, kKeyLanguage,                          // row 5
    };
    return codes;
}

bool isOnScreenKey(int code)
{
    // Needed because kKeyLanguage (0) and kKeyCaps (128) both sit in the list; without this check
    // they would count as typing keys.
    if (code == kKeyCaps || code == kKeyLanguage)
        return false;
    return onScreenKeyCodes().contains(code);
}

QString onScreenKeyCaption(int code, bool capitals, bool czech)
{
    if (!isOnScreenKey(code))
        return {};
    switch (code) {
    case 8: return QStringLiteral("Back");
    case 9: return QStringLiteral("Tab");
    case 13: return QStringLiteral("Enter");
    case 27: return QStringLiteral("Esc");
    case 32: return QStringLiteral("Space");
    default: break;
    }
    // Lower case is the ASCII upper case plus 32, so 65 'A' gives 97 'a'.
    if (code >= 'A' && code <= 'Z')
        return capitals ? QString(QChar(code)) : QString(QChar(code + 32));
    if (code >= '0' && code <= '9' && czech) {
        // Indexed from '0': code 50 takes entry 2, 'ě', or 'Ě' with capitals.
        const QChar c(kCzechLower[code - '0']);
        return capitals ? QString(c.toUpper()) : QString(c);
    }
    return QString(QChar(code));
}

int hardwareKeyCode(int qtKey, const QString &text)
{
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    default: break;
    }
    if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() != 127)
        return text[0].unicode();
    return -1;
}

}  // namespace tessaly
