// The two roles of a shared database server: the owner role makes the tables, the trail's guards
// and their function; a station's role reads and writes kits and results as the station does and
// may only add and read audit-trail rows. Whoever holds a station's password (its role's own
// connection, behind the station's back) can neither change, remove nor truncate a trail row,
// nor switch its guard off, nor drop or replace anything: it owns nothing. Runs on the tests'
// server with its two roles only (label postgres).
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <tuple>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/recordsets.h"
#include "store/resultstore.h"
#include "store/serverconfig.h"
#include "store/serverschema.h"
#include "store/stationcopy.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

using test::TempFolder;

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

#define NEEDS_ROLES()                                                                              \
    do {                                                                                           \
        if (!::tessaly::test::testsOnServer() || !::tessaly::test::serverHasRoles())               \
            GTEST_SKIP() << "needs the tests' database server with its two roles (label postgres)"; \
    } while (0)

ResultRecord result(int minute)
{
    ResultRecord r;
    r.datumMereni = QDateTime(QDate(2026, 5, 4), QTime(9, minute, 0));
    r.uzivatelM = u("Novák");
    r.nazevKitu = u("MAG3");
    r.metoda = 1;
    r.nuklid = QStringLiteral("Tc-99m");
    r.cistota = 90;
    r.spod1 = 100;
    r.horn1 = 900;
    return r;
}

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
    d.verdict = v;
    d.token = u("token-1");
    return d;
}

