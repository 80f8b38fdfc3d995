// The kit changes without a window, on a real catalogue under its audit trail: what each change
// does to the catalogue and the trail, and what the operator is told.

#include <functional>
#include <gtest/gtest.h>

#include "core/operatorwindows.h"
#include "core/station.h"
#include "kits/kitcommands.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "store/recordsets.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

// kitFromFields turns the editor's text fields into a record. Here the empty name becomes NONAME,
// 300 is cut to 255, the decimal comma in "92,5" reads as 92.5, and an empty field reads as 0.
TEST(KitCommands, FieldsBecomeTheKitThatIsStored)
{
    const KitRecord k = kitFromFields(4, {"", "", "92,5", "", "1.5", "x"}, 3, 300);
    EXPECT_EQ(k.id, 4);
    EXPECT_EQ(k.nazevKitu, QStringLiteral("NONAME"));
    EXPECT_EQ(k.metoda, 3);
    EXPECT_EQ(k.nuklid, 255);  // kept within what the column holds
    EXPECT_FLOAT_EQ(k.cistota, 92.5f);
    EXPECT_FLOAT_EQ(k.necistota, 0.0f);
    EXPECT_FLOAT_EQ(k.par1, 1.5f);
    // A 60-character name is cut to kKitNameLimit, and method -1 is stored as 0.
    EXPECT_EQ(kitFromFields(1, {QString(60, u'A')}, -1, 0).nazevKitu.size(), kKitNameLimit);
    EXPECT_EQ(kitFromFields(1, {QString(60, u'A')}, -1, 0).metoda, 0);
}

TEST(KitCommands, EachChangeDoesWhatItSaysOrTellsWhyNot)
{
    test::TempFolder folder;
    Station station;
    test::ScriptedDialogs dialogs;
    station.programFolder = folder.path();
    station.ops.operatorName = QStringLiteral("Novák");
    prepareDatabases(station, dialogs);
    AuditTrail trail(&station.ops);
    ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile)));
    station.trail = &trail;
    RecordSets sets;
    ASSERT_TRUE(bindRecordSets(station, dialogs, sets));
    KitCommands commands(sets.kits);
    // Kit 1, which every later step changes or deletes, so the steps must run in this order.
    const KitRecord mag3 = kitFromFields(1, {"MAG3", "", "90", "5"}, 1, 0);

    // Each step gives the change to run, whether it must be done, the icon and text the operator
    // gets, and the trail event it must leave.
    const struct {
        const char *what;
        std::function<KitChangeOutcome()> change;
        bool done;
        MessageIcon icon;
        const char *told;     // a part of what the operator is told (done: nothing)
        const char *trailed;  // the event the trail's last change row names, or nullptr
    } steps[] = {
        {"a new kit needs no reason", [&] { return commands.save(mag3, true, {}); }, true,
         MessageIcon::None, "", "kit_created"},
        {"a change without a reason changes nothing",
         [&] { KitRecord k = mag3; k.cistota = 95; return commands.save(k, false, "  "); }, false,
         MessageIcon::None, "", nullptr},
        {"a change with its reason", [&] { KitRecord k = mag3; k.cistota = 95; return commands.save(k, false, "SPC"); },
         true, MessageIcon::None, "", "kit_changed"},
        {"a change of a kit that is not there", [&] { KitRecord k = mag3; k.id = 9; return commands.save(k, false, "SPC"); },
         false, MessageIcon::Error, "Kit nebyl uložen do katalogu", nullptr},
        {"a deletion without a reason deletes nothing", [&] { return commands.remove(1, {}); }, false,
         MessageIcon::None, "", nullptr},
        {"a deletion with its reason", [&] { return commands.remove(1, "chybně zadán"); }, true,
         MessageIcon::None, "", "kit_deleted"},
    };
    // The trail is read before and after each change, so a step's event is looked for only among
    // the rows that step added.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        QVector<TrailRow> before;
        ASSERT_TRUE(trail.readAll(&before));
        const KitChangeOutcome out = s.change();
        EXPECT_EQ(out.done, s.done);
        EXPECT_EQ(out.icon, s.icon);
        if (s.done) {
            EXPECT_TRUE(out.text.isEmpty());
        } else if (s.icon == MessageIcon::None) {
            // A refusal with no icon is the missing-reason case, and its text must be exactly
            // reasonMissingText().
            EXPECT_EQ(out.text, reasonMissingText());  // the reason was missing
        } else {
            EXPECT_TRUE(out.text.contains(QString::fromUtf8(s.told))) << out.text.toStdString();
        }
        QVector<TrailRow> after;
        ASSERT_TRUE(trail.readAll(&after));
        // The event may be any of the new rows, not only the last one, since one change may write
        // several rows.
        if (s.trailed) {
            ASSERT_GT(after.size(), before.size());
            bool named = false;
            for (qsizetype i = before.size(); i < after.size(); ++i)
                named |= after[i].event == QLatin1String(s.trailed);
            EXPECT_TRUE(named);
        } else if (!s.done && s.icon == MessageIcon::None) {
            EXPECT_EQ(after.size(), before.size()) << "nothing asked of the trail";
        }
    }
    // The failed save of kit 9 inserted nothing and the last step deleted kit 1, so the catalogue
    // ends empty.
    ASSERT_TRUE(sets.kits.refresh());
    EXPECT_EQ(sets.kits.count(), 0);
}

}  // namespace
}  // namespace tessaly
