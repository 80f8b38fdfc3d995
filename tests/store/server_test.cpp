// The records on a database server: the settings file DATABAZE.CFG and its password file, a
// server that cannot be reached, the tables the first start makes there, the trail's guards on
// the server, and a server that goes away in the middle of the work and comes back.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    dialogs.expect("box", "není dostupný");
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

namespace {

// A relay between the station and the server that can lose the server's answer to one COMMIT:
// the statement reaches the server (which commits), then the connection breaks before the
// answer comes back, as a network cut at that moment would. It runs on a thread of its own,
// since the station waits for the server without an event loop.
class CommitAnswerLoser {
public:
    explicit CommitAnswerLoser(int serverPort) : serverPort_(serverPort)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~CommitAnswerLoser()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }
    void loseNextCommitAnswer() { armed_ = true; }
    bool lost() const { return lost_; }

private:
    void run()
    {
        std::vector<std::pair<int, int>> pairs;  // station side, server side
        while (!stop_) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (const auto &[c, s] : pairs) {
                fds.push_back({c, POLLIN, 0});
                fds.push_back({s, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(listen_, nullptr, nullptr);
                const int s = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(quint16(serverPort_));
                if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                    pairs.emplace_back(c, s);
                else {
                    ::close(c);
                    ::close(s);
                }
            }
            std::vector<std::pair<int, int>> kept;
            for (size_t i = 0; i < pairs.size(); ++i) {
                const auto [c, s] = pairs[i];
                bool open = true;
                for (const bool fromStation : {true, false}) {
                    const pollfd &p = fds[1 + 2 * i + (fromStation ? 0 : 1)];
                    if (!open || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buf[65536];
                    const ssize_t n = ::read(p.fd, buf, sizeof buf);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    ::write(fromStation ? s : c, buf, size_t(n));
                    if (fromStation && armed_
                        && QByteArray::fromRawData(buf, n).contains(QByteArray("COMMIT", 7))) {
                        // Let the server commit, then cut the line before its answer.
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        armed_ = false;
                        lost_ = true;
                        open = false;
                    }
                }
                if (open) {
                    kept.emplace_back(c, s);
                } else {
                    ::close(c);
                    ::close(s);
                }
            }
            pairs = kept;
        }
        for (const auto &[c, s] : pairs) {
            ::close(c);
            ::close(s);
        }
    }

    int serverPort_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false}, armed_{false}, lost_{false};
};

}  // namespace

// The answer to a result's COMMIT lost on the way back: "Znovu" finds the result stored under
// its token and stores nothing twice; the trail row of the first try is confirmed, not marked
// as a change that did not happen.
TEST(ServerRecords, ALostAnswerToTheCommitThenZnovuStoresTheResultOnce)
{
    if (!test::testsOnServer())
        GTEST_SKIP() << "needs PostgreSQL's programs (the server run)";
    test::OwnServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    CommitAnswerLoser relay(server.port());
    ASSERT_GT(relay.port(), 0);
    TempFolder folder;
    server.pointAt(folder.path(), relay.port());
    Station station;
    station.programFolder = folder.path();
    ScriptedDialogs dialogs;
    prepareDatabases(station, dialogs);

    AuditTrail trail;  // the station's trail kept apart from the relay: only the result's answer is lost
    ASSERT_TRUE(trail.open(folder.file(QStringLiteral("trail-here.db"))));
    ResultStore store;
    ASSERT_TRUE(store.open(station.resultsDatabasePath));
    store.setTrail(&trail);
    ResultRecord first = measured(1);
    ASSERT_EQ(store.append(first), 1) << store.errorText().toStdString();

    ResultRecord second = measured(2);
    StoredRawData counts = countsOf(2);
    counts.token = QStringLiteral("vysledek-2");
    relay.loseNextCommitAnswer();
    EXPECT_FALSE(store.append(second, &counts).has_value());
    EXPECT_TRUE(relay.lost());
    // "Znovu": the same result, the same token.
    ASSERT_EQ(store.append(second, &counts), 2) << store.errorText().toStdString();
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.highestId(), 2);

    QVector<TrailRow> rows;
    ASSERT_TRUE(trail.readAll(&rows));
    QStringList states;
    for (const TrailRow &r : rows)
        states << r.event + ' ' + r.recordId + ' ' + r.state;
    EXPECT_EQ(states.filter(QStringLiteral("not_done")), QStringList()) << states.join(", ").toStdString();
    EXPECT_EQ(states.filter(QStringLiteral("result_stored 2 pending")).size(), 1) << states.join(", ").toStdString();
    EXPECT_EQ(states.filter(QStringLiteral("confirmed")).size(), 2) << states.join(", ").toStdString();
    EXPECT_TRUE(trail.verify().intact);
}
