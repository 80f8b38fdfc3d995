// The kit and results databases on real SQLite files in a temporary program folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/database.h"
#include "store/resultquery.h"
#include "store/kitcatalogue.h"
#include "store/recordsets.h"
#include "store/resultstore.h"
#include "support/scripteddialogs.h"
#include "support/pgserver.h"
#include "support/qtwarnings.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

// Direct access to a file, apart from the station's own code.
struct RawDb {
    // Opens a separate QSQLITE connection to the file under this object's own name, apart from the
    // station's stores. If the path does not exist yet, SQLite creates an empty file, which is how
    // the older-layout test builds its files from nothing. The result of open() is not checked
    // here; a failure shows up as a failed statement in exec.
    explicit RawDb(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawDb()
    {
        {
            // The handle lives only inside this inner scope so that no QSqlDatabase copy is left
            // when removeDatabase runs, since Qt warns about removing a connection still in use.
            // Passing false fetches the handle without reopening it.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The ASSERT fails the test but returns only from this helper, so the calling test keeps
    // running after a failed statement. The message carries the SQL and the driver's error text.
    void exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(name));
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QStringList columns(const QString &table)
    {
        QStringList c;
        QSqlQuery q(QSqlDatabase::database(name));
        q.exec("PRAGMA table_info(" + table + ")");
        while (q.next())
            c << q.value(1).toString();
        return c;
    }
    // Only the first row is read. A failed statement or an empty result gives an empty list, so a
    // caller's value(0) is an invalid QVariant and toInt() returns 0.
    QVariantList row(const QString &sql)
    {
        QVariantList out;
        QSqlQuery q(QSqlDatabase::database(name));
        if (q.exec(sql) && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out << q.value(i);
        return out;
    }
    // Deriving the name from the object's address keeps two RawDb objects that are alive at once
    // on distinct connections, such as kit and res below.
    QString name = "raw-" + QString::number(quintptr(this));
};

// Only the program folder is set. prepareDatabases fills in the two database paths from it, as the
// checks against t.file("kit.db") and t.file("Results.db") show.
Station stationIn(const TempFolder &t)
{
    Station s;
    s.programFolder = t.path();
    return s;
}

}  // namespace

TEST(Databases, FirstStartCreatesBothTablesWithAllColumnsInOrder)
{
    // The skip text names the test that covers the server's tables instead.
    SKIP_ON_SERVER("reads the SQLite files themselves (the server tables: ServerRecords.FirstStartMakesTheTablesWithTheirColumnsInOrder)");
    TempFolder t;
    ScriptedDialogs dialogs;
    Station s = stationIn(t);
    prepareDatabases(s, dialogs);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(s.kitDatabasePath, t.file("kit.db"));
    EXPECT_EQ(s.resultsDatabasePath, t.file("Results.db"));
    RawDb kit(t.file("kit.db"));
    EXPECT_EQ(kit.columns("Kit"), kitColumns());
    // Pinning the counts at 8 and 17 catches a column list that changed together with the table it
    // is compared to.
    EXPECT_EQ(kitColumns().size(), 8);
    RawDb res(t.file("Results.db"));
    EXPECT_EQ(res.columns("Result"), resultColumns());
    EXPECT_EQ(resultColumns().size(), 17);
    // The kit file is in write-ahead journal mode. The copy test and the checks for absent -wal
    // files depend on this.
    EXPECT_EQ(kit.row("PRAGMA journal_mode").value(0).toString(), "wal");
}

TEST(Databases, OldLayoutIsUpgradedKeepingRowsAndASecondStartChangesNothing)
{
    SKIP_ON_SERVER("an older station's SQLite files");
    TempFolder t;
    {
        RawDb kit(t.file("kit.db"));
        // The older Kit table has six columns. The upgrade has to add two more to reach the eight
        // of kitColumns(), keeping the row inserted below.
        kit.exec("CREATE TABLE Kit (ID INTEGER, Nazev_Kitu TEXT, Metoda INTEGER, Nuklid INTEGER, "
                 "Cistota REAL, Necistota REAL)");
        kit.exec("INSERT INTO Kit VALUES (3, 'MAG3', 1, 0, 95, 0)");
        RawDb res(t.file("Results.db"));
        res.exec("CREATE TABLE Result (ID INTEGER, Datum_Mereni TEXT, Uzivatel_M TEXT, "
                 "Nazev_Kitu TEXT, Metoda INTEGER, Nuklid TEXT, Spod_1 REAL, Spod_2 REAL, "
                 "Horn_1 REAL, Horn_2 REAL, Cistota REAL, Necistota REAL, Pozadi REAL)");
        res.exec("INSERT INTO Result VALUES (7, '2024-03-01 10:20:30', 'Novák', 'MAG3 ', 1, "
                 "'Tc-99m ', 10.5, 0, 200, 0, 95, 0, 1.25)");
    }
    ScriptedDialogs dialogs;
    Station s = stationIn(t);
    prepareDatabases(s, dialogs);
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // Snapshot of the upgraded file. The byte comparison after the second start proves that start
    // wrote nothing to kit.db.
    const QByteArray kitAfterFirst = t.read("kit.db");
    {
        RawDb kit(t.file("kit.db"));
        EXPECT_EQ(kit.columns("Kit"), kitColumns());
        const QVariantList k = kit.row("SELECT * FROM Kit");
        // Eight values: the six old ones plus the two added columns. An added column is NULL in
        // the old row, as k[6] shows.
        ASSERT_EQ(k.size(), 8);
        EXPECT_EQ(k[0].toInt(), 3);
        EXPECT_EQ(k[1].toString(), "MAG3");
        EXPECT_TRUE(k[6].isNull());
        RawDb res(t.file("Results.db"));
        EXPECT_EQ(res.columns("Result"), resultColumns());
    }
    ResultStore results;
    ASSERT_TRUE(results.open(databasePath(t.path(), kResultDatabaseFile)));
    // Read through ResultStore, the old text date '2024-03-01 10:20:30' comes back as a QDateTime.
    // Fields the old row has no value for read as empty optionals.
    const auto old = results.read(7);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->uzivatelM, "Novák");
    EXPECT_EQ(old->datumMereni, QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30)));
    EXPECT_FLOAT_EQ(old->horn1, 200);
    EXPECT_FLOAT_EQ(old->pozadi, 1.25f);
    EXPECT_FALSE(old->par1.has_value());
    EXPECT_FALSE(old->horn3.has_value());
    results.close();

    // The second start: every upgrade statement fails quietly, the layout stays.
    prepareDatabases(s, dialogs);
    // Runs the upgrade a third time on an already current layout, so repeating it is shown to be
    // harmless.
    upgradeDatabases(t.path());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(t.read("kit.db"), kitAfterFirst);
    RawDb kit(t.file("kit.db"));
    EXPECT_EQ(kit.columns("Kit"), kitColumns());
    RawDb res(t.file("Results.db"));
    EXPECT_EQ(res.columns("Result"), resultColumns());
    // Still exactly one row: repeated upgrades neither copied nor dropped the old result.
    EXPECT_EQ(res.row("SELECT count(*) FROM Result").value(0).toInt(), 1);
}

