// The audit trail on real SQLite files: a row for every kind of change made through the
// station's own code, the chain that finds a row changed or removed behind the station's back,
// the reason that deleting and changing need, the lines on a result's certificate, and a
// station killed between its trail row and its change.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>

#include "core/resultwindows.h"
#include "core/station.h"
#include "instrument/settingsfile.h"
#include "store/audittrail.h"
#include "results/certificate.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "store/recordsets.h"
#include "results/resultsbrowser.h"
#include "store/resultstore.h"
#include "support/scripteddialogs.h"
#include "support/scriptedoperators.h"
#include "support/pgserver.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

// Converts a UTF-8 literal to QString so that Czech texts with diacritics (names, reasons, dialog
// texts) compare equal to what the station stores and shows.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Parses text as a JSON object; text that does not parse, or is not an object, gives an empty
// object, so a later value() lookup yields an empty string and the assertion fails instead of
// crashing.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A kit with method 1 and impurity 5 whose purity is chosen by the caller; tests vary only the
// purity (95 by default, 97, 99), so a change shows up in old and new values as "Cistota":95
// against "Cistota":97.
KitRecord kit(int id, const QString &name, float purity = 95)
{
    KitRecord k;
    k.id = id;
    k.nazevKitu = name;
    k.metoda = 1;
    k.cistota = purity;
    k.necistota = 5;
    return k;
}

// A result measured by Novák, who is not the fixture's logged-in operator Dvořák; the first test
// relies on this difference to see whose name the trail records for a stored result.
ResultRecord result(const QString &kitName, const QDateTime &when)
{
    ResultRecord r;
    r.datumMereni = when;
    r.uzivatelM = u("Novák");
    r.nazevKitu = kitName;
    r.metoda = 1;
    r.nuklid = QStringLiteral("Tc-99m");
    r.spod1 = 10;
    r.horn1 = 90;
    r.cistota = 90;
    r.necistota = 5;
    r.pozadi = 1.5f;
    return r;
}

// A station's records with the trail, as the program binds them.
struct TrailFixture : ::testing::Test {
    TempFolder folder;
    Station station;
    ScriptedDialogs dialogs;
    // Built from the address of station.ops; it is declared after station, so members are
    // initialised in an order that constructs station before this pointer is taken.
    AuditTrail trail{&station.ops};
    RecordSets sets;

    // The databases are prepared first, then the trail is opened and attached to the station, and
    // only then are the record sets bound, so every record set is bound with the trail already set
    // on the station.
    void SetUp() override
    {
        station.programFolder = folder.path();
        station.ops.operatorName = u("Dvořák");
        station.dialogs = &dialogs;
        fillMethodTable(station.methodNames);
        prepareDatabases(station, dialogs);
        ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile)));
        station.trail = &trail;
        ASSERT_TRUE(bindRecordSets(station, dialogs, sets));
    }

    // Reads the whole trail in file order; a failed read records a non-fatal failure and returns
    // whatever was collected, so the size checks that follow fail too.
    QVector<TrailRow> rows()
    {
        QVector<TrailRow> all;
        EXPECT_TRUE(trail.readAll(&all));
        return all;
    }
    // Runs raw SQL on the trail file through a connection of its own, as another program would.
    void raw(const QStringList &statements)
    {
        {
            // Uses its own named connection "raw", apart from any connection the station opens.
            // The inner scope destroys db and q before removeDatabase, which Qt requires for the
            // connection to be dropped without a warning.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "raw");
            db.setDatabaseName(folder.file(kAuditDatabaseFile));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString &s : statements)
                ASSERT_TRUE(q.exec(s)) << s.toStdString();
        }
        QSqlDatabase::removeDatabase("raw");
    }
};

