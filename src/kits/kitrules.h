#pragma once
// Rules of the kit editor that need no window: the limit fields each method shows, the
// keys each entry field takes, the cells of the kit list and the text Ctrl+C copies.

#include <QString>
#include <QStringList>
#include <QVector>
#include <array>

#include "core/station.h"

namespace tessaly {

constexpr int kKitFieldCount = 6;
constexpr int kKitNameLimit = 50;

// One limit field (2 to 5: Cistota, Necistota, Par_1, Par_2) of a method's layout.
struct LimitField {
    bool shown = false;
    QString prompt;  // text left of the field; the unit "[%]" goes right of every shown field
};
using LimitLayout = std::array<LimitField, 4>;

// The limit fields and prompts of `method`; 0 or an unknown method shows none.
LimitLayout limitLayout(int method);

// What a key did to the kit fields.
struct KitKeyResult {
    bool accepted = false;   // false: refused, nothing changed
    int layoutMethod = -1;   // >= 0: lay the limit fields out for this method (field 1)
};

// The kit editor's field input routine. `field` is the field receiving the key (it may move:
// Tab/Enter forward in the cycle 0, 1, 2, 3, 0; Esc backward); `key` the code of the on-screen
// key; `caption` the key's current caption (what it types). `typed`, when not empty, is a
// character typed on a hardware keyboard: it is entered as typed.
//
// Fields 1 to 3 (method number, Cistota, Necistota) take only digits, ".", Back, Tab and
// Enter, the limits also ","; they receive the digit itself whatever the keyboard's Czech layer shows. Field 1 holds
// one character and lays the limit fields out for the method typed; field 0 holds at most 50.
KitKeyResult applyKitKey(std::array<QString, kKitFieldCount> &texts, int &field, int key,
                         const QString &caption, const QString &typed = {});

// Cell texts of one kit in the list, columns 0 to 7.
QStringList kitListCells(const KitRecord &kit, const MethodTable &methods,
                         const NuclideList &nuclides);

// Method name shown for a method number ("?" outside 1 to 13).
QString methodLabel(const MethodTable &methods, int method);

// Ctrl+C in the kit list: rows `fromRow` to `toRow`, columns `fromColumn` (0 when it is 2) to
// `toColumn`, each cell followed by a tab and each row ended by CR LF.
QString copyCells(const QVector<QStringList> &rows, int fromRow, int toRow, int fromColumn,
                  int toColumn);

}  // namespace tessaly
