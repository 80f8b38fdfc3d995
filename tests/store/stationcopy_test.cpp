// A station that kept its records in its own SQLite files moved onto the shared database server:
// kits merged by name, results with their counts under the server's numbers, the trail chained
// on after the server's with the old -> new numbers in it, one transaction, never twice, and the
// station's files left exactly as they were. Runs on the tests' server only (label postgres).
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <tuple>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "store/resultstore.h"
#include "store/serverconfig.h"
#include "store/stationcopy.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::TempFolder;

namespace {

// Decodes the UTF-8 literals of this file, many of them with Czech letters, into QString.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// GTEST_SKIP returns from the test body unless TESSALY_TEST_ENGINE selects postgres. The
// do/while(0) makes the macro a single statement.
#define NEEDS_SERVER()                                                                             \
    do {                                                                                           \
        if (!::tessaly::test::testsOnServer())                                                     \
            GTEST_SKIP() << "needs the tests' database server (label postgres)";                   \
    } while (0)

// Every value follows from the arguments, so a copy can be checked field by field. For example,
// day 3 gives 3 Nov 2025 08:18:30, and horn1 is 9876.5 − spod1. With later false, par1, par2,
// spod3 and horn3 keep their defaults, as for a result stored before those columns existed.
ResultRecord result(int day, const QString &op, const QString &kit, float spod1, bool later)
{
    ResultRecord r;
    r.datumMereni = QDateTime(QDate(2025, 11, day), QTime(8, 15 + day, 30));
    r.uzivatelM = op;
    r.nazevKitu = kit;
    r.metoda = 3;
    r.nuklid = QStringLiteral("Tc-99m");
    r.spod1 = spod1;
    r.horn1 = 9876.5f - spod1;
    r.spod2 = 12.25f;
    r.horn2 = 0.5f;
    r.cistota = 95.5f;
    r.necistota = 4.5f;
    r.pozadi = 3.75f;
    if (later) {
        r.par1 = 1.25f;
        r.par2 = 2.5f;
        r.spod3 = 33.125f;
        r.horn3 = 44.0625f;
    }
    return r;
}

// The window, background and part counts all shift with the seed, so stored counts can be matched
// to their result. For example, seed 2 gives windowLow 102, part windowCounts 120002 and part
// spectrum[140] 5002.
StoredRawData rawData(int seed)
{
    StoredRawData d;
    d.raw.nuclide = QStringLiteral("Tc-99m");
    d.raw.windowLow = 100 + seed;
    d.raw.windowHigh = 180 + seed;
    d.raw.energyLow = 126.5f;
    d.raw.energyHigh = 154.5f;
    CountReading bg;
    bg.windowCounts = 40 + seed;
    bg.liveTime = 59.5;
    bg.realTime = 60;
    bg.spectrum[140] = 17 + seed;
    d.raw.background = {bg};
    CountReading part = bg;
    part.windowCounts = 120000 + seed;
    part.spectrum[140] = 5000 + seed;
    d.raw.parts[0] = part;
    d.expandedU = 0.75;
    return d;
}

// A program folder as a station left it before the server: kit.db, Results.db (some results
// with their counts, one deleted) and audit.db, every connection closed.
class OldStation {
public:
    // Writes through the station's own KitCatalogue and ResultStore with the trail attached, so
    // every kit and result also leaves trail rows in audit.db. Kit i gets ID i + 1, metoda 3 + i,
    // nuklid i and cistota 90.5 + i.
    explicit OldStation(const QStringList &kitNames = {u("Technescan MAG3"), u("Pertechnetát Na"),
                                                     u("Ceretec Ř")})
    {
        tessaly::Station st;
        st.programFolder = dir.path();
        test::ScriptedDialogs quiet;
        prepareDatabases(st, quiet);
        AuditTrail trail;
        trail.open(file(kAuditDatabaseFile));
        KitCatalogue kits;
        kits.open(st.kitDatabasePath);
        kits.setTrail(&trail);
        for (int i = 0; i < kitNames.size(); ++i) {
            KitRecord k;
            k.id = i + 1;
            k.nazevKitu = kitNames[i];
            k.metoda = 3 + i;
            k.nuklid = std::uint8_t(i);
            k.cistota = 90.5f + float(i);
            k.necistota = 5.25f;
            k.par1 = 1.5f;
            k.par2 = 0;
            kits.insert(k);
            // A copy is kept so the tests can compare it with what reaches the server.
            this->kits.append(k);
        }
        ResultStore store;
        store.open(st.resultsDatabasePath);
        store.setTrail(&trail);
        const QString names[] = {u("Nováková"), u("Dvořák"), u("Odmítnutý"), u("Černá"), u("Nováková")};
        // Kits are cycled by i % kit count. Even i (station results 1, 3 and 5) are stored with
        // raw counts; odd i are stored without them.
        for (int i = 0; i < 5; ++i) {
            // Result 4 from before the later columns: they stay empty on the server too.
            ResultRecord r = result(i + 1, names[i], kitNames[i % kitNames.size()], 100.25f + float(i),
                                    i != 3);
            const StoredRawData raw = rawData(i);
            // results and withRaw record r.id after append, so the test depends on append filling
            // in the new ID.
            store.append(r, i % 2 == 0 ? &raw : nullptr);
            results.append(r);
            if (i % 2 == 0)
                withRaw.insert(r.id);
        }
        // Result 2 deleted on the station: its number is not copied, its trail rows are.
        store.remove(2, u("chybně označený vzorek"));
        // After this, results holds IDs 1, 3, 4 and 5 in that order, which the main test pairs
        // index by index with expectedIds.
        results.removeAt(1);
    }

    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return QDir(dir.path()).filePath(name); }