TEST(Databases, DamagedFileIsNamedAndLeftUntouched)
{
    SKIP_ON_SERVER("a damaged SQLite file");
    TempFolder t;
    QByteArray garbage;
    // A fixed byte pattern, so every run feeds the same damaged content.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919 + 13) & 0xFF));
    t.write("kit.db", garbage);
    // A file with a good header and ruined pages as well.
    QByteArray ruined("SQLite format 3\0", 16);
    ruined.append(garbage);
    t.write("Results.db", ruined);

    ScriptedDialogs dialogs;
    dialogs.expect("box", "je poškozený nebo to není databáze");
    Station s = stationIn(t);
    prepareDatabases(s, dialogs);
    RecordSets sets;
    // Binding the record sets fails because neither file can be used.
    EXPECT_FALSE(bindRecordSets(s, dialogs, sets));

    // One box per damaged file, kit.db first, each naming the full path.
    ASSERT_EQ(dialogs.count("box"), 2) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.contains(t.file("kit.db")));
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(dialogs.shown[1].text.contains(t.file("Results.db")));
    // Both files are byte-identical and no -wal file appeared, so the failed open neither repaired
    // nor converted them.
    EXPECT_EQ(t.read("kit.db"), garbage);
    EXPECT_EQ(t.read("Results.db"), ruined);
    EXPECT_FALSE(t.exists("kit.db-wal"));
    EXPECT_FALSE(t.exists("Results.db-wal"));
    // The record sets stay closed. Counting gives 0, and inserts and appends return false with an
    // error text instead of touching the files.
    EXPECT_FALSE(sets.kits.isOpen());
    EXPECT_EQ(sets.kits.count(), 0);
    EXPECT_FALSE(sets.kits.insert(KitRecord{}));
    ResultRecord r;
    EXPECT_FALSE(sets.results.append(r));
    EXPECT_FALSE(sets.results.errorText().isEmpty());
}