TEST_F(TrailFixture, EveryKindOfChangeLeavesARowWithWhoWhatOldNewAndWhyThenItsConfirmation)
{
    ASSERT_TRUE(sets.kits.insert(kit(1, "MAG3")));
    ASSERT_TRUE(sets.kits.insert(kit(2, "DTPA")));
    ASSERT_TRUE(sets.kits.update(1, kit(1, "MAG3", 97), u("Nové limity dle SPC")));
    ASSERT_TRUE(sets.kits.exchange(1, 2));
    ASSERT_TRUE(sets.kits.remove(1, u("Kit se již nepoužívá")));
    ResultRecord r = result("DTPA", QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0)));
    ASSERT_TRUE(sets.results.append(r).has_value());
    ASSERT_TRUE(sets.results.remove(r.id, u("Testovací měření")));
    station.settings.highVoltage = 812;
    ASSERT_TRUE(saveInstrumentSettings(station));

    struct Expected {
        const char *event;
        QString record;
        const char *oldHas;  // a text the old values hold ("" for none)
        const char *newHas;
        QString reason;
    };
    // One entry per change made above, in the same order: the event, the record id, a text the old
    // values must contain, a text the new values must contain, and the reason. Only update and
    // remove give a reason. After the exchange kit 1 holds DTPA, so the later deletion of kit 1
    // lists DTPA among its old values.
    const Expected expected[] = {
        {"kit_created", "1", "", "\"Nazev_Kitu\":\"MAG3\"", ""},
        {"kit_created", "2", "", "DTPA", ""},
        {"kit_changed", "1", "\"Cistota\":95", "\"Cistota\":97", u("Nové limity dle SPC")},
        {"kit_exchanged", "1,2", "\"1\":\"MAG3\"", "\"1\":\"DTPA\"", ""},
        {"kit_deleted", "1", "DTPA", "", u("Kit se již nepoužívá")},
        {"result_stored", QString::number(r.id), "", "\"Datum_Mereni\":\"2026-12-13 09:30:00\"", ""},
        {"result_deleted", QString::number(r.id), "\"Nazev_Kitu\":\"DTPA\"", "",
         u("Testovací měření")},
        {"settings_saved", "MCA.CFG", "", "812", ""},
    };
    const QVector<TrailRow> all = rows();
    // Each change: its pending row, then the row confirming it.
    ASSERT_EQ(all.size(), 2 * int(std::size(expected)));
    for (int i = 0; i < int(std::size(expected)); ++i) {
        const Expected &e = expected[i];
        const TrailRow &change = all[2 * i];
        const TrailRow &confirmation = all[2 * i + 1];
        SCOPED_TRACE(e.event);
        EXPECT_EQ(change.event, QLatin1String(e.event));
        EXPECT_EQ(change.state, "pending");
        EXPECT_EQ(change.recordId, e.record);
        EXPECT_EQ(change.reason, e.reason);
        // An empty expected text requires the values to be empty, not merely to lack some text: a
        // created kit or stored result has no old values, and a deletion has no new values.
        EXPECT_TRUE(QString(e.oldHas).isEmpty() ? change.oldValues.isEmpty()
                                                : change.oldValues.contains(u(e.oldHas)))
            << change.oldValues.toStdString();
        EXPECT_TRUE(QString(e.newHas).isEmpty() ? change.newValues.isEmpty()
                                                : change.newValues.contains(u(e.newHas)))
            << change.newValues.toStdString();
        // The result names who measured it; everything else the operator logged in.
        EXPECT_EQ(change.operatorName, QString(e.event) == "result_stored" ? u("Novák") : u("Dvořák"));
        // The time must parse as an ISO date-time; an unparsable time is printed alongside the
        // failure.
        EXPECT_TRUE(QDateTime::fromString(change.time, Qt::ISODate).isValid()) << change.time.toStdString();
        EXPECT_EQ(confirmation.state, "confirmed");
        // A confirmation is tied to its change through refersTo, which holds the id of the pending
        // row.
        EXPECT_EQ(confirmation.refersTo, change.id);
    }
    // The first settings file did not exist yet; the second save keeps the one before.
    station.settings.highVoltage = 790;
    // This second save appends its pending row at index 16, directly after the sixteen rows
    // checked above. Its old values are a JSON object keyed by file name, and MCA.CFG there still
    // holds the earlier voltage 812.
    ASSERT_TRUE(saveInstrumentSettings(station));
    EXPECT_TRUE(json(rows()[int(std::size(expected)) * 2].oldValues)
                    .value("MCA.CFG").toString().contains("812"));

    const TrailCheck check = trail.verify();
    EXPECT_TRUE(check.intact) << check.why.toStdString();
    // Sixteen rows from the eight changes plus the pending and confirming rows of the second
    // settings save give eighteen.
    EXPECT_EQ(check.rows, 2 * int(std::size(expected)) + 2);
    EXPECT_TRUE(trailCheckText(check).startsWith(u("Auditní záznam je neporušený")));
}