    // Every file of the folder with its SHA-256.
    QMap<QString, QByteArray> fingerprint() const
    {
        QMap<QString, QByteArray> out;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
            QFile f(file(name));
            f.open(QIODevice::ReadOnly);
            out.insert(name, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        }
        return out;
    }

    // QTemporaryDir removes the folder and its files when the OldStation is destroyed.
    QTemporaryDir dir;
    QVector<KitRecord> kits;
    QVector<ResultRecord> results;  // as stored, deleted ones left out
    // Holds the station IDs of results stored with raw counts, which are 1, 3 and 5.
    QSet<int> withRaw;
};

// What the server holds, in numbers that any change would alter.
QString serverState(const TempFolder &server)
{
    // Reads as kits/results/result_data rows/trail rows/highest trail ID/name:id list of kits. For
    // example, "0/1/1/2/2/" means no kits, one result with its counts, two trail rows up to ID 2,
    // and an empty kit list.
    return test::serverValue(
        server.serverDatabase(),
        QStringLiteral("SELECT (SELECT count(*) FROM kit) || '/' || (SELECT count(*) FROM result) "
                       "|| '/' || (SELECT count(*) FROM result_data) || '/' || (SELECT count(*) FROM "
                       "trail) || '/' || (SELECT coalesce(max(id), 0) FROM trail) || '/' || "
                       "(SELECT coalesce(string_agg(nazev_kitu || ':' || id, ',' ORDER BY id), '') "
                       "FROM kit)"));
}

// The server's own tables as a station's first start makes them, with `count` results (with
// their counts) stored there by another station, each with its trail rows.
void storeOnServer(const TempFolder &server, int count)
{
    // The station's program folder is the TempFolder that holds the server settings file, so
    // prepareDatabases creates the server's tables.
    tessaly::Station st;
    st.programFolder = server.path();
    test::ScriptedDialogs quiet;
    prepareDatabases(st, quiet);
    AuditTrail trail;
    // A failed ASSERT in this void helper only returns from the helper, but it still marks the
    // calling test as failed.
    ASSERT_TRUE(trail.open(serverLocation(server.path())));
    ResultStore store;
    ASSERT_TRUE(store.open(serverLocation(server.path())));
    store.setTrail(&trail);
    for (int i = 0; i < count; ++i) {
        // Days 20 and up keep these results apart from the station's. All use the first kit name
        // and carry counts from seed 9.
        ResultRecord r = result(20 + i, u("Jiná stanice"), u("Technescan MAG3"), 7, true);
        const StoredRawData raw = rawData(9);
        ASSERT_TRUE(store.append(r, &raw));
    }
}

// Returns the settings file of the TempFolder's database, which is passed to the copy as its
// target.
QString settingsOf(const TempFolder &server)
{
    return server.file(kServerSettingsFile);
}

