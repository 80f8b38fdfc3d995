// The kit editor's modes and actions without a window: what buttons 3 to 7 do, say and need in
// each mode, which mode changes each mode allows, and the kit-number exchange.
#include <gtest/gtest.h>

#include "kits/kiteditor.h"
#include "operators/operators.h"

using namespace tessaly;

namespace {

// An editor brought into `mode` the way the panel does it.
KitEditor editorIn(KitEditorMode mode)
{
    KitEditor e;
    if (mode == KitEditorMode::List)
        return e;
    EXPECT_TRUE(e.showDetail());
    if (mode == KitEditorMode::Adding) {
        EXPECT_TRUE(e.beginAdding(12));
    } else if (mode == KitEditorMode::Editing) {
        EXPECT_TRUE(e.beginEditing(4));
    }
    EXPECT_EQ(e.mode(), mode);
    return e;
}

struct ModeCase {
    const char *name;
    KitEditorMode mode;
    KitAction actions[5];       // buttons 3 to 7
    const char *captions[5];
    bool shown[5];
    bool enabledWithKits[5];    // 3 to 6 (7 is never switched off)
    int rights[5];
};

const ModeCase kModes[] = {
    {"List", KitEditorMode::List,
     {KitAction::Start, KitAction::None, KitAction::None, KitAction::Delete, KitAction::Select},
     {"Start", "Ulož", "Změň", "Zpět", "Vyber"},
     {true, false, false, false, true},
     {true, false, true, true, true},
     {kRightMeasure, kRightCatalogue, kRightCatalogue, kRightCatalogue, 0}},
    {"Browsing", KitEditorMode::Browsing,
     {KitAction::New, KitAction::None, KitAction::Change, KitAction::Delete, KitAction::Select},
     {"Nový", "Ulož", "Změň", "Vymaž", "Výběr"},
     {true, true, true, true, true},
     {true, false, true, true, true},
     {kRightCatalogue, kRightCatalogue, kRightCatalogue, kRightCatalogue, 0}},
    {"Adding", KitEditorMode::Adding,
     {KitAction::Back, KitAction::Save, KitAction::None, KitAction::Delete, KitAction::Select},
     {"Zpět", "Ulož", "Změň", "Vymaž", "Výběr"},
     {true, true, true, true, true},
     {true, true, false, false, true},
     {kRightCatalogue, kRightCatalogue, kRightCatalogue, kRightCatalogue, 0}},
    {"Editing", KitEditorMode::Editing,
     {KitAction::Back, KitAction::Save, KitAction::None, KitAction::Delete, KitAction::Select},
     {"Zpět", "Ulož", "Změň", "Vymaž", "Výběr"},
     {true, true, true, true, true},
     {true, true, false, false, true},
     {kRightCatalogue, kRightCatalogue, kRightCatalogue, kRightCatalogue, 0}},
};

TEST(KitEditor, EachModeDecidesWhatTheButtonsDoSayAndNeed)
{
    for (const ModeCase &c : kModes) {
        SCOPED_TRACE(c.name);
        const KitEditor e = editorIn(c.mode);
        for (int i = 3; i <= 7; ++i) {
            SCOPED_TRACE(i);
            const std::size_t k = std::size_t(i - 3);
            EXPECT_EQ(e.action(i), c.actions[k]);
            EXPECT_EQ(e.caption(i), QString::fromUtf8(c.captions[k]));
            EXPECT_EQ(e.shown(i), c.shown[k]);
            EXPECT_EQ(e.enabled(i, true), c.enabledWithKits[k]);
            EXPECT_EQ(e.rightPosition(i), c.rights[k]);
        }
        // An empty catalogue has nothing to change or delete.
        EXPECT_FALSE(e.enabled(5, false));
        EXPECT_FALSE(e.enabled(6, false));
        EXPECT_TRUE(e.enabled(3, false));
        // Other buttons are none of the kit panel's.
        for (int i : {0, 2, 8, 18}) {
            EXPECT_EQ(e.action(i), KitAction::None);
            EXPECT_TRUE(e.caption(i).isEmpty());
            EXPECT_FALSE(e.shown(i));
            EXPECT_EQ(e.rightPosition(i), 0);
        }
    }
}

// The rights gate asks the mode: an operator with the measuring right alone may press "Start"
// in the list but neither "Nový" nor "Zpět" in the detail view, whatever a caption says.
TEST(KitEditor, TheRightsGateFollowsTheMode)
{
    OperatorState ops;
    ops.operators = {Operator{QStringLiteral("Jana"), QStringLiteral("1011")}};
    ops.currentOperator = 1;
    for (const ModeCase &c : kModes) {
        SCOPED_TRACE(c.name);
        const KitEditor e = editorIn(c.mode);
        EXPECT_EQ(isAllowed(ops, 3, e.rightPosition(3)), c.mode == KitEditorMode::List);
        for (int i : {4, 5, 6})
            EXPECT_FALSE(isAllowed(ops, i, e.rightPosition(i)));
        EXPECT_TRUE(isAllowed(ops, 7, e.rightPosition(7)));
        EXPECT_EQ(rightPosition(2, e.rightPosition(2)), kRightService);
    }
}

TEST(KitEditor, ModeChangesOnlyWhereTheModeAllowsThem)
{
    KitEditor e;
    // From the list only the detail view opens.
    EXPECT_FALSE(e.beginAdding(5));
    EXPECT_FALSE(e.beginEditing(3));
    EXPECT_FALSE(e.back());
    EXPECT_FALSE(e.saved());
    EXPECT_EQ(e.mode(), KitEditorMode::List);
    EXPECT_TRUE(e.showDetail());
    EXPECT_FALSE(e.showDetail()) << "already shown";

    // Adding: the new kit's number; "Zpět" drops it, nothing else starts meanwhile.
    EXPECT_TRUE(e.beginAdding(5));
    EXPECT_TRUE(e.editing());
    EXPECT_EQ(e.pendingKitId(), 5);
    EXPECT_FALSE(e.beginEditing(3));
    EXPECT_FALSE(e.beginAdding(6));
    EXPECT_EQ(e.pendingKitId(), 5);
    EXPECT_TRUE(e.back());
    EXPECT_EQ(e.mode(), KitEditorMode::Browsing);
    EXPECT_FALSE(e.back());

    // Editing ends when stored.
    EXPECT_TRUE(e.beginEditing(3));
    EXPECT_EQ(e.mode(), KitEditorMode::Editing);
    EXPECT_EQ(e.pendingKitId(), 3);
    EXPECT_TRUE(e.saved());
    EXPECT_EQ(e.mode(), KitEditorMode::Browsing);

    // "Výběr" goes back to the list from any mode, a pending change dropped.
    EXPECT_TRUE(e.beginEditing(3));
    e.showList();
    EXPECT_EQ(e.mode(), KitEditorMode::List);
    EXPECT_FALSE(e.editing());
}

TEST(KitEditor, TheSecondMarkNamesThePairToExchange)
{
    struct Case {
        int first, second;
        bool changesCatalogue;
    };
    const Case cases[] = {
        {2, 5, true},
        {5, 5, false},   // the same kit twice
        {0, 5, false},   // a row without a kit
        {3, 0, false},
    };
    KitEditor e;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        EXPECT_FALSE(e.markForExchange(c.first)) << "the first mark waits for its partner";
        EXPECT_TRUE(e.exchangeWaiting());
        const std::optional<KitExchange> pair = e.markForExchange(c.second);
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->first, c.first);
        EXPECT_EQ(pair->second, c.second);
        EXPECT_EQ(pair->changesCatalogue(), c.changesCatalogue);
        EXPECT_FALSE(e.exchangeWaiting()) << "and the next mark starts afresh";
    }
}

}  // namespace