TEST_F(TrailFixture, AFailedChangeIsMarkedNotDoneAndNothingElseIsWritten)
{
    // Kit 7 does not exist: the change is traced, fails, and says so in the trail.
    EXPECT_FALSE(sets.kits.update(7, kit(7, "nic"), u("Oprava překlepu")));
    const QVector<TrailRow> all = rows();
    // A failed change still leaves two rows: its pending row and then a row in the state not_done.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].state, "not_done");
    const auto history = trail.history("kit_", "7");
    // history pairs each change with its outcome instead of listing both rows, so kit 7's two rows
    // appear as a single entry whose outcome is NotDone.
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].second, TrailOutcome::NotDone);
}

TEST_F(TrailFixture, NoChangeWithoutItsTrailRow)
{
    ASSERT_TRUE(sets.kits.insert(kit(1, "MAG3")));
    ResultRecord r = result("MAG3", QDateTime::currentDateTime());
    ASSERT_TRUE(sets.results.append(r).has_value());
    // With the trail closed, no trail row can be written, and every change below, of each kind,
    // must be refused.
    trail.close();  // the trail file cannot be written

    EXPECT_FALSE(sets.kits.update(1, kit(1, "změna"), u("Oprava překlepu")));
    EXPECT_TRUE(sets.kits.errorText().contains(u("auditního záznamu"))) << sets.kits.errorText().toStdString();
    EXPECT_FALSE(sets.kits.remove(1, u("Duplicitní záznam")));
    EXPECT_FALSE(sets.kits.insert(kit(2, "nový")));
    EXPECT_FALSE(sets.results.remove(r.id, u("Testovací měření")));
    ResultRecord another = result("MAG3", QDateTime::currentDateTime());
    EXPECT_FALSE(sets.results.append(another).has_value());
    EXPECT_TRUE(sets.results.errorText().contains(u("auditního záznamu")));

    // Re-reading the files shows that no refused change reached the records: there is still one
    // kit, still named MAG3, and the result stored before the trail was closed is still present.
    ASSERT_TRUE(sets.kits.refresh());
    ASSERT_EQ(sets.kits.count(), 1);
    EXPECT_EQ(sets.kits.rows()[0].nazevKitu, "MAG3");
    EXPECT_EQ(sets.results.count(), 1);
    EXPECT_TRUE(sets.results.read(r.id).has_value());
}