TEST(Databases, CreationFailureIsShownAndStartGoesOn)
{
    // A program folder that cannot be written: the engine's reason is shown, nothing crashes.
    TempFolder t;
    // Neither folder level exists, so the kit file cannot be created there.
    const QString folder = t.file("missing/deeper");
    ScriptedDialogs dialogs;
    dialogs.expect("box", "nelze otevřít");
    EXPECT_FALSE(createKitDatabase(folder, dialogs));
    // At least one box is required rather than exactly one. Only the first is checked: an error
    // naming kit.db.
    ASSERT_GE(dialogs.count("box"), 1);
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(dialogs.shown[0].text.contains("kit.db"));
}

// Each test gets a fresh temporary folder with both databases prepared and the kit catalogue open
// on it. kits is declared last, so it is destroyed before dialogs and the folder.
class KitCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Station s = stationIn(t);
        prepareDatabases(s, dialogs);
        ASSERT_TRUE(kits.open(s.kitDatabasePath));
    }
    // A minimal kit with method 1 and purity 95.5. Every other field keeps its default.
    KitRecord kit(int id, const QString &name)
    {
        KitRecord k;
        k.id = id;
        k.nazevKitu = name;
        k.metoda = 1;
        k.cistota = 95.5f;
        return k;
    }
    TempFolder t;
    ScriptedDialogs dialogs;
    KitCatalogue kits;
};

TEST_F(KitCatalogueTest, NumberingTakesOneAboveTheHighest)
{
    // nextId is one above the highest stored number, or 1 when the table is empty. Inserting 5, 1
    // and 2 gives 6. After refresh the rows come in ascending number, 1, 2 and 5. Removing 5
    // leaves 2 as the highest, so the next number is 3.
    EXPECT_EQ(kits.nextId(), 1);
    for (int id : {5, 1, 2})
        ASSERT_TRUE(kits.insert(kit(id, QString("K%1").arg(id))));
    EXPECT_EQ(kits.nextId(), 6);
    ASSERT_TRUE(kits.refresh());
    ASSERT_EQ(kits.count(), 3);
    EXPECT_EQ(kits.rows()[0].id, 1);
    EXPECT_EQ(kits.rows()[2].id, 5);
    ASSERT_TRUE(kits.remove(5));
    EXPECT_EQ(kits.nextId(), 3);
}

