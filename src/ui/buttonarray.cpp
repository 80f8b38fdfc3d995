/*
 * Registers buttons by index and forwards each click as clicked(index). It also lets code press a
 * button by index, but only while the button and every ancestor are enabled.
 */
#include "buttonarray.h"

#include <algorithm>

namespace tessaly {

void ButtonArray::add(int index, QAbstractButton *button)
{
    buttons_.insert(index, button);
    // For example, index 3 without a name gives "Command1_3".
    if (button->objectName().isEmpty())
        button->setObjectName(QStringLiteral("Command1_%1").arg(index));
    connect(button, &QAbstractButton::clicked, this, [this, index] { emit clicked(index); });
}

QAbstractButton *ButtonArray::button(int index) const
{
    // A null pointer comes back for an unknown index or a button already destroyed.
    return buttons_.value(index);
}

QList<int> ButtonArray::indexes() const
{
    QList<int> keys = buttons_.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool ButtonArray::press(int index)
{
    QAbstractButton *b = buttons_.value(index);
    if (!b || !b->isEnabled())
        return false;
    // Walks up the parents, so a button inside a disabled panel is not pressed.
    for (QWidget *w = b; w; w = w->parentWidget())
        if (!w->isEnabled())
            return false;
    b->click();
    return true;
}

}  // namespace tessaly
