#pragma once
// Operators and their rights: the operator file uzivatel.txt, the gate in front of every button
// of the main window and the choice of the operator.
//
// A right is refused when the character at its position in the operator's four-character
// rights text is "0"; anything else (a "1", a filling space) grants it.
//   1: button 3 while the kit list is shown ("Start": measure the chosen kit)
//   2: button 3 in the kit's detail view ("Nový", "Zpět"), 4, 5, 6 and the exchange of two
//      kits' numbers
//   3: button 2 (service panel)
//   4: buttons 13, 14, 17 (repeated measurement, calibration, MCA information)

#include <QString>

#include "core/station.h"

namespace tessaly {

class OperatorWindows;

constexpr int kOperatorButton = 18;
constexpr int kRightMeasure = 1;
constexpr int kRightCatalogue = 2;
constexpr int kRightService = 3;
constexpr int kRightInstrument = 4;

// Reads the operator file: a heading line, then pairs of a name line and a rights line (first
// four characters, filled with spaces), at most 10 pairs. A file with only its heading, a name
// without a rights line, an empty line after the last pair or more than 10 pairs is refused:
// `ops.operators` stays as it was and `error` holds a Czech sentence naming the file.
// A name line that is empty, blank or holds a control character is refused, naming the line.
// Read as UTF-16 where the file starts with its byte-order mark, otherwise as UTF-8, or as
// Windows-1250 where the file is not valid UTF-8.
bool readOperatorList(const QString &path, OperatorState &ops, QString *error);

// Right position that button `index` needs (0: none). The kit panel's buttons (3 to 6) need
// `kitPanelRight`: what the kit editor's mode asks of that button (KitEditor::rightPosition in
// kits/kiteditor.h: "Start" measures, the rest changes the catalogue).
int rightPosition(int buttonIndex, int kitPanelRight);

// True when the current operator holds the right at `position` (1 to 4); false while nobody
// is logged in. Position 0 is always granted to a logged-in operator.
bool holdsRight(const OperatorState &ops, int position);

// The gate without windows: may button `index` act now?
bool isAllowed(const OperatorState &ops, int buttonIndex, int kitPanelRight);

// The gate of the main window's click dispatcher: shows Form12 and returns false when the
// button may not act (nobody logged in and the button is not 18, or the right is refused).
bool checkRight(const Station &station, OperatorWindows &windows, int kitPanelRight,
                int buttonIndex);
// The same for an action that needs one right position (e.g. the kit exchange, position 2).
bool checkRightPosition(const Station &station, OperatorWindows &windows, int position);

// Operator button (18): shows Form10 with the operator list. On "Ok" the chosen operator
// becomes current (`currentOperator`, `operatorName`); "Zavřít" or an empty list changes
// nothing. Returns the answer (1 or 2).
// With the PIN file uzivatel.pin (operators/operatorpins.h) the chosen operator becomes current
// only after the right PIN; a wrong, missing or locked-out PIN is told and changes nothing.
// Every log-in and every wrong PIN goes into the trail. `nowMs`: the lock-out clock (-1: now).
int chooseOperator(Station &station, OperatorWindows &windows, qint64 nowMs = -1);

// With a PIN file: true when `name` gave the right PIN in the PIN window. A wrong PIN is told,
// counted by the lock-out (kept in uzivatel.pinstav) and traced; a locked operator, a missing
// PIN or PIN file is told. `nowMs` on the lock-out clock. Used by the log-in and by the
// approval of a result.
bool pinAccepted(Station &station, OperatorWindows &windows, const QString &name, qint64 nowMs);

// Notices of the PIN check.
QString operatorLockedText(const QString &name, qint64 leftMs);
QString wrongPinText(int attemptsLeft);
QString noPinText(const QString &name);
// A folder that uses PINs without its PIN file: nobody logs in.
QString pinFileMissingText(const QString &pinPath);

}  // namespace tessaly