TEST_F(KitCatalogueTest, NamesWithQuotesAndPercentAreStoredAndFoundExactly)
{
    // Quotes, percent, underscore, semicolons and a comment marker must come back unchanged.
    const QString name = QString::fromUtf8("O'Brien \"99m\" 100% _x_ ; DROP TABLE Kit; --");
    ASSERT_TRUE(kits.insert(kit(1, name)));
    ASSERT_TRUE(kits.insert(kit(2, "plain")));
    const auto k = kits.find(1);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->nazevKitu, name);
    EXPECT_FLOAT_EQ(k->cistota, 95.5f);
    ASSERT_TRUE(kits.refresh());
    EXPECT_EQ(kits.count(), 2);

    // The same name in a result is found literally by the kit-name filter: "%" and "_" match
    // only themselves.
    ResultStore results;
    ASSERT_TRUE(results.open(databasePath(t.path(), kResultDatabaseFile)));
    // A trailing space is appended to each name. "O'Brien \"99m\" 100X _x_" would match "100% _x_"
    // if % and _ acted as wildcards. Since the name filter ignores case (see "dtpa" below), X
    // against % is the only difference, so exactly one row proves they are literal. The filter
    // also matches inside a longer name.
    for (const QString &n : {name, QString("100 x"), QString("O'Brien \"99m\" 100X _x_")}) {
        ResultRecord r;
        r.nazevKitu = n + " ";
        ASSERT_TRUE(results.append(r)) << results.errorText().toStdString();
    }
    ResultFilter f;
    f.kitNames = {"100% _x_"};
    QVector<ResultRecord> rows;
    ASSERT_TRUE(results.select(f, &rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].nazevKitu, name + " ");
}

TEST_F(KitCatalogueTest, UpdateKeepsOrChangesTheNumberAndExchangeSwapsTwoKits)
{
    for (int id : {1, 2, 5})
        ASSERT_TRUE(kits.insert(kit(id, QString("K%1").arg(id))));
    KitRecord changed = kit(2, "Změněný");
    changed.par2 = 1.5f;
    // update with the same number changes kit 2 in place. Updating number 9, which does not exist,
    // returns false.
    ASSERT_TRUE(kits.update(2, changed));
    EXPECT_EQ(kits.find(2)->nazevKitu, QString::fromUtf8("Změněný"));
    EXPECT_FALSE(kits.update(9, changed));

    // exchange swaps the contents of numbers 2 and 5 while each number stays put.
    ASSERT_TRUE(kits.exchange(2, 5));
    EXPECT_EQ(kits.find(5)->nazevKitu, QString::fromUtf8("Změněný"));
    EXPECT_EQ(kits.find(2)->nazevKitu, "K5");
    // A missing number or the same kit twice changes nothing.
    ASSERT_TRUE(kits.exchange(2, 7));
    ASSERT_TRUE(kits.exchange(5, 5));
    ASSERT_TRUE(kits.refresh());
    QStringList names;
    for (const auto &k : kits.rows())
        names << QString("%1:%2").arg(k.id).arg(k.nazevKitu);
    // After all the exchanges there are exactly three kits, under their original numbers.
    EXPECT_EQ(names, QStringList({"1:K1", "2:K5", QString::fromUtf8("5:Změněný")}));
    EXPECT_FALSE(kits.find(10002).has_value());
    EXPECT_FALSE(kits.find(10005).has_value());
}

TEST_F(KitCatalogueTest, ResultsAreNumberedOverTheWholeTableAndFilteredByDateAndName)
{
    ResultStore results;
    ASSERT_TRUE(results.open(databasePath(t.path(), kResultDatabaseFile)));
    const QDateTime day(QDate(2025, 6, 10), QTime(9, 0, 0));
    struct Row { QDateTime when; const char *kit; };
    const Row input[] = {
        {day.addDays(-1), "MAG3 "},
        {day, "MAG3 "},
        {day.addSecs(3600), "DTPA "},
        {day.addDays(1), "MAG3 "},
    };
    int expectId = 1;
    for (const Row &row : input) {
        ResultRecord r;
        r.datumMereni = row.when;
        r.nazevKitu = row.kit;
        r.uzivatelM = "Novák";
        r.spod3 = 2.5f;
        // append returns the new number, 1 to 4 here in append order, and also writes it back into
        // r.
        const auto id = results.append(r);
        ASSERT_TRUE(id) << results.errorText().toStdString();
        EXPECT_EQ(*id, expectId++);
        EXPECT_EQ(r.id, *id);
    }
    ResultFilter f;
    f.dateRange = true;
    // From is 15:00, yet results 2 (09:00) and 3 (10:00) are selected, so only the date part of
    // the lower bound is used. Result 1 (the day before) and result 4 (the day after) fall
    // outside.
    f.from = QDateTime(day.date(), QTime(15, 0));  // the whole day from midnight
    f.to = QDateTime(day.date(), QTime(23, 59, 59));
    QVector<ResultRecord> rows;
    ASSERT_TRUE(results.select(f, &rows));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].id, 2);
    EXPECT_EQ(rows[1].id, 3);
    // "dtpa" matches "DTPA " regardless of case and trailing space, and it narrows the date-range
    // selection rather than replacing it.
    f.kitNames = {"dtpa"};
    ASSERT_TRUE(results.select(f, &rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, 3);
    EXPECT_FLOAT_EQ(*rows[0].spod3, 2.5f);

    // Deleting the highest frees its number; a gap below stays.
    ASSERT_TRUE(results.remove(4));
    ASSERT_TRUE(results.remove(2));
    EXPECT_FALSE(results.remove(2));
    EXPECT_FALSE(results.read(2).has_value());
    ResultRecord next;
    EXPECT_EQ(results.append(next).value_or(-1), 4);
    EXPECT_EQ(results.count(), 3);
}

