/*
 * A small state machine for the kit panel. mode_ goes List -> Browsing -> Adding or Editing ->
 * Browsing, and showList returns to List from any mode. The button queries (action, caption,
 * shown, enabled, rightPosition) read nothing but mode_, so the panel changes the mode first and
 * then asks them again. markForExchange pairs two successive marks and does not depend on the
 * mode.
 */
#include "kiteditor.h"

#include "operators/operators.h"

namespace tessaly {

KitAction KitEditor::action(int index) const
{
    switch (index) {
    case 3:
        if (mode_ == Mode::List)
            return KitAction::Start;
        // In the detail view button 3 toggles: it says "Nový" to start an addition, and "Zpět"
        // while an addition or change is pending.
        return editing() ? KitAction::Back : KitAction::New;
    case 4: return editing() ? KitAction::Save : KitAction::None;
    case 5: return mode_ == Mode::Browsing ? KitAction::Change : KitAction::None;
    case 6: return KitAction::Delete;
    case 7: return KitAction::Select;
    default: return KitAction::None;
    }
}

QString KitEditor::caption(int index) const
{
    const bool list = mode_ == Mode::List;
    switch (index) {
    case 3:
        if (list)
            return QStringLiteral("Start");
        return editing() ? QStringLiteral("Zpět") : QStringLiteral("Nový");
    case 4: return QStringLiteral("Ulož");
    case 5: return QStringLiteral("Změň");
    // The captions of buttons 4 and 5 never change; whether they do anything comes from action and
    // enabled.
    case 6: return list ? QStringLiteral("Zpět") : QStringLiteral("Vymaž");
    case 7: return list ? QStringLiteral("Vyber") : QStringLiteral("Výběr");
    default: return {};
    }
}

bool KitEditor::shown(int index) const
{
    if (index < 3 || index > 7)
        return false;
    // In the list only buttons 3 and 7 show; in every other mode all of 3 to 7 show.
    return mode_ != Mode::List || index == 3 || index == 7;
}

bool KitEditor::enabled(int index, bool anyKits) const
{
    switch (index) {
    case 3:
    case 7: return true;
    case 4: return editing();
    case 5:
    // Change and delete need a kit in the catalogue and no edit in progress.
    case 6: return !editing() && anyKits;
    default: return false;
    }
}

int KitEditor::rightPosition(int index) const
{
    switch (index) {
    // In the list, button 3 starts a measurement, so it needs the measuring right. In the detail
    // view it begins an addition, which needs the catalogue right.
    case 3: return mode_ == Mode::List ? kRightMeasure : kRightCatalogue;
    case 4:
    case 5:
    case 6: return kRightCatalogue;
    default: return 0;
    }
}

void KitEditor::showList()
{
    mode_ = Mode::List;
}

bool KitEditor::showDetail()
{
    if (mode_ != Mode::List)
        return false;
    mode_ = Mode::Browsing;
    return true;
}

bool KitEditor::beginAdding(int newId)
{
    if (mode_ != Mode::Browsing)
        return false;
    mode_ = Mode::Adding;
    pendingKitId_ = newId;
    return true;
}

bool KitEditor::beginEditing(int id)
{
    if (mode_ != Mode::Browsing)
        return false;
    mode_ = Mode::Editing;
    pendingKitId_ = id;
    return true;
}

bool KitEditor::back()
{
    if (!editing())
        return false;
    mode_ = Mode::Browsing;
    return true;
}

// Saving leads to the same mode as going back; the only difference is that the caller has already
// stored the kit.
bool KitEditor::saved()
{
    return back();
}

std::optional<KitExchange> KitEditor::markForExchange(int id)
{
    if (!exchangeFirst_) {
        exchangeFirst_ = id;
        return std::nullopt;
    }
    // Any second mark completes the pair, even the same id or 0. changesCatalogue then decides
    // whether the pair matters.
    const KitExchange pair{*exchangeFirst_, id};
    exchangeFirst_.reset();
    return pair;
}

}  // namespace tessaly
