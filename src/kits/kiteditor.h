#pragma once
// The kit editor's modes and actions, without a window. The kit panel (KitPanel) shows the kit
// list or one kit's detail view; in the detail view a kit is added ("Nový") or changed
// ("Změň"). What buttons 3 to 7 do, what they say, which are shown and enabled, and which
// operator right each needs follow from the mode alone; the panel only shows it.
//
//   List      the kit list: 3 "Start" (measure the chosen kit), 7 "Vyber" (its detail view)
//   Browsing  the detail view: 3 "Nový", 4 "Ulož" (off), 5 "Změň", 6 "Vymaž", 7 "Výběr"
//   Adding    a new kit is typed: 3 "Zpět", 4 "Ulož"; 5 and 6 off
//   Editing   a stored kit is changed: as Adding
//
// The kit list also exchanges two kits' numbers: the first kit marked (a double click or
// Enter) is remembered, the second one marked names the pair.

#include <QString>
#include <optional>

namespace tessaly {

enum class KitEditorMode { List, Browsing, Adding, Editing };

// What a button of the kit panel does in the current mode (after the rights gate).
enum class KitAction {
    None,    // nothing in this mode
    Start,   // 3 in the list: the chosen kit goes to the measuring panel
    New,     // 3 "Nový"
    Back,    // 3 "Zpět" while adding or changing: the pending kit is dropped
    Save,    // 4 "Ulož"
    Change,  // 5 "Změň"
    Delete,  // 6 "Vymaž" (in the list, or without a kit, it opens the detail view instead)
    Select,  // 7 "Vyber" (to the detail view) / "Výběr" (back to the list)
};

// Two kits whose numbers are to be exchanged.
struct KitExchange {
    int first = 0;
    int second = 0;
    // An exchange of two different stored kits changes the catalogue (it needs that right);
    // anything else changes nothing.
    bool changesCatalogue() const { return first != second && first > 0 && second > 0; }
};

class KitEditor {
public:
    using Mode = KitEditorMode;

    Mode mode() const { return mode_; }
    bool listShown() const { return mode_ == Mode::List; }
    // A kit is being added or changed.
    bool editing() const { return mode_ == Mode::Adding || mode_ == Mode::Editing; }
    // The number of the kit being added or changed (0 before the first).
    int pendingKitId() const { return pendingKitId_; }

    // Buttons 3 to 7 in the current mode. `anyKits`: the catalogue holds kits.
    KitAction action(int index) const;
    QString caption(int index) const;  // empty for other indexes
    bool shown(int index) const;
    bool enabled(int index, bool anyKits) const;
    // The operator right (operators/operators.h: 1 measure, 2 catalogue) that button `index`
    // needs now; 0: none.
    int rightPosition(int index) const;

    // Mode changes; false (nothing changed) where the mode does not allow them.
    void showList();              // any mode -> List (a pending addition or change is dropped)
    bool showDetail();            // List -> Browsing
    bool beginAdding(int newId);  // Browsing -> Adding, the new kit's number
    bool beginEditing(int id);    // Browsing -> Editing, the changed kit's number
    bool back();                  // Adding or Editing -> Browsing, nothing stored
    bool saved();                 // Adding or Editing -> Browsing, the kit stored

    // The kit-number exchange: marks the kit `id` (0 for a row without a kit). The second mark
    // returns the pair and starts afresh.
    std::optional<KitExchange> markForExchange(int id);
    // A first kit is marked and waits for its partner.
    bool exchangeWaiting() const { return exchangeFirst_.has_value(); }

private:
    Mode mode_ = Mode::List;
    int pendingKitId_ = 0;
    std::optional<int> exchangeFirst_;
};

}  // namespace tessaly