QVector<TrailRow> serverTrail(const TempFolder &server)
{
    AuditTrail trail;
    QVector<TrailRow> rows;
    // These are EXPECT rather than ASSERT because ASSERT only works in functions returning void.
    // On failure, the vector comes back empty or partial.
    EXPECT_TRUE(trail.open(serverLocation(server.path()), false)) << trail.errorText().toStdString();
    EXPECT_TRUE(trail.readAll(&rows));
    return rows;
}

QString secret()
{
    // Reads only the first line, trimmed, the same way the helper connections read their password.
    // The tool test uses it to check that the password never appears in output.
    QFile f(qEnvironmentVariable("TESSALY_PG_PASSWORD_FILE"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readLine()).trimmed();
}

}  // namespace

TEST(StationCopy, KitsResultsCountsAndTrailReachTheServerUnderItsNumbersAndTheStationFilesStayAsTheyWere)
{
    NEEDS_SERVER();
    OldStation station;
    TempFolder server;
    // The connection location of the server database, used for every direct read of the server
    // after the copy.
    const QString location = serverLocation(server.path());
    // The server already has two results and a trail of its own: the copy numbers after them.
    storeOnServer(server, 2);
    // Counted before the copy so the copied rows can be found right after the server's own.
    const int serverTrailRowsBefore = int(serverTrail(server).size());
    QVector<TrailRow> stationRows;
    {
        AuditTrail t;
        ASSERT_TRUE(t.openCopy(station.file(kAuditDatabaseFile)));
        ASSERT_TRUE(t.readAll(&stationRows));
    }
    const auto before = station.fingerprint();
    // There is no journal beside Results.db beforehand, so one appearing afterwards would fail the
    // fingerprint comparison.
    ASSERT_FALSE(before.contains(u("Results.db-wal")));

    // The third argument is the operator name that the mapping trail row records.
    const StationCopyReport report = copyStationToServer(station.path(), settingsOf(server), u("správce"));
    ASSERT_TRUE(report.ok) << report.error.toStdString();

    EXPECT_EQ(station.fingerprint(), before) << "the station's files were changed";
    EXPECT_EQ(report.kitsAdded, 3);
    // Five results were stored and result 2 was deleted, so 4 are copied. Of those, results 1, 3
    // and 5 carry counts, which gives 3.
    EXPECT_EQ(report.resultsCopied, 4);
    EXPECT_EQ(report.rawDataCopied, 3);
    EXPECT_EQ(report.trailRowsCopied, stationRows.size());
    // Station IDs 1, 3, 4 and 5 (2 was deleted) take the server numbers after its two existing
    // results, 3 to 6.
    const QVector<std::pair<int, int>> expectedIds = {{1, 3}, {3, 4}, {4, 5}, {5, 6}};
    EXPECT_EQ(report.resultIds, expectedIds);

    // Every value of every result, and the counts kept with it.
    ResultStore store;
    ASSERT_TRUE(store.open(location));
    // The server's 2 results plus the 4 copied ones.
    EXPECT_EQ(store.count(), 6);
    // Server result 5 is station result 4, the one built without the later columns.
    EXPECT_FALSE(store.read(5)->spod3.has_value()) << "an empty later column came back filled";
    for (qsizetype i = 0; i < station.results.size(); ++i) {
        const ResultRecord &want = station.results[i];
        SCOPED_TRACE(want.id);
        // expectedIds runs in the same order as station.results, so index i gives result i's new
        // number.
        const std::optional<ResultRecord> got = store.read(expectedIds[i].second);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->datumMereni, want.datumMereni);
        EXPECT_EQ(got->uzivatelM, want.uzivatelM);
        EXPECT_EQ(got->nazevKitu, want.nazevKitu);
        EXPECT_EQ(got->metoda, want.metoda);
        EXPECT_EQ(got->nuklid, want.nuklid);
        // EXPECT_EQ on floats is exact, so each value must arrive bit for bit.
        const std::pair<float, float> values[] = {
            {got->spod1, want.spod1},     {got->horn1, want.horn1},
            {got->spod2, want.spod2},     {got->horn2, want.horn2},
            {got->cistota, want.cistota}, {got->necistota, want.necistota},
            {got->pozadi, want.pozadi}};
        for (const auto &[g, w] : values)
            EXPECT_EQ(g, w);
        EXPECT_EQ(got->par1, want.par1);
        EXPECT_EQ(got->par2, want.par2);
        EXPECT_EQ(got->spod3, want.spod3);
        EXPECT_EQ(got->horn3, want.horn3);
        const std::optional<StoredRawData> raw = store.readRaw(got->id);
        ASSERT_EQ(raw.has_value(), station.withRaw.contains(want.id));
        if (raw) {
            // Station result n was built from rawData(n − 1), so that call rebuilds exactly what
            // was stored with it.
            const StoredRawData kept = rawData(int(want.id) - 1);
            EXPECT_EQ(raw->raw.windowLow, kept.raw.windowLow);
            ASSERT_EQ(raw->raw.background.size(), 1u);
            EXPECT_EQ(raw->raw.background[0].spectrum[140], kept.raw.background[0].spectrum[140]);
            ASSERT_TRUE(raw->raw.parts[0]);
            EXPECT_EQ(raw->raw.parts[0]->windowCounts, kept.raw.parts[0]->windowCounts);
            EXPECT_EQ(raw->raw.parts[0]->spectrum[140], kept.raw.parts[0]->spectrum[140]);
            EXPECT_DOUBLE_EQ(raw->expandedU, 0.75);
        }
    }

    // The server had no kits, so the three station kits keep IDs 1 to 3 in order. Their values
    // follow OldStation's formulas: metoda 3 + i, nuklid i, cistota 90.5 + i.
    EXPECT_EQ(test::serverValue(server.serverDatabase(),
                                QStringLiteral("SELECT string_agg(id || '=' || nazev_kitu || '/' || "
                                               "metoda || '/' || nuklid || '/' || cistota || '/' || "
                                               "par_1, ';' ORDER BY id) FROM kit")),
              u("1=Technescan MAG3/3/0/90.5/1.5;2=Pertechnetát Na/4/1/91.5/1.5;3=Ceretec Ř/5/2/92.5/1.5"));

    // The trail: the server's rows, the station's after them, then the mapping; one chain.
    const QVector<TrailRow> rows = serverTrail(server);
    // The + 1 is the station_copied mapping row written after the station's rows.
    ASSERT_EQ(rows.size(), serverTrailRowsBefore + stationRows.size() + 1);
    EXPECT_TRUE(verifyTrailFile(location).intact) << trailCheckText(verifyTrailFile(location)).toStdString();
    // The mapping row is the last row, and the report names its ID.
    const TrailRow &mapping = rows.last();
    EXPECT_EQ(mapping.id, report.mappingTrailRow);
    EXPECT_EQ(mapping.event, u("station_copied"));
    EXPECT_EQ(mapping.operatorName, u("správce"));
    const QJsonObject json = QJsonDocument::fromJson(mapping.newValues.toUtf8()).object();
    EXPECT_EQ(json.value(u("vysledky")).toArray(),
              (QJsonArray{QJsonArray{1, 3}, QJsonArray{3, 4}, QJsonArray{4, 5}, QJsonArray{5, 6}}));
    // For each station file, the mapping stores the SHA-256 hex under its name, the same digest
    // that fingerprint() computes.
    EXPECT_EQ(json.value(u("soubory")).toObject().value(u("Results.db")).toString().toLatin1(),
              before.value(u("Results.db")));
    // Copied rows keep their order, time, event and new values, starting directly after the
    // server's own rows.
    for (qsizetype i = 0; i < stationRows.size(); ++i) {
        const TrailRow &copied = rows[serverTrailRowsBefore + i];
        EXPECT_EQ(copied.time, stationRows[i].time);
        EXPECT_EQ(copied.event, stationRows[i].event);
        EXPECT_EQ(copied.newValues, stationRows[i].newValues);
    }
    // A copied result's certificate finds its history under its new number; the deleted
    // result's rows keep their old number marked as such.
    const QStringList lines = resultTrailLines(location, *store.read(4));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().contains(u("Výsledek uložen"))) << lines.first().toStdString();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const TrailRow &r) {
        return r.event == u("result_deleted") && r.recordId == u("původní 2");
    }));
    EXPECT_EQ(trailEventTextOfCode(u("station_copied")), u("Data stanice zkopírována na server"));
}