TEST_F(TrailFixture, TheChainFindsTheFirstRowChangedOrRemovedBehindTheStationsBack)
{
    SKIP_ON_SERVER("breaks the chain through the SQLite file (the server's guards: ServerRecords.TheTrailTakesNewRowsOnly)");
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(sets.kits.insert(kit(i, QStringLiteral("Kit %1").arg(i))));
    // Four inserts give rows 1 to 8, each pending row followed by its confirmation; kit 3's
    // pending row is row 5, which is the row whose new values the first case below edits.
    ASSERT_EQ(rows().size(), 8);
    // No row can be changed or removed through SQL as it is (the triggers refuse it).
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "raw");
        db.setDatabaseName(folder.file(kAuditDatabaseFile));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_FALSE(q.exec("UPDATE Trail SET reason = 'x' WHERE id = 3"));
        EXPECT_FALSE(q.exec("DELETE FROM Trail WHERE id = 3"));
    }
    QSqlDatabase::removeDatabase("raw");
    // The refused UPDATE and DELETE left the chain whole.
    EXPECT_TRUE(trail.verify().intact);

    struct Case {
        const char *what;
        QStringList sql;
        qint64 firstBroken;
        const char *why;
    };
    // The 0 in firstBroken marks the case in which row 2's hash is recomputed after the edit. Row
    // 2 then passes its own check, and the break is expected at row 3 with the "does not follow"
    // text, as the two checks after verification apply. In the last case row 6 is removed and the
    // ids are closed up, so no id is missing but row 6 no longer links to row 5.
    const Case cases[] = {
        {"a value edited", {"DROP TRIGGER Trail_no_update",
                            "UPDATE Trail SET new_values = replace(new_values, 'Kit 3', 'Kit X') WHERE id = 5"},
         5, "obsah řádku byl změněn"},
        {"a row removed", {"DROP TRIGGER Trail_no_delete", "DELETE FROM Trail WHERE id = 4"},
         4, "chybí řádek 4"},
        {"a row edited and its own hash made again", {"DROP TRIGGER Trail_no_update",
                                                      "UPDATE Trail SET operator = 'Nikdo' WHERE id = 2"},
         0, ""},  // the hash is recomputed below: the next row then breaks
        {"the last rows removed and the numbering closed", {"DROP TRIGGER Trail_no_delete",
                                                            "DROP TRIGGER Trail_no_update",
                                                            "DELETE FROM Trail WHERE id = 6",
                                                            "UPDATE Trail SET id = 6 WHERE id = 7",
                                                            "UPDATE Trail SET id = 7 WHERE id = 8"},
         6, "nenavazuje na předchozí řádek"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder copy;
        // The trail is closed around the copy and reopened on the original, so each case tampers
        // with a fresh copy of the untouched file and the cases do not affect one another.
        trail.close();
        ASSERT_TRUE(QFile::copy(folder.file(kAuditDatabaseFile), copy.file(kAuditDatabaseFile)));
        // The station's key goes with its trail.
        ASSERT_TRUE(QFile::copy(folder.file(kTrailKeyFile), copy.file(kTrailKeyFile)));
        ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile)));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "raw");
            db.setDatabaseName(copy.file(kAuditDatabaseFile));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString &s : c.sql)
                ASSERT_TRUE(q.exec(s)) << s.toStdString();
            if (c.firstBroken == 0) {
                // Whoever edited row 2 also gave it the hash its new content has (with the key).
                AuditTrail reader;
                ASSERT_TRUE(reader.open(copy.file(kAuditDatabaseFile), false));
                QVector<TrailRow> edited;
                ASSERT_TRUE(reader.readAll(&edited));
                reader.close();
                // edited[1] is row 2 as it now reads. Its hash is computed with the key read from
                // the copy's folder, just as the verifier will compute it, so only the link from
                // row 3 can reveal the edit.
                ASSERT_TRUE(q.exec("UPDATE Trail SET hash = '" + trailRowHash(edited[1], readTrailKey(copy.path())) + "' WHERE id = 2"));
            }
        }
        QSqlDatabase::removeDatabase("raw");
        // The copy is verified on its own from its path; the key copied next to it is what makes
        // the hash comparison possible there.
        const TrailCheck check = verifyTrailFile(copy.file(kAuditDatabaseFile));
        ASSERT_TRUE(check.readable) << check.why.toStdString();
        EXPECT_FALSE(check.intact);
        EXPECT_EQ(check.firstBroken, c.firstBroken == 0 ? 3 : c.firstBroken);
        EXPECT_EQ(check.why, c.firstBroken == 0 ? u("nenavazuje na předchozí řádek") : u(c.why));
        EXPECT_TRUE(trailCheckText(check).contains(
            QStringLiteral("první porušený řádek je %1").arg(check.firstBroken)));
    }
}

TEST_F(TrailFixture, TheCertificateListsTheTrailOfItsOwnResultOnly)
{
    const QDateTime first(QDate(2026, 12, 10), QTime(8, 0, 0));
    ResultRecord a = result("MAG3", first);
    ASSERT_TRUE(sets.results.append(a).has_value());
    ASSERT_TRUE(sets.results.remove(a.id, u("Chybně zvolený kit")));
    // The freed number goes to the next result: the lines of the deleted one are not its own.
    ResultRecord b = result("DTPA", QDateTime(QDate(2026, 12, 11), QTime(9, 15, 0)));
    ASSERT_TRUE(sets.results.append(b).has_value());
    // Result b is given the id the deleted result a had, so both results' trail rows carry the
    // same record id.
    ASSERT_EQ(b.id, a.id);

    const QStringList lines = resultTrailLines(databasePath(folder.path(), kAuditDatabaseFile), b);
    // Only b's stored line is expected, even though a's stored and deleted rows share b's record
    // id; the deletion reason must not appear anywhere in the lines.
    ASSERT_EQ(lines.size(), 1) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[0].contains(u("Výsledek uložen")));
    EXPECT_TRUE(lines[0].contains(u("Novák")));
    EXPECT_TRUE(lines[0].contains(u("(potvrzeno)")));
    EXPECT_FALSE(lines.join(" ").contains(u("Chybně zvolený kit")));

    ResultCellFormat format;
    CertificateSource source;
    source.verdict = sets.results.verdictFor(b);
    source.station = "Stanice";
    source.printed = QDateTime::currentDateTime();
    source.trailLines = lines;
    const QString html = certificateHtml(b, station.methodNames, format, source);
    EXPECT_TRUE(html.contains(u("Auditní záznam")));
    EXPECT_TRUE(html.contains(u("Výsledek uložen")));
    // Without trail lines (a result from before the trail) the page has no such part.
    source.trailLines.clear();
    // With no trail lines the certificate leaves out the audit part entirely, so the section
    // heading is absent from the HTML.
    EXPECT_FALSE(certificateHtml(b, station.methodNames, format, source).contains(u("Auditní záznam")));
}

