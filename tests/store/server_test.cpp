// The records on a database server: the settings file DATABAZE.CFG and its password file, a
// server that cannot be reached, the tables the first start makes there, the trail's guards on
// the server, and a server that goes away in the middle of the work and comes back.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/recordsets.h"
#include "store/resultqueue.h"
#include "store/resultstore.h"
#include "store/serverconfig.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

const char *const kSecret = "tajne-heslo-123";

// A password file with these permissions in `folder`.
QString passwordFile(const TempFolder &folder, QFile::Permissions permissions)
{
    const QString path = folder.write(QStringLiteral("heslo"), QByteArray(kSecret) + '\n');
    QFile::setPermissions(path, permissions);
    return path;
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

}  // namespace

TEST(ServerSettingsFile, BadSettingsAndOpenPasswordFilesAreRefusedInCzechWithoutThePassword)
{
    TempFolder folder;
    const QString ownerOnly = passwordFile(folder, kOwnerOnly);
    struct Case {
        const char *what;
        QByteArray text;
        QFile::Permissions permissions;
        const char *says;  // empty: accepted
    };
    const Case cases[] = {
        {"complete", "host=db\nport=5433\ndatabase=tessaly\nuser=st1\npassword_file=heslo\n", kOwnerOnly, ""},
        {"comments and spaces", "# server\n host = db \ndatabase=tessaly\nuser=st1\npassword_file=heslo\n",
         kOwnerOnly, ""},
        {"no database", "host=db\nuser=st1\npassword_file=heslo\n", kOwnerOnly, "chybí: database"},
        {"port not a number", "host=db\nport=pět\ndatabase=t\nuser=u\npassword_file=heslo\n", kOwnerOnly,
         "port musí být číslo"},
        {"a line without =", "host db\n", kOwnerOnly, "klíč=hodnota"},
        {"the password itself", QByteArray("host=db\ndatabase=t\nuser=u\npassword=") + kSecret + '\n',
         kOwnerOnly, "obsahuje heslo"},
        {"password file readable by the group",
         "host=db\ndatabase=t\nuser=u\npassword_file=heslo\n", kOwnerOnly | QFile::ReadGroup,
         "smí číst i jiní"},
        {"password file readable by others", "host=db\ndatabase=t\nuser=u\npassword_file=heslo\n",
         kOwnerOnly | QFile::ReadOther, "smí číst i jiní"},
        {"password file missing", "host=db\ndatabase=t\nuser=u\npassword_file=chybi\n", kOwnerOnly,
         "neexistuje"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::setPermissions(ownerOnly, c.permissions);
        const QString cfg = folder.write(QStringLiteral("DATABAZE.CFG"), c.text);
        QString why;
        std::optional<ServerSettings> s = readServerSettings(cfg, &why);
        std::optional<QString> password;
        if (s)
            password = readServerPassword(*s, &why);
        if (*c.says == 0) {
            ASSERT_TRUE(s.has_value()) << why.toStdString();
            ASSERT_TRUE(password.has_value()) << why.toStdString();
            EXPECT_EQ(*password, QString::fromLatin1(kSecret));
            EXPECT_EQ(s->passwordFile, ownerOnly);
        } else {
            EXPECT_FALSE(s && password);
            EXPECT_TRUE(why.contains(u(c.says))) << why.toStdString();
            EXPECT_FALSE(why.contains(QString::fromLatin1(kSecret)));
        }
        // The station opening such settings refuses them with the same words.
        DatabaseConnection db;
        if (*c.says != 0) {
            EXPECT_FALSE(db.open(serverLocation(folder.path()), false));
            EXPECT_TRUE(db.errorText().contains(u(c.says))) << db.errorText().toStdString();
            EXPECT_FALSE(db.errorText().contains(QString::fromLatin1(kSecret)));
        }
    }
}

// A server that does not answer at the start: the station starts, says so once in Czech, and
// the records are tried again when next needed.
TEST(ServerSettingsFile, AServerNotReachedAtTheStartIsToldOnceAndTheStationGoesOn)
{
    TempFolder folder;
    QFile::remove(folder.file(QStringLiteral("DATABAZE.CFG")));
    passwordFile(folder, kOwnerOnly);
    // Port 9 on the loopback: nobody listens there.
    folder.write(QStringLiteral("DATABAZE.CFG"),
                 "host=127.0.0.1\nport=9\ndatabase=tessaly\nuser=st1\npassword_file=heslo\n");
    Station station;
    station.programFolder = folder.path();
    ScriptedDialogs dialogs;
    station.dialogs = &dialogs;
    prepareDatabases(station, dialogs);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(isServerLocation(station.resultsDatabasePath));
    EXPECT_FALSE(QFileInfo::exists(folder.file(kResultDatabaseFile)));

    RecordSets sets;
    EXPECT_FALSE(bindRecordSets(station, dialogs, sets));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(u("není dostupný"))) << dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.contains(u("127.0.0.1:9")));
    EXPECT_FALSE(dialogs.shown[0].text.contains(QString::fromLatin1(kSecret)));
    // A store meanwhile is refused with the reason (the purity test then offers "Znovu").
    ResultRecord r;
    r.nazevKitu = QStringLiteral("MAG3");
    EXPECT_FALSE(sets.results.append(r).has_value());
    EXPECT_TRUE(sets.results.serverUnreachable());
    EXPECT_TRUE(sets.results.errorText().contains(u("není dostupný")));
    // No SQLite file was made in its place.
    EXPECT_FALSE(QFileInfo::exists(folder.file(kKitDatabaseFile)));
}