// What a station does with its records, through its own role: kits added, changed, exchanged
// and deleted; results stored (with counts, verdict and origin, and under a token) and the
// newest deleted.
void workAsTheStation(TempFolder &folder, AuditTrail &trail)
{
    Station st;
    st.programFolder = folder.path();
    st.ops.operatorName = u("Novák");
    test::ScriptedDialogs dialogs;
    st.dialogs = &dialogs;
    prepareDatabases(st, dialogs);
    ASSERT_TRUE(trail.open(serverLocation(folder.path()))) << trail.errorText().toStdString();
    st.trail = &trail;
    RecordSets sets;
    ASSERT_TRUE(bindRecordSets(st, dialogs, sets)) << dialogs.texts().join(u'|').toStdString();
    QVector<int> kits;
    for (int i = 0; i < 3; ++i) {
        KitRecord k;
        k.id = sets.kits.nextId();
        k.nazevKitu = u("Kit stanice %1").arg(i);
        k.metoda = 1;
        k.cistota = 90;
        ASSERT_TRUE(sets.kits.insert(k)) << sets.kits.errorText().toStdString();
        kits << k.id;
    }
    KitRecord changed = *sets.kits.find(kits[1]);
    changed.cistota = 95;
    ASSERT_TRUE(sets.kits.update(kits[1], changed, u("nové limity"))) << sets.kits.errorText().toStdString();
    ASSERT_TRUE(sets.kits.exchange(kits[0], kits[1])) << sets.kits.errorText().toStdString();
    ASSERT_TRUE(sets.kits.remove(kits[2], u("nepoužívá se"))) << sets.kits.errorText().toStdString();
    const int before = sets.results.count();
    QVector<int> stored;
    for (int i = 0; i < 3; ++i) {
        ResultRecord r = result(i);
        StoredRawData raw = counts();
        raw.token = u("token-%1").arg(i);
        ASSERT_TRUE(sets.results.append(r, &raw)) << sets.results.errorText().toStdString();
        stored << r.id;
    }
    ASSERT_TRUE(sets.results.remove(stored.last(), u("omyl"))) << sets.results.errorText().toStdString();
    EXPECT_EQ(sets.results.count(), before + 2);
    EXPECT_TRUE(sets.results.readVerdict(stored.first()).has_value());
    EXPECT_TRUE(sets.results.readOrigin(stored.first()).has_value());
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

TEST(ServerRoles, TheStationsRoleWorksAsTheStationButCannotChangeRemoveOrUnguardTheTrail)
{
    NEEDS_ROLES();
    TempFolder folder;
    AuditTrail trail;
    workAsTheStation(folder, trail);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(test::serverValue(folder.serverDatabase(), "SELECT tableowner FROM pg_tables WHERE tablename = 'trail'"),
              qEnvironmentVariable("TESSALY_PG_OWNER"));
    const QString rowsBefore = test::serverValue(folder.serverDatabase(), "SELECT count(*) || '/' || max(id) FROM trail");

    // The station's role on a connection of its own, as anybody with its password.
    DatabaseConnection db;
    ASSERT_TRUE(db.open(serverLocation(folder.path()), false)) << db.errorText().toStdString();
    const char *const refused[] = {
        "UPDATE Trail SET reason = 'jinak' WHERE id = 1",
        "DELETE FROM Trail WHERE id = (SELECT max(id) FROM Trail)",
        "TRUNCATE Trail",
        "ALTER TABLE Trail DISABLE TRIGGER Trail_no_change",
        "ALTER TABLE Trail DISABLE TRIGGER ALL",
        "DROP TRIGGER Trail_no_change ON Trail",
        "DROP TABLE Trail",
        "ALTER TABLE Trail RENAME TO Trail_stara",
        "DROP FUNCTION trail_append_only() CASCADE",
        "CREATE OR REPLACE FUNCTION trail_append_only() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RETURN NEW; END $$",
        "UPDATE Trail_Origin SET station = 'jiná' WHERE id = 1",
        "DELETE FROM Trail_Origin",
        "ALTER TABLE Trail_Origin DISABLE TRIGGER ALL",
        "UPDATE Result SET Cistota = 10 WHERE ID = 1",
        "DROP TABLE Result",
        "ALTER TABLE Kit ADD Podvrh INTEGER",
        "CREATE TABLE Trail_Kopie (id INTEGER)",
    };
    for (const char *sql : refused) {
        EXPECT_FALSE(db.exec(QString::fromLatin1(sql))) << sql;
        EXPECT_TRUE(db.errorText().contains(u("tessaly-to-server --setup"))) << sql << "\n"
                                                                              << db.errorText().toStdString();
    }
    db.close();

    // Nothing of it happened: the rows, their guards switched on, the chain whole.
    EXPECT_EQ(test::serverValue(folder.serverDatabase(), "SELECT count(*) || '/' || max(id) FROM trail"), rowsBefore);
    EXPECT_EQ(test::serverValue(folder.serverDatabase(),
                                "SELECT string_agg(tgname || '=' || tgenabled::text, ',' ORDER BY tgname) FROM "
                                "pg_trigger WHERE NOT tgisinternal"),
              u("trail_no_change=O,trail_no_truncate=O,trail_origin_no_change=O,trail_origin_no_truncate=O"));
    const TrailCheck check = trail.verify();
    EXPECT_TRUE(check.intact) << trailCheckText(check).toStdString();
}

TEST(ServerRoles, TheToolSetsUpAnEmptyServerAsItsOwnerAndCopiesTheStationThere)
{
    NEEDS_ROLES();
    // A new server database, owned by the owner role and empty; a station's own files.
    TempFolder server(TempFolder::ServerTables::None);
    TempFolder station;
    QFile::remove(station.file(kServerSettingsFile));  // the station kept its own files so far
    station.write(u("STANICE.CFG"), "[Nazev stanice]\nStanice C\n");
    {
        Station st;
        st.programFolder = station.path();
        test::ScriptedDialogs quiet;
        prepareDatabases(st, quiet);
        AuditTrail trail;
        ASSERT_TRUE(trail.open(databasePath(station.path(), kAuditDatabaseFile)));
        ResultStore results;
        ASSERT_TRUE(results.open(st.resultsDatabasePath));
        results.setTrail(&trail);
        results.setOrigin([] { return RecordOrigin{u("Stanice C"), u("SIM-C")}; });
        for (int i = 0; i < 2; ++i) {
            ResultRecord r = result(i);
            ASSERT_TRUE(results.append(r));
        }
    }
    const QString owner = server.ownerSettingsFile();
    const QString settings = server.file(kServerSettingsFile);
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral(TESSALY_BINARY_DIR "/tessaly-to-server"), args);
        p.waitForFinished(60000);
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError())};
    };

    // The owner's settings must be the owner's: the station's role in them is refused.
    const QString asStation = server.write(u("jako-stanice.cfg"), server.read(kServerSettingsFile));
    {
        const auto [code, out, err] = run({u("--setup"), u("--owner"), asStation, u("--server"), settings});
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(err.contains(u("rolí vlastníka tabulek"))) << err.toStdString();
        EXPECT_EQ(test::serverValue(server.serverDatabase(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"),
                  u("0"));
    }
    // --setup needs the owner.
    EXPECT_EQ(std::get<0>(run({u("--setup"), u("--server"), settings})), 2);

    const auto [code, out, err] = run({u("--data-dir"), station.path(), u("--server"), settings, u("--owner"), owner});
    ASSERT_EQ(code, 0) << err.toStdString() << out.toStdString();
    EXPECT_TRUE(out.contains(u("role stanice %1").arg(qEnvironmentVariable("TESSALY_PG_STATION")))) << out.toStdString();
    EXPECT_TRUE(out.contains(u("výsledky: 2"))) << out.toStdString();
    // Every table is the owner's; the station's role has a station's rights on them.
    EXPECT_EQ(test::serverValue(server.serverDatabase(),
                                "SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tableowner = '"
                                    + qEnvironmentVariable("TESSALY_PG_OWNER") + "'"),
              QString::number(serverTables().size()));
    EXPECT_EQ(test::serverValue(server.serverDatabase(),
                                "SELECT string_agg(privilege_type, ',' ORDER BY privilege_type) FROM "
                                "information_schema.role_table_grants WHERE table_name = 'trail' AND grantee = '"
                                    + qEnvironmentVariable("TESSALY_PG_STATION") + "'"),
              u("INSERT,SELECT"));
    // The copied results keep where they were measured; the copy's own trail row names the station.
    EXPECT_EQ(test::serverValue(server.serverDatabase(),
                                "SELECT string_agg(stanice || '/' || mca, ',' ORDER BY id) FROM result_origin"),
              u("Stanice C/SIM-C,Stanice C/SIM-C"));
    EXPECT_EQ(test::serverValue(server.serverDatabase(),
                                "SELECT o.station FROM trail t JOIN trail_origin o ON o.id = t.id WHERE "
                                "t.event = 'station_copied'"),
              u("Stanice C"));
    EXPECT_EQ(test::serverValue(server.serverDatabase(),
                                "SELECT count(*) FROM trail t LEFT JOIN trail_origin o ON o.id = t.id WHERE o.id IS NULL"),
              u("0"));

    // Then the station works on it with its own role, and the set-up run again changes nothing.
    AuditTrail trail;
    workAsTheStation(server, trail);
    const auto [again, out2, err2] = run({u("--setup"), u("--owner"), owner, u("--server"), settings});
    EXPECT_EQ(again, 0) << err2.toStdString();
    QFile secret(qEnvironmentVariable("TESSALY_PG_OWNER_PASSWORD_FILE"));
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    const QString password = QString::fromUtf8(secret.readLine()).trimmed();
    ASSERT_FALSE(password.isEmpty());
    for (const QString &said : {out, err, out2, err2})
        EXPECT_FALSE(said.contains(password));
}

TEST(ServerRoles, TablesMadeByTheStationsRoleAreNamedWithTheCommandThatHandsThemOver)
{
    NEEDS_ROLES();
    // A server used before the roles were separated: the station's role made the tables.
    TempFolder server(TempFolder::ServerTables::None);
    ASSERT_TRUE(test::serverExec(server.serverDatabase(),
                                 "GRANT CREATE ON SCHEMA public TO " + qEnvironmentVariable("TESSALY_PG_STATION")));
    {
        Station st;
        st.programFolder = server.path();
        test::ScriptedDialogs quiet;
        prepareDatabases(st, quiet);
        AuditTrail trail;
        ASSERT_TRUE(trail.open(serverLocation(server.path()))) << trail.errorText().toStdString();
    }
    const ServerSetupReport setup = setUpServer(server.ownerSettingsFile(), qEnvironmentVariable("TESSALY_PG_STATION"));
    EXPECT_FALSE(setup.ok);
    EXPECT_TRUE(setup.error.contains(u("REASSIGN OWNED BY \"%1\" TO \"%2\";")
                                         .arg(qEnvironmentVariable("TESSALY_PG_STATION"),
                                              qEnvironmentVariable("TESSALY_PG_OWNER"))))
        << setup.error.toStdString();
    // Handed over, the set-up goes through and the station's role loses what it had.
    ASSERT_TRUE(test::serverExec(server.serverDatabase(),
                                 "REASSIGN OWNED BY " + qEnvironmentVariable("TESSALY_PG_STATION") + " TO "
                                     + qEnvironmentVariable("TESSALY_PG_OWNER")));
    ASSERT_TRUE(test::serverExec(server.serverDatabase(),
                                 "REVOKE CREATE ON SCHEMA public FROM " + qEnvironmentVariable("TESSALY_PG_STATION")));
    const ServerSetupReport second = setUpServer(server.ownerSettingsFile(), qEnvironmentVariable("TESSALY_PG_STATION"));
    EXPECT_TRUE(second.ok) << second.error.toStdString();
    DatabaseConnection db;
    ASSERT_TRUE(db.open(serverLocation(server.path()), false));
    EXPECT_FALSE(db.exec(u("ALTER TABLE Trail DISABLE TRIGGER ALL")));
}

}  // namespace
}  // namespace tessaly