// --- A station killed between its trail row and its change --------------------------------------

// The child: a station's records in the folder named by TESSALY_TRAIL_KILL_DIR making the change
// named by TESSALY_TRAIL_KILL_CHANGE; it says "pending" once its trail row is written and then
// stops, to be killed there. Skipped when run as an ordinary test.
TEST(TrailKillChild, ChangeAndStopAfterTheTrailRow)
{
    const QString dir = qEnvironmentVariable("TESSALY_TRAIL_KILL_DIR");
    // Without the directory the test was run as an ordinary test rather than by the kill test, and
    // it skips.
    if (dir.isEmpty())
        GTEST_SKIP() << "started only by the kill test";
    const QString change = qEnvironmentVariable("TESSALY_TRAIL_KILL_CHANGE");
    Station station;
    station.programFolder = dir;
    station.ops.operatorName = u("Dvořák");
    ScriptedDialogs dialogs;
    fillMethodTable(station.methodNames);
    prepareDatabases(station, dialogs);
    AuditTrail trail(&station.ops);
    ASSERT_TRUE(trail.open(QDir(dir).filePath(kAuditDatabaseFile)));
    station.trail = &trail;
    RecordSets sets;
    ASSERT_TRUE(bindRecordSets(station, dialogs, sets));
    // The hook runs once the pending row has been written, before the change itself. It prints the
    // row id and flushes so the parent sees "pending" through the pipe, then sleeps forever so
    // that the change never runs.
    trail.setAfterBegin([](qint64 row) {
        std::printf("pending %lld\n", static_cast<long long>(row));
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    });
    if (change == "kit-change")
        sets.kits.update(1, kit(1, "MAG3", 99), u("Oprava překlepu"));
    else if (change == "kit-delete")
        sets.kits.remove(1, u("Kit se již nepoužívá"));
    else if (change == "result-store") {
        ResultRecord r = result("MAG3", QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0)));
        sets.results.append(r);
    } else if (change == "result-delete")
        sets.results.remove(1, u("Testovací měření"));
    // Reached only if the hook never fired, meaning the chosen change did not stop after writing
    // its trail row.
    FAIL() << "the change went on without stopping: " << change.toStdString();
}

