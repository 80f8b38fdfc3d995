// The records held against the audit trail: a station folder with kits and results stored as
// the station stores them (each with its counts and verdict, under the trail), then changed
// behind the station's back with SQL as an insider with file access would. The check names
// every record that no longer is what the trail says it was, and every result whose rates do not
// follow from its own counts; an untouched folder passes.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "store/recordcheck.h"
#include "store/recordsets.h"
#include "store/resultstore.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

using test::ScriptedDialogs;
using test::TempFolder;

KitRecord kit(int id, const char *name, float cistota = 90)
{
    KitRecord k;
    k.id = id;
    k.nazevKitu = QString::fromUtf8(name);
    k.metoda = 1;
    k.cistota = cistota;
    return k;
}

// A measured pass of method 1: background 20 /s, parts 100 and 900 /s over 10 s.
StoredRawData counts()
{
    StoredRawData d;
    d.raw.background = {CountReading{200, 10, 10, {}}};
    d.raw.parts[0] = CountReading{1200, 10, 10, {}};
    d.raw.parts[1] = CountReading{9200, 10, 10, {}};
    ReleasedVerdict v;
    v.verdict = Verdict::Pass;
    v.rule = VerdictRule::ValueAgainstLimit;
    v.value = 90.0f;
    v.expandedU = 0.61;
    d.verdict = v;
    return d;
}

// A station folder with two kits (one changed, both exchanged) and four results (one deleted).
struct StationFolder {
    TempFolder folder;
    Station station;
    ScriptedDialogs dialogs;
    AuditTrail trail{&station.ops};
    RecordSets sets;

    void make()
    {
        station.programFolder = folder.path();
        station.ops.operatorName = QStringLiteral("Novák");
        station.dialogs = &dialogs;
        fillMethodTable(station.methodNames);
        prepareDatabases(station, dialogs);
        ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile)));
        station.trail = &trail;
        ASSERT_TRUE(bindRecordSets(station, dialogs, sets));
        ASSERT_TRUE(sets.kits.insert(kit(1, "MAG3")));
        ASSERT_TRUE(sets.kits.insert(kit(2, "DTPA")));
        ASSERT_TRUE(sets.kits.update(1, kit(1, "MAG3", 95), QStringLiteral("nové limity")));
        ASSERT_TRUE(sets.kits.exchange(1, 2));
        for (int i = 0; i < 4; ++i) {
            ResultRecord r;
            r.datumMereni = QDateTime::currentDateTime();
            r.uzivatelM = QStringLiteral("Novák");
            r.nazevKitu = QStringLiteral("MAG3 ");
            r.metoda = 1;
            r.nuklid = QStringLiteral("Tc-99m ");
            r.cistota = 90;
            r.spod1 = 100;
            r.horn1 = 900;
            r.pozadi = 20;
            const StoredRawData c = counts();
            ASSERT_TRUE(sets.results.append(r, &c).has_value());
        }
        ASSERT_TRUE(sets.results.remove(2, QStringLiteral("chybný kit")));
    }

    RecordCheck checked()
    {
        QVector<TrailRow> rows;
        EXPECT_TRUE(trail.readAll(&rows));
        return checkRecords(rows, sets.results, sets.kits);
    }
    // SQL on a database file through a connection of its own, as another program would run it.
    void sql(const char *file, const QString &statement)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "insider");
            db.setDatabaseName(folder.file(QString::fromLatin1(file)));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
        }
        QSqlDatabase::removeDatabase("insider");
    }
};

struct RecordFixture : ::testing::Test, StationFolder {
    void SetUp() override
    {
        SKIP_ON_SERVER("the changes are made in the station's own files");
        make();
    }
};

TEST_F(RecordFixture, AnUntouchedFolderMatchesItsTrail)
{
    const RecordCheck check = checked();
    ASSERT_TRUE(check.readable) << check.why.toStdString();
    EXPECT_TRUE(check.findings.isEmpty()) << recordCheckText(check).toStdString();
    EXPECT_EQ(check.results, 3);
    EXPECT_EQ(check.kits, 2);
    EXPECT_TRUE(recordCheckText(check).startsWith(QString::fromUtf8("Záznamy odpovídají auditu")));
}