// The counts kept with a result go in with its Result row or not at all, and come back whole.
TEST_F(KitCatalogueTest, ResultAndItsCountsAreStoredTogetherOrNotAtAll)
{
    // On a server the driver frees the refused statement inside the transaction the refusal
    // aborted, and says so; the rollback that follows is what this test checks.
    test::QtWarningsFail qtWarnings;
    qtWarnings.expect(QStringLiteral("Unable to free statement"));
    ResultStore results;
    ASSERT_TRUE(results.open(databasePath(t.path(), kResultDatabaseFile)));
    StoredRawData kept;
    kept.raw.nuclide = QStringLiteral("Tc-99m");
    kept.raw.windowLow = 80;
    kept.raw.windowHigh = 104;
    kept.raw.energyLow = 126.6f;
    kept.raw.energyHigh = 153.4f;
    // The first two values come back as windowCounts and liveTime. Two scattered spectrum channels
    // are set, so the comparison below checks that the spectrum returns whole, not only the window
    // counts.
    CountReading bg{210, 9.98, 10.0, {}};
    bg.spectrum[80] = 200;
    bg.spectrum[1024] = 7;
    kept.raw.background = {bg, CountReading{190, 9.97, 10.0, {}}};
    // Only part 1 is set. Part 0 must still read as empty afterwards.
    kept.raw.parts[1] = CountReading{9000, 9.5, 10.0, {}};
    kept.raw.parts[1]->spectrum[100] = 9000;
    kept.expandedU = 0.31;

    ResultRecord r;
    r.nazevKitu = QStringLiteral("MAG3 ");
    ASSERT_EQ(results.append(r, &kept), 1);
    const auto back = results.readRaw(1);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->raw.nuclide, kept.raw.nuclide);
    EXPECT_EQ(back->raw.windowLow, 80);
    EXPECT_EQ(back->raw.windowHigh, 104);
    EXPECT_FLOAT_EQ(back->raw.energyHigh, 153.4f);
    ASSERT_EQ(back->raw.background.size(), 2u);
    EXPECT_EQ(back->raw.background[0].windowCounts, 210);
    EXPECT_DOUBLE_EQ(back->raw.background[0].liveTime, 9.98);
    EXPECT_EQ(back->raw.background[0].spectrum, bg.spectrum);
    EXPECT_FALSE(back->raw.parts[0].has_value());
    ASSERT_TRUE(back->raw.parts[1].has_value());
    EXPECT_EQ(back->raw.parts[1]->spectrum[100], 9000);
    EXPECT_DOUBLE_EQ(back->expandedU, 0.31);

    // A result stored without counts (as before they were kept) reads none.
    ResultRecord plain;
    ASSERT_EQ(results.append(plain), 2);
    EXPECT_FALSE(results.readRaw(2).has_value());

    // The counts refused: the Result row is not stored either.
    if (test::testsOnServer()) {
        ASSERT_TRUE(test::serverExec(t.serverDatabase(),
                                     "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                     "$$ BEGIN RAISE EXCEPTION 'refused'; END $$; CREATE TRIGGER "
                                     "refuse BEFORE INSERT ON Result_Data FOR EACH ROW EXECUTE "
                                     "FUNCTION refuse()"));
    } else {
        RawDb raw(t.file("Results.db"));
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON Result_Data BEGIN "
                 "SELECT RAISE(ABORT, 'refused'); END");
    }
    ResultRecord third;
    // The failed append leaves the count at 2 and the highest number at 2, so the Result row was
    // rolled back with its counts.
    EXPECT_FALSE(results.append(third, &kept).has_value());
    EXPECT_EQ(results.count(), 2);
    EXPECT_EQ(results.highestId(), 2);
}