TEST(StationCopy, AKitNameTheServerHasKeepsTheServersKitAndEveryDifferenceIsReported)
{
    NEEDS_SERVER();
    OldStation station({u("Technescan MAG3"), u("Pertechnetát Na")});
    TempFolder server;
    tessaly::Station st;
    st.programFolder = server.path();
    test::ScriptedDialogs quiet;
    prepareDatabases(st, quiet);
    // Gives server kit ID 7 the first station kit's name but metoda 4 and cistota 92. Its nuklid,
    // necistota, par_1 and par_2 equal the station's, so exactly two differences are expected.
    ASSERT_TRUE(test::serverExec(server.serverDatabase(),
                                 "INSERT INTO kit (id, nazev_kitu, metoda, nuklid, cistota, necistota, "
                                 "par_1, par_2) VALUES (7, 'Technescan MAG3', 4, 0, 92, 5.25, 1.5, 0)"));

    const StationCopyReport report = copyStationToServer(station.path(), settingsOf(server), u("správce"));
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    EXPECT_EQ(report.kitsKept, 1);
    EXPECT_EQ(report.kitsAdded, 1);
    // The server's kit keeps its own values. The station's second kit gets ID 8, following the
    // server's 7, not its station ID 2.
    EXPECT_EQ(test::serverValue(server.serverDatabase(),
                                QStringLiteral("SELECT string_agg(id || '=' || nazev_kitu || '/' || metoda "
                                               "|| '/' || cistota, ';' ORDER BY id) FROM kit")),
              u("7=Technescan MAG3/4/92;8=Pertechnetát Na/4/91.5"));
    ASSERT_EQ(report.kitDifferences.size(), 1);
    const QString d = report.kitDifferences.first();
    // The one difference line must name the kit, metoda 4 against 3 and cistota 92 against 90.5,
    // and must have no part for necistota, which matched.
    EXPECT_TRUE(d.contains(u("Technescan MAG3")) && d.contains(u("metoda na serveru 4, ve stanici 3"))
                && d.contains(u("na serveru 92, ve stanici 90.5")) && !d.contains(u("Necistota")))
        << d.toStdString();
    // The station's results of that kit are copied all the same (they name the kit, not its ID).
    EXPECT_EQ(report.resultsCopied, 4);
    const QString summary = stationCopySummary(report).join(u'\n');
    EXPECT_TRUE(summary.contains(u("Pozor: Kit „Technescan MAG3“"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(u("přidán kit „Pertechnetát Na“ (ve stanici ID 2, na serveru ID 8)")))
        << summary.toStdString();
}

TEST(StationCopy, ASecondRunCopiesNothingAndSaysSo)
{
    NEEDS_SERVER();
    struct Case {
        const char *what;
        bool keepTrail;  // without its trail file, the station is known by its results
    };
    // Each case gets a fresh station and a fresh server.
    for (const Case c : {Case{"with its trail", true}, Case{"without a trail file", false}}) {
        SCOPED_TRACE(c.what);
        OldStation station;
        if (!c.keepTrail) {
            // Removes audit.db, so the second run can only recognise the earlier copy from the
            // results already on the server.
            ASSERT_TRUE(QFile::remove(station.file(kAuditDatabaseFile)));
        }
        TempFolder server;
        ASSERT_TRUE(copyStationToServer(station.path(), settingsOf(server), u("správce")).ok);
        const QString state = serverState(server);
        // The first run left 3 kits and 4 results.
        ASSERT_TRUE(state.startsWith(u("3/4/"))) << state.toStdString();

        const StationCopyReport again = copyStationToServer(station.path(), settingsOf(server), u("správce"));
        EXPECT_FALSE(again.ok);
        EXPECT_TRUE(again.alreadyCopied);
        EXPECT_TRUE(again.error.contains(u("Nic nebylo zkopírováno."))) << again.error.toStdString();
        // An unchanged state string shows the refused run added nothing to any counted table.
        EXPECT_EQ(serverState(server), state);
        EXPECT_TRUE(verifyTrailFile(serverLocation(server.path())).intact);
    }
}

TEST(StationCopy, AResultTheServerRefusesLeavesNothingOfTheCopyOnTheServer)
{
    NEEDS_SERVER();
    OldStation station;
    TempFolder server;
    storeOnServer(server, 1);
    // The station's second result (after its kits and its first result are in) is refused.
    ASSERT_TRUE(test::serverExec(server.serverDatabase(),
                                 u("ALTER TABLE result ADD CONSTRAINT jen_znami CHECK (uzivatel_m <> "
                                   "'Odmítnutý')")));
    // Taken after the constraint is added, so the comparison below covers only the copy.
    const QString state = serverState(server);
    ASSERT_EQ(state, u("0/1/1/2/2/"));

    const StationCopyReport report = copyStationToServer(station.path(), settingsOf(server), u("správce"));
    EXPECT_FALSE(report.ok);
    EXPECT_FALSE(report.alreadyCopied);
    EXPECT_TRUE(report.error.contains(u("nezůstalo nic"))) << report.error.toStdString();
    EXPECT_TRUE(report.error.contains(u("jen_znami"))) << report.error.toStdString();
    // The kits went in before the refused result, yet the kit count is still 0: the whole copy was
    // rolled back.
    EXPECT_EQ(serverState(server), state);
    EXPECT_TRUE(verifyTrailFile(serverLocation(server.path())).intact);

    // Once the server takes it, the same copy goes through whole.
    ASSERT_TRUE(test::serverExec(server.serverDatabase(), "ALTER TABLE result DROP CONSTRAINT jen_znami"));
    // The failed run left nothing behind that would mark the station as already copied, so the
    // same folder goes through now.
    const StationCopyReport second = copyStationToServer(station.path(), settingsOf(server), u("správce"));
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.resultsCopied, 4);
}

TEST(StationCopy, AStationWritingAtTheStartOfTheCopyIsWaitedFor)
{
    NEEDS_SERVER();
    OldStation station;
    TempFolder server;
    storeOnServer(server, 1);
    // Another station (a thread of its own, with its own connection) is writing its trail row
    // and holds the trail for longer than a station's own wait, as over a slow network.
    std::promise<bool> holding;
    // Uses its own DatabaseConnection, begins a write named Trail and keeps it for 1.5 s before
    // committing.
    std::thread other([&] {
        DatabaseConnection db;
        const bool ok = db.open(serverLocation(server.path()), false) && db.beginWrite(u("Trail"));
        // Set only once the write has begun or failed, so the copy below starts while the write is
        // still held.
        holding.set_value(ok);
        if (!ok)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        db.exec(u("COMMIT"));
    });
    const bool held = holding.get_future().get();
    // If the other thread could not take the write, the copy is not run and the report stays
    // default.
    const StationCopyReport report =
        held ? copyStationToServer(station.path(), settingsOf(server), u("správce")) : StationCopyReport{};
    // Joined before any ASSERT, because returning from the test with a joinable std::thread would
    // call std::terminate.
    other.join();
    ASSERT_TRUE(held);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    // The server already had one result, so station result 1 becomes 2.
    EXPECT_EQ(report.resultIds.first(), std::make_pair(1, 2));
    EXPECT_EQ(test::serverValue(server.serverDatabase(), "SELECT count(*) FROM result"), u("5"));
    EXPECT_TRUE(verifyTrailFile(serverLocation(server.path())).intact);
}

TEST(StationCopy, StationFilesThatCannotBeTakenAsTheyAreAreRefusedWithNothingCopied)
{
    NEEDS_SERVER();
    // A database with no tables, so the table count below shows whether the copy created any.
    TempFolder server(TempFolder::ServerTables::None);
    struct Case {
        const char *what;
        std::function<void(OldStation &)> spoil;
        const char *says;
    };
    const Case cases[] = {
        {"a journal still holding changes",
         [](OldStation &s) {
             // Leaves 4096 bytes of junk as a journal next to Results.db.
             QFile wal(s.file(u("Results.db-wal")));
             wal.open(QIODevice::WriteOnly);
             wal.write(QByteArray(4096, 'x'));
         },
         "nedokončený žurnál"},
        {"a trail row changed behind the station's back",
         [](OldStation &s) {
             // Edited as raw bytes: the file's own guards keep the station from doing it.
             QFile f(s.file(kAuditDatabaseFile));
             f.open(QIODevice::ReadWrite);
             QByteArray bytes = f.readAll();
             // The word comes from the deletion reason OldStation gives for result 2. The
             // replacement keeps the same length, so the file size does not change. A failed
             // ASSERT here only leaves the lambda.
             const qsizetype at = bytes.indexOf("vzorek");
             ASSERT_GT(at, 0);
             bytes.replace(at, 6, "VZOREK");
             f.seek(0);
             f.write(bytes);
         },
         "Auditní záznam stanice"},
        {"no databases in the folder",
         [](OldStation &s) {
             // Only audit.db is left in the folder.
             QFile::remove(s.file(kKitDatabaseFile));
             QFile::remove(s.file(kResultDatabaseFile));
         },
         "nejsou databáze stanice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OldStation station;
        c.spoil(station);
        const StationCopyReport report = copyStationToServer(station.path(), settingsOf(server), u("správce"));
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(report.error.contains(u(c.says))) << report.error.toStdString();
        // Refused before the server is touched: not even its tables are made.
        EXPECT_EQ(test::serverValue(server.serverDatabase(),
                                    u("SELECT count(*) FROM information_schema.tables WHERE "
                                      "table_schema = current_schema()")),
                  u("0"));
    }
}

TEST(StationCopy, TheToolCopiesIntoTheFoldersOwnServerWithoutShowingThePassword)
{
    NEEDS_SERVER();
    OldStation station;
    TempFolder server;
    // Gives the station folder its own settings file, so a tool run with only --data-dir finds the
    // server there.
    ASSERT_TRUE(QFile::copy(settingsOf(server), station.file(kServerSettingsFile)));
    const QString password = secret();
    ASSERT_FALSE(password.isEmpty());
    auto run = [&](const QStringList &args) {
        QProcess p;
        // Waits up to 60 s, then returns the exit code and both outputs.
        p.start(QStringLiteral(TESSALY_BINARY_DIR "/tessaly-to-server"), args);
        p.waitForFinished(60000);
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError())};
    };
    const QStringList args = {u("--data-dir"), station.path()};
    const auto [code, out, err] = run(args);
    EXPECT_EQ(code, 0) << err.toStdString();
    // The tool's summary counts copied results and those with counts, matching the report.
    EXPECT_TRUE(out.contains(u("výsledky: 4 (z toho s naměřenými údaji 3)"))) << out.toStdString();
    // On this empty server, the station's numbers 1 to 5 (2 deleted) became 1 to 4.
    EXPECT_TRUE(out.contains(u("1–5 ve stanici dostala na serveru 1–4"))) << out.toStdString();
    EXPECT_FALSE(out.contains(password) || err.contains(password));

    const auto [again, out2, err2] = run(args);
    // A refused second run exits with 1, and an unknown option with 2.
    EXPECT_EQ(again, 1);
    EXPECT_TRUE(err2.contains(u("Nic nebylo zkopírováno."))) << err2.toStdString();
    EXPECT_FALSE(out2.contains(password) || err2.contains(password));
    EXPECT_EQ(test::serverValue(server.serverDatabase(), "SELECT count(*) FROM result"), u("4"));

    EXPECT_EQ(std::get<0>(run({u("--nonsense")})), 2);

    // A server that does not answer: said so, nothing copied, the password still not shown.
    QString cfg = QString::fromUtf8(server.read(kServerSettingsFile));
    // Port 1 makes the connection fail, while every other setting, the password file included,
    // stays the same.
    cfg.replace(QRegularExpression(u("port=\\d+")), u("port=1"));
    const QString unreachable = server.write(u("nikde.cfg"), cfg.toUtf8());
    const auto [gone, out3, err3] = run({u("--data-dir"), station.path(), u("--server"), unreachable});
    EXPECT_EQ(gone, 1);
    // Also checks that the message about the station carrying on is absent.
    EXPECT_TRUE(err3.contains(u("není dostupný")) && err3.contains(u("Nic nebylo zkopírováno."))
                && !err3.contains(u("Stanice pracuje dál")))
        << err3.toStdString();
    EXPECT_FALSE(out3.contains(password) || err3.contains(password));
}