TEST_F(RecordFixture, EveryChangeBehindTheStationsBackIsNamed)
{
    const struct {
        const char *what;
        const char *file;
        const char *statement;
        const char *record;   // the record named
        const char *finding;  // a word of what is said of it
    } attacks[] = {
        {"a rate made larger", "Results.db", "UPDATE Result SET Horn_1 = Horn_1 * 3 WHERE ID = 4",
         "výsledek č. 4", "Horn_1"},
        {"the limit lowered", "Results.db", "UPDATE Result SET Cistota = 50 WHERE ID = 1",
         "výsledek č. 1", "Cistota"},
        {"the counts changed with it", "Results.db",
         "UPDATE Result_Data SET Udaje = replace(Udaje, '9200', '9900') WHERE ID = 3",
         "výsledek č. 3", "impulzy"},
        {"the stored verdict turned", "Results.db",
         "UPDATE Result_Verdict SET Verdikt = 'NEVYHOVUJE' WHERE ID = 1", "výsledek č. 1",
         "verdikt"},
        {"another station named as where it was measured", "Results.db",
         "UPDATE Result_Origin SET Stanice = 'Jiná stanice' WHERE ID = 4", "výsledek č. 4", "původ"},
        {"a result slipped in", "Results.db",
         "INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, Spod_1, "
         "Spod_2, Horn_1, Horn_2, Cistota, Necistota, Pozadi) VALUES (9, '2030-01-01 08:00:00', "
         "'X', 'MAG3 ', 1, 'Tc-99m ', 1, 0, 99, 0, 90, 0, 0)",
         "výsledek č. 9", "nemá záznam"},
        {"a deleted result put back", "Results.db",
         "INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, Spod_1, "
         "Spod_2, Horn_1, Horn_2, Cistota, Necistota, Pozadi) SELECT 2, Datum_Mereni, Uzivatel_M, "
         "Nazev_Kitu, Metoda, Nuklid, Spod_1, Spod_2, Horn_1, Horn_2, Cistota, Necistota, Pozadi "
         "FROM Result WHERE ID = 1",
         "výsledek č. 2", "smazán"},
        {"a stored result removed", "Results.db", "DELETE FROM Result WHERE ID = 3",
         "výsledek č. 3", "chybí"},
        {"a kit's limit changed", "kit.db", "UPDATE Kit SET Cistota = 10 WHERE ID = 2", "kit č. 2",
         "Cistota"},
        {"a kit slipped in", "kit.db",
         "INSERT INTO Kit (ID, Nazev_Kitu, Metoda, Nuklid, Cistota, Necistota) VALUES (7, 'X', 1, 0, 0, 0)",
         "kit č. 7", "nemá záznam"},
    };
    for (const auto &a : attacks) {
        SCOPED_TRACE(a.what);
        // Each attack on a folder of its own, made as the station makes it.
        StationFolder fresh;
        fresh.make();
        if (::testing::Test::HasFatalFailure())
            return;
        fresh.sql(a.file, QString::fromUtf8(a.statement));
        const RecordCheck check = fresh.checked();
        ASSERT_TRUE(check.readable) << check.why.toStdString();
        const QString text = recordCheckText(check);
        EXPECT_TRUE(text.contains(QString::fromUtf8("NEODPOVÍDAJÍ"))) << text.toStdString();
        bool named = false;
        for (const RecordFinding &f : check.findings)
            named |= f.record == QString::fromUtf8(a.record) && f.what.contains(QString::fromUtf8(a.finding));
        EXPECT_TRUE(named) << text.toStdString();
    }
}

// Rates and counts changed together, the trail image matching neither: the rates are held
// against the counts kept with the result, and the counts against their hash in the trail.
TEST_F(RecordFixture, RatesThatDoNotFollowFromTheirCountsAreNamed)
{
    ResultRecord r;
    r.datumMereni = QDateTime::currentDateTime();
    r.uzivatelM = QStringLiteral("Novák");
    r.nazevKitu = QStringLiteral("MAG3 ");
    r.metoda = 1;
    r.nuklid = QStringLiteral("Tc-99m ");
    r.cistota = 90;
    r.spod1 = 10;  // not what the counts give (100 /s)
    r.horn1 = 900;
    r.pozadi = 20;
    const StoredRawData c = counts();
    ASSERT_TRUE(sets.results.append(r, &c).has_value());
    const RecordCheck check = checked();
    ASSERT_EQ(check.findings.size(), 1) << recordCheckText(check).toStdString();
    EXPECT_EQ(check.findings[0].record, QString::fromUtf8("výsledek č. %1").arg(r.id));
    EXPECT_TRUE(check.findings[0].what.contains(QStringLiteral("Spod_1")));
}

}  // namespace
}  // namespace tessaly