// A copy of the .db file alone (a backup tool, a USB stick) holds every stored result and kit
// change at once: nothing is left only in the WAL journal beside it.
TEST_F(KitCatalogueTest, CopyOfTheFileAloneHoldsEveryStoredChange)
{
    SKIP_ON_SERVER("the SQLite WAL journal beside the file");
    ResultStore results;
    ASSERT_TRUE(results.open(databasePath(t.path(), kResultDatabaseFile)));
    ResultRecord r;
    r.nazevKitu = QStringLiteral("MAG3 ");
    ASSERT_TRUE(results.append(r));
    ASSERT_TRUE(kits.insert(kit(1, QStringLiteral("MAG3"))));
    ASSERT_TRUE(kits.insert(kit(2, QStringLiteral("DTPA"))));
    ASSERT_TRUE(kits.remove(2));

    // Copies only the .db file, without its -wal or -shm companions. An earlier copy is removed
    // first because QFile::copy does not overwrite an existing file.
    const auto copyAlone = [&](const QString &file) {
        const QString copy = t.file("copy-" + file);
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(t.file(file), copy));
        return copy;
    };
    {
        // Opening the lone copy sees the stored result, so the commit reached the main file rather
        // than staying only in the journal.
        RawDb copy(copyAlone("Results.db"));
        EXPECT_EQ(copy.row("SELECT count(*) FROM Result").value(0).toInt(), 1);
    }
    {
        RawDb copy(copyAlone("kit.db"));
        // The insert and later removal of kit 2 both reached the file: one kit, MAG3, remains.
        EXPECT_EQ(copy.row("SELECT count(*) FROM Kit").value(0).toInt(), 1);
        EXPECT_EQ(copy.row("SELECT Nazev_Kitu FROM Kit").value(0).toString(), "MAG3");
    }
}

// The results list by date is found through the index on the date, and narrowed to kits
// through the index on the kit name, never by reading every row (ten years of results); an old
// file gets the indexes at its upgrade, its columns and their order unchanged.
TEST(Databases, ResultsByDateAndKitUseTheirIndexes)
{
    SKIP_ON_SERVER("SQLite's query plans");
    TempFolder t;
    ScriptedDialogs dialogs;
    Station s = stationIn(t);
    prepareDatabases(s, dialogs);
    {
        RawDb old(t.file("Results.db"));
        // Dropping both indexes gives the upgrade an older file to repair.
        old.exec("DROP INDEX IF EXISTS Result_Datum_Mereni");
        old.exec("DROP INDEX IF EXISTS Result_Nazev_Kitu");
    }
    upgradeDatabases(t.path());
    RawDb raw(t.file("Results.db"));
    // Runs EXPLAIN QUERY PLAN on the statement with its values bound by position. Column 3 of each
    // plan row is SQLite's text for that step, joined with " | ".
    auto plan = [&](const SqlStatement &st) {
        QStringList steps;
        QSqlQuery q(QSqlDatabase::database(raw.name));
        EXPECT_TRUE(q.prepare("EXPLAIN QUERY PLAN " + st.sql));
        for (int i = 0; i < st.values.size(); ++i)
            q.bindValue(i, st.values[i]);
        EXPECT_TRUE(q.exec());
        while (q.next())
            steps << q.value(3).toString();
        return steps.join(" | ");
    };
    // Exactly these two indexes on Result, sorted by name.
    EXPECT_EQ(raw.row("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                      "type = 'index' AND tbl_name = 'Result' ORDER BY name)").value(0).toString(),
              "Result_Datum_Mereni Result_Nazev_Kitu");
    // The upgrade left the column names and order exactly as resultColumns().
    EXPECT_EQ(raw.row("SELECT group_concat(name) FROM pragma_table_info('Result')").value(0).toString(),
              resultColumns().join(','));
    const QDateTime from(QDate(2026, 12, 1), QTime(0, 0)), to(QDate(2026, 12, 13), QTime(23, 59, 59));
    for (const ResultFilter &f : {allResultsFilter(), rangeFilter(from, to)}) {
        const QString p = plan(resultListSql(f, "rowid"));
        // A covering index scan without a TEMP B-TREE step means the rows come out in date order
        // straight from the index, with no separate sort.
        EXPECT_TRUE(p.contains("COVERING INDEX Result_Datum_Mereni")) << p.toStdString();
        EXPECT_FALSE(p.contains("TEMP B-TREE")) << p.toStdString();
    }
    // For the kit filter, the plan must look up the name index by equality on the name and a range
    // on the date in one step.
    const QString kits = plan(resultListSql(rangeFilter(from, to, {"MAA"}), "rowid", {"MAA Rotop", "MAA 2"}));
    EXPECT_TRUE(kits.contains("COVERING INDEX Result_Nazev_Kitu (Nazev_Kitu=? AND Datum_Mereni>? AND Datum_Mereni<?)"))
        << kits.toStdString();
}