TEST(ServerRecords, FirstStartMakesTheTablesWithTheirColumnsInOrder)
{
    if (!test::testsOnServer())
        GTEST_SKIP() << "needs the tests' database server (the SQLite files: Databases.FirstStart...)";
    TempFolder folder;
    Station station;
    station.programFolder = folder.path();
    ScriptedDialogs dialogs;
    for (int start = 0; start < 2; ++start) {
        prepareDatabases(station, dialogs);
        EXPECT_TRUE(dialogs.shown.isEmpty());
    }
    const auto columns = [&](const char *table) {
        return test::serverValue(folder.serverDatabase(),
                                 QStringLiteral("SELECT string_agg(column_name || ':' || data_type, ',' "
                                                "ORDER BY ordinal_position) FROM information_schema.columns "
                                                "WHERE table_name = '%1'")
                                     .arg(QString::fromLatin1(table)));
    };
    EXPECT_EQ(columns("kit"), "id:integer,nazev_kitu:text,metoda:integer,nuklid:integer,cistota:real,"
                              "necistota:real,par_1:real,par_2:real");
    EXPECT_EQ(columns("result"),
              "id:integer,datum_mereni:text,uzivatel_m:text,nazev_kitu:text,metoda:integer,"
              "nuklid:text,spod_1:real,spod_2:real,horn_1:real,horn_2:real,cistota:real,"
              "necistota:real,pozadi:real,par_1:real,par_2:real,spod_3:real,horn_3:real");
    // Nothing in the program folder.
    EXPECT_FALSE(QFileInfo::exists(folder.file(kKitDatabaseFile)));
    EXPECT_FALSE(QFileInfo::exists(folder.file(kResultDatabaseFile)));
}

TEST(ServerRecords, TheTrailTakesNewRowsOnly)
{
    if (!test::testsOnServer())
        GTEST_SKIP() << "needs the tests' database server (the SQLite file's triggers: TrailFixture.TheChainFinds...)";
    TempFolder folder;
    AuditTrail trail;
    ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile))) << trail.errorText().toStdString();
    TrailEntry e;
    e.event = TrailEvent::KitCreated;
    e.recordId = QStringLiteral("1");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(trail.note(e));
    for (const char *sql : {"UPDATE Trail SET reason = 'x' WHERE id = 2", "DELETE FROM Trail WHERE id = 3",
                            "TRUNCATE Trail"})
        EXPECT_FALSE(test::serverExec(folder.serverDatabase(), QString::fromLatin1(sql))) << sql;
    EXPECT_TRUE(trail.verify().intact);
    EXPECT_EQ(trail.verify().rows, 3);
    // Through the guard's removal, a changed row breaks the chain at that row.
    ASSERT_TRUE(test::serverExec(folder.serverDatabase(),
                                 "DROP TRIGGER Trail_no_change ON Trail; "
                                 "UPDATE Trail SET reason = 'x' WHERE id = 2"));
    EXPECT_EQ(trail.verify().firstBroken, 2);
}

