// Two stations storing results into one database at the same moment (two store-worker
// processes, each storing through the station's own ResultStore and AuditTrail): no result is
// lost, no two results get the same ID, and the audit trail stays one unbroken chain. The same
// test runs on SQLite files and, in the suite's server run, on a PostgreSQL server.
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "store/resultstore.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

QString workerProgram()
{
    return QStringLiteral(TESSALY_BINARY_DIR "/store-worker");
}

}  // namespace

TEST(ConcurrentStore, TwoStationsStoringAtOnceKeepEveryResultUnderItsOwnId)
{
    TempFolder folder;
    Station station;
    station.programFolder = folder.path();
    ScriptedDialogs dialogs;
    prepareDatabases(station, dialogs);
    ASSERT_TRUE(dialogs.shown.isEmpty());
    // The records are laid out (as at a station's first start) before the two stations store.
    {
        AuditTrail made;
        ASSERT_TRUE(made.open(databasePath(folder.path(), kAuditDatabaseFile)));
    }

    constexpr int kEach = 150;
    const QStringList names = {QStringLiteral("A"), QStringLiteral("B")};
    std::vector<std::unique_ptr<QProcess>> workers;
    for (const QString &name : names) {
        auto p = std::make_unique<QProcess>();
        p->start(workerProgram(), {QStringLiteral("--data-dir"), folder.path(), QStringLiteral("--name"),
                                   name, QStringLiteral("--count"), QString::number(kEach)});
        ASSERT_TRUE(p->waitForStarted(10000));
        workers.push_back(std::move(p));
    }
    // What each worker was told its results got.
    QHash<QString, int> reportedId;
    for (int w = 0; w < 2; ++w) {
        QProcess &p = *workers[std::size_t(w)];
        ASSERT_TRUE(p.waitForFinished(240000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 2)
                reportedId.insert(names[w] + u'-' + QString::fromLatin1(f[0]), f[1].toInt());
        }
    }
    ASSERT_EQ(reportedId.size(), 2 * kEach);

    ResultStore store;
    ASSERT_TRUE(store.open(station.resultsDatabasePath)) << store.errorText().toStdString();
    QVector<ResultRecord> rows;
    ResultFilter all;
    all.order = ResultFilter::Order::ById;
    ASSERT_TRUE(store.select(all, &rows));
    ASSERT_EQ(rows.size(), 2 * kEach);
    QSet<int> ids;
    for (const ResultRecord &r : rows) {
        EXPECT_FALSE(ids.contains(r.id)) << "ID " << r.id << " given twice";
        ids.insert(r.id);
        // Each row is the one its worker was told it stored under that ID, with its counts.
        EXPECT_EQ(reportedId.value(r.nazevKitu, -1), r.id) << r.nazevKitu.toStdString();
        const std::optional<StoredRawData> raw = store.readRaw(r.id);
        ASSERT_TRUE(raw.has_value()) << r.id;
        ASSERT_TRUE(raw->raw.parts[0].has_value());
        EXPECT_EQ(raw->raw.parts[0]->windowCounts, 1000 + std::int64_t(r.spod1));
    }
    // Numbered one above the highest: 1 to 300 without a gap.
    EXPECT_EQ(rows.first().id, 1);
    EXPECT_EQ(rows.last().id, 2 * kEach);

    AuditTrail trail;
    ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile), false));
    const TrailCheck check = trail.verify();
    EXPECT_TRUE(check.intact) << trailCheckText(check).toStdString();
    // A pending row and its confirmation for every result.
    EXPECT_EQ(check.rows, 4 * kEach);
}

// A kit changed or added on one station is what the other station's list shows at its next
// refresh; a kit or a result deleted on one while the other still shows it is refused there as
// no longer there, and nothing else is changed in its place.
TEST(ConcurrentStore, KitChangesOfOneStationAreSeenByTheOtherAtItsNextRefresh)
{
    TempFolder folder;
    Station station;
    station.programFolder = folder.path();
    ScriptedDialogs dialogs;
    prepareDatabases(station, dialogs);

    KitCatalogue first, second;
    ASSERT_TRUE(first.open(station.kitDatabasePath));
    ASSERT_TRUE(second.open(station.kitDatabasePath));
    KitRecord k;
    k.id = first.nextId();
    k.nazevKitu = QString::fromUtf8("MAA Rotop");
    k.metoda = 1;
    k.cistota = 95;
    ASSERT_TRUE(first.insert(k));
    KitRecord other = k;
    other.id = first.nextId();
    other.nazevKitu = QString::fromUtf8("Pertechnetát");
    ASSERT_TRUE(first.insert(other));

    ASSERT_TRUE(second.refresh());
    ASSERT_EQ(second.count(), 2);
    EXPECT_EQ(second.rows()[0].nazevKitu, k.nazevKitu);

    k.cistota = 92.5f;
    ASSERT_TRUE(first.update(k.id, k));
    ASSERT_TRUE(second.refresh());
    EXPECT_FLOAT_EQ(second.rows()[0].cistota, 92.5f);

    // The second station still shows kit 1 when the first deletes it.
    ASSERT_TRUE(first.remove(k.id));
    KitRecord stale = second.rows()[0];
    stale.cistota = 80;
    EXPECT_FALSE(second.update(stale.id, stale));
    EXPECT_FALSE(second.errorText().isEmpty());
    ASSERT_TRUE(second.refresh());
    ASSERT_EQ(second.count(), 1);
    EXPECT_EQ(second.rows()[0].nazevKitu, other.nazevKitu);
    EXPECT_FLOAT_EQ(second.rows()[0].cistota, 95.0f);

    // The numbers the two stations exchange are seen exchanged by both.
    KitRecord third = k;
    third.id = second.nextId();
    third.nazevKitu = QStringLiteral("DTPA");
    ASSERT_TRUE(second.insert(third));
    ASSERT_TRUE(first.exchange(other.id, third.id)) << first.errorText().toStdString();
    ASSERT_TRUE(second.refresh());
    ASSERT_EQ(second.count(), 2);
    EXPECT_EQ(second.rows()[0].id, other.id);
    EXPECT_EQ(second.rows()[0].nazevKitu, QStringLiteral("DTPA"));
    EXPECT_EQ(second.rows()[1].nazevKitu, other.nazevKitu);

    // A result deleted on one station while the other still lists it: the other's deletion
    // finds nothing to delete and removes no other row in its place.
    ResultStore here, there;
    ASSERT_TRUE(here.open(station.resultsDatabasePath));
    ASSERT_TRUE(there.open(station.resultsDatabasePath));
    ResultRecord r1, r2;
    r1.nazevKitu = QStringLiteral("MAG3");
    r2.nazevKitu = QStringLiteral("DTPA");
    ASSERT_EQ(here.append(r1), 1);
    ASSERT_EQ(there.append(r2), 2);
    ASSERT_TRUE(here.remove(1));
    EXPECT_FALSE(there.remove(1));
    EXPECT_FALSE(there.read(1).has_value());
    EXPECT_EQ(there.count(), 1);
    EXPECT_EQ(there.read(2)->nazevKitu, QStringLiteral("DTPA"));
}