// Another program holding Results.db (a backup tool with the file locked): the station says the
// file is in use, not that it is damaged, and stores again once the file is free, with no stale
// error left from the refused attempt.
TEST(Databases, FileHeldByAnotherProgramIsInUseNotDamaged)
{
    SKIP_ON_SERVER("another program locking the SQLite file");
    TempFolder t;
    ScriptedDialogs dialogs;
    Station s = stationIn(t);
    prepareDatabases(s, dialogs);
    ResultStore results;
    ASSERT_TRUE(results.open(databasePath(t.path(), kResultDatabaseFile)));
    {
        // Another program writing: the store is refused for now, saying why.
        RawDb other(t.file("Results.db"));
        // BEGIN IMMEDIATE plus a no-op update makes this connection hold the write lock, so the
        // store's append below is refused while it lasts.
        other.exec("BEGIN IMMEDIATE");
        other.exec("UPDATE Result SET ID = ID");
        ResultRecord r;
        EXPECT_FALSE(results.append(r).has_value());
        // The Czech text says the file is used by another program.
        EXPECT_TRUE(results.errorText().contains(QString::fromUtf8("používán jiným programem")))
            << results.errorText().toStdString();
        other.exec("COMMIT");
    }
    results.close();
    {
        // Another program holding the file alone: opening says it is in use, not damaged.
        RawDb other(t.file("Results.db"));
        // In exclusive locking mode SQLite keeps the lock even after COMMIT, until this connection
        // closes at the end of the block. While the lock holds, a fresh store cannot open the
        // file.
        other.exec("PRAGMA locking_mode=EXCLUSIVE");
        other.exec("BEGIN EXCLUSIVE");
        other.exec("UPDATE Result SET ID = ID");
        ResultStore second;
        EXPECT_FALSE(second.open(t.file("Results.db")));
        EXPECT_TRUE(second.errorText().contains(QString::fromUtf8("používán jiným programem")))
            << second.errorText().toStdString();
        // The error must not also call the file damaged.
        EXPECT_FALSE(second.errorText().contains(QString::fromUtf8("poškozený")));
        other.exec("COMMIT");
    }
    // Free again: stored at once, no stale error.
    ASSERT_TRUE(results.open(databasePath(t.path(), kResultDatabaseFile)));
    ResultRecord r;
    // The first stored number is 1 and the count is 1. The append refused earlier stored nothing
    // and left no error behind.
    EXPECT_EQ(results.append(r), 1) << results.errorText().toStdString();
    EXPECT_EQ(results.count(), 1);
}