namespace {

ResultRecord measured(int n)
{
    ResultRecord r;
    r.datumMereni = QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)).addSecs(60 * n);
    r.uzivatelM = u("Dvořák");
    r.nazevKitu = QStringLiteral("MAG3 %1").arg(n);
    r.metoda = 1;
    r.nuklid = QStringLiteral("Tc-99m");
    r.spod1 = float(n);
    r.horn1 = 90;
    return r;
}

StoredRawData countsOf(int n)
{
    StoredRawData raw;
    raw.raw.nuclide = QStringLiteral("Tc-99m");
    CountReading part;
    part.windowCounts = 5000 + n;
    part.liveTime = 10;
    part.spectrum[140] = n;
    raw.raw.parts[0] = part;
    return raw;
}

}  // namespace

// The server stopped between two results and started again: the store meanwhile is refused with
// the reason, the results kept in the local queue go to the server in the order they were
// measured, each once, before the next result; a queued result sent again (its first answer
// lost) is not stored twice.
TEST(ServerRecords, AServerGoneAndBackLosesNothingAndStoresEachQueuedResultOnce)
{
    if (!test::testsOnServer())
        GTEST_SKIP() << "needs PostgreSQL's programs (the server run)";
    test::OwnServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    TempFolder folder;
    server.pointAt(folder.path());
    Station station;
    station.programFolder = folder.path();
    ScriptedDialogs dialogs;
    prepareDatabases(station, dialogs);
    ASSERT_TRUE(dialogs.shown.isEmpty());

    const QString queueFile = folder.file(kResultQueueFile);
    {
        AuditTrail trail;
        ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile)));
        ResultStore store;
        ASSERT_TRUE(store.open(station.resultsDatabasePath));
        store.setTrail(&trail);
        ResultRecord first = measured(1);
        ASSERT_EQ(store.append(first), 1) << store.errorText().toStdString();

        ASSERT_TRUE(server.stop());
        ResultRecord second = measured(2);
        const StoredRawData counts = countsOf(2);
        EXPECT_FALSE(store.append(second, &counts).has_value());
        EXPECT_TRUE(store.serverUnreachable());
        EXPECT_TRUE(store.errorText().contains(u("není dostupný"))) << store.errorText().toStdString();
        ASSERT_TRUE(store.queueResult(second, &counts));
        ASSERT_TRUE(store.queueResult(measured(3), nullptr));
        EXPECT_EQ(store.waitingCount(), 2);
        // While the server is away the next result waits behind them.
        ResultRecord fourth = measured(4);
        EXPECT_FALSE(store.append(fourth).has_value());

        ASSERT_TRUE(server.start());
        ASSERT_EQ(store.append(fourth), 4) << store.errorText().toStdString();
        EXPECT_EQ(store.waitingCount(), 0);
        for (int id = 2; id <= 4; ++id) {
            const std::optional<ResultRecord> r = store.read(id);
            ASSERT_TRUE(r.has_value()) << id;
            EXPECT_EQ(r->nazevKitu, measured(id).nazevKitu);
            EXPECT_EQ(r->datumMereni, measured(id).datumMereni);
        }
        const std::optional<StoredRawData> raw = store.readRaw(2);
        ASSERT_TRUE(raw && raw->raw.parts[0]);
        EXPECT_EQ(raw->raw.parts[0]->windowCounts, 5002);

        // A result queued, its queue kept as it was before it was sent (the station stopped
        // after the server took it, before the queue let it go).
        ASSERT_TRUE(store.queueResult(measured(5), nullptr));
        ASSERT_TRUE(QFile::copy(queueFile, folder.file("fronta-kept.db")));
        EXPECT_EQ(store.sendWaiting(), 1);
        EXPECT_EQ(store.count(), 5);
    }
    for (const char *extra : {"-wal", "-shm"})
        QFile::remove(queueFile + QLatin1String(extra));
    ASSERT_TRUE(QFile::remove(queueFile));
    ASSERT_TRUE(QFile::rename(folder.file("fronta-kept.db"), queueFile));
    AuditTrail trail;
    ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile)));
    ResultStore again;
    ASSERT_TRUE(again.open(station.resultsDatabasePath));
    again.setTrail(&trail);
    EXPECT_EQ(again.waitingCount(), 1);
    EXPECT_EQ(again.sendWaiting(), 1);
    EXPECT_EQ(again.waitingCount(), 0);
    EXPECT_EQ(again.count(), 5);
    EXPECT_EQ(again.highestId(), 5);
    EXPECT_TRUE(trail.verify().intact);
}