TEST_F(TrailFixture, AKillBetweenTheTrailRowAndTheChangeLeavesAnUnconfirmedRowAndNoChange)
{
    ASSERT_TRUE(sets.kits.insert(kit(1, "MAG3")));
    ResultRecord r = result("MAG3", QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
    ASSERT_TRUE(sets.results.append(r).has_value());
    // The result must have id 1 because the result-delete case deletes id 1, and the result-store
    // case expects the new result to get id 2.
    ASSERT_EQ(r.id, 1);
    // Every file is closed so that the child process is the only one writing the kit, result and
    // trail databases.
    sets.kits.close();
    sets.results.close();
    trail.close();

    struct Case {
        const char *change;
        const char *event;
        QString record;
    };
    const Case cases[] = {
        {"kit-change", "kit_changed", "1"},
        {"kit-delete", "kit_deleted", "1"},
        {"result-store", "result_stored", "2"},
        {"result-delete", "result_deleted", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TESSALY_TRAIL_KILL_DIR", folder.path());
        env.insert("TESSALY_TRAIL_KILL_CHANGE", c.change);
        child.setProcessEnvironment(env);
        // Restarts this same test program filtered to the child test, which takes the folder and
        // the change to make from the environment set above.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=TrailKillChild.ChangeAndStopAfterTheTrailRow"});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        // Reads output in 200 ms steps until "pending" appears, 30 seconds pass, or the child
        // exits.
        while (!out.contains("pending") && waited.elapsed() < 30000
               && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("pending")) << out.toStdString()
                                             << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        // Nothing changed silently: the kit and the results are as they were.
        KitCatalogue kits;
        ASSERT_TRUE(kits.open(station.kitDatabasePath));
        ASSERT_TRUE(kits.refresh());
        ASSERT_EQ(kits.count(), 1);
        // Purity is still 95, not the 99 the kit-change case would have written.
        EXPECT_EQ(kits.rows()[0].cistota, 95.0f);
        ResultStore results;
        ASSERT_TRUE(results.open(station.resultsDatabasePath));
        EXPECT_EQ(results.count(), 1);
        EXPECT_TRUE(results.read(1).has_value());
        // The trail holds the change's row, not confirmed, and its chain is whole.
        AuditTrail after;
        ASSERT_TRUE(after.open(folder.file(kAuditDatabaseFile)));
        QVector<TrailRow> all;
        ASSERT_TRUE(after.readAll(&all));
        ASSERT_FALSE(all.isEmpty());
        EXPECT_EQ(all.last().event, QLatin1String(c.event));
        EXPECT_EQ(all.last().state, "pending");
        // The history prefix is the event's first word plus an underscore, e.g. kit_changed gives
        // "kit_". The cases run one after another in the same folder, so last() is the row left by
        // this case's child.
        const auto history = after.history(QString(c.event).section('_', 0, 0) + '_', c.record);
        ASSERT_FALSE(history.isEmpty());
        EXPECT_EQ(history.last().second, TrailOutcome::NotConfirmed);
        EXPECT_EQ(trailOutcomeText(history.last().second), u("nepotvrzeno"));
        EXPECT_TRUE(after.verify().intact);
    }
}

// --- The reason, as the results browser asks it ---------------------------------------------------

struct NoWindows : ResultWindows {
    // Claims a result window was shown and opens none, so the browser can run without any windows.
    int showResultWindow(const ResultView &) override { return 1; }
    void showStoredResult(const ResultRecord &, const ReleasedVerdict &) override {}
};
struct NoSelection : PrintSelectionDialog {
    // Ignores the print selection and never calls its callback.
    void run(const QStringList &, const QDate &,
             const std::function<void(const PrintSelectionCommand &)> &) override {}
};

TEST_F(TrailFixture, DeletingAResultWithoutAReasonIsRefusedAndTheCheckReportsTheTrail)
{
    SKIP_ON_SERVER("the chain is broken through the SQLite file behind the station's back");
    test::AnsweringOperatorWindows operators;
    station.operatorWindows = &operators;
    NoWindows windows;
    NoSelection selection;
    ResultsBrowser browser(station, sets, dialogs, windows, selection);
    ResultRecord r = result("MAG3", QDateTime::currentDateTime());
    ASSERT_TRUE(sets.results.append(r).has_value());
    ASSERT_TRUE(browser.queryResults(allResultsFilter()));
    browser.setCurrentRow(0);
    dialogs.expect("question", "Chcete zrušit záznam");
    dialogs.expect("message", "Bez udání důvodu nelze záznam změnit ani vymazat.");
    dialogs.expect("message", "Kontrola auditního záznamu");  // the check's outcome, both times

    // Going back from the reason window, or an empty or blank reason: nothing is deleted.
    for (const QString &reason : {QString(), QStringLiteral("   ")}) {
        operators.reasons = {reason};
        dialogs.questionAnswers = {1};
        EXPECT_FALSE(browser.removeCurrent());
        EXPECT_EQ(dialogs.shown.back().text, reasonMissingText());
        EXPECT_TRUE(reasonMissingText().contains(u("Bez udání důvodu")));
        EXPECT_EQ(sets.results.count(), 1);
    }
    operators.reasons = {u("Chybně připravený vzorek")};
    dialogs.questionAnswers = {1};
    EXPECT_TRUE(browser.removeCurrent());
    EXPECT_EQ(sets.results.count(), 0);
    // After the refusals the result's history holds two entries, its storing and its deletion, and
    // the second carries the reason given.
    const auto history = trail.history("result_", QString::number(r.id));
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[1].first.reason, u("Chybně připravený vzorek"));
    EXPECT_EQ(history[1].second, TrailOutcome::Confirmed);

    EXPECT_TRUE(browser.checkTrail().intact);
    EXPECT_TRUE(dialogs.shown.back().text.startsWith(u("Auditní záznam je neporušený")));
    trail.close();
    // The trail is closed before the file is tampered with through a separate connection; the
    // browser's next check must then report row 2 as the first broken row and show that in its
    // dialog.
    raw({"DROP TRIGGER Trail_no_delete", "DELETE FROM Trail WHERE id = 2"});
    const TrailCheck broken = browser.checkTrail();
    EXPECT_EQ(broken.firstBroken, 2);
    EXPECT_EQ(dialogs.shown.back().title, u("Kontrola auditního záznamu"));
    EXPECT_TRUE(dialogs.shown.back().text.contains(u("první porušený řádek je 2")));
}

}  // namespace
