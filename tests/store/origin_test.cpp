// Where each record was made: every stored result and every audit-trail row names the station
// (STANICE.CFG) and the MCA's serial number, in tables of their own (Result_Origin, Trail_Origin)
// written in the record's own transaction, on the station's files and on a server alike.
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "core/recordorigin.h"
#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/recordsets.h"
#include "store/resultqueue.h"
#include "store/resultstore.h"
#include "support/linkstate.h"
#include "support/pgserver.h"
#include "support/qtwarnings.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

namespace tessaly {

namespace {

using test::TempFolder;

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

ResultRecord result(const char *kit)
{
    ResultRecord r;
    r.datumMereni = QDateTime::currentDateTime();
    r.uzivatelM = u("Novák");
    r.nazevKitu = u(kit);
    r.metoda = 1;
    r.nuklid = QStringLiteral("Tc-99m");
    r.cistota = 90;
    r.spod1 = 100;
    r.horn1 = 900;
    return r;
}

// SQL behind the station's back: on its own file, or on its server database as the server's
// superuser.
bool insider(const TempFolder &folder, const QString &file, const QString &sql)
{
    if (test::testsOnServer())
        return test::serverExec(folder.serverDatabase(), sql);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("insider"));
        db.setDatabaseName(folder.file(file));
        ok = db.open() && QSqlQuery(db).exec(sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("insider"));
    return ok;
}

// A station as its start leaves it: named by STANICE.CFG, the trail and the record sets bound.
struct NamedStation {
    explicit NamedStation(const char *name)
    {
        folder.write(kStationNameFile, QByteArray("[Nazev stanice]\r\n") + name + "\r\n");
        st.programFolder = folder.path();
        st.ops.operatorName = u("Novák");
        st.dialogs = &dialogs;
        prepareDatabases(st, dialogs);
    }
    bool bind()
    {
        trail.setOrigin(stationOriginSource(st));
        if (!trail.open(databasePath(folder.path(), kAuditDatabaseFile)))
            return false;
        st.trail = &trail;
        return bindRecordSets(st, dialogs, sets);
    }
    QHash<qint64, RecordOrigin> trailOrigins()
    {
        QHash<qint64, RecordOrigin> o;
        EXPECT_TRUE(trail.readOrigins(&o));
        return o;
    }
    QVector<TrailRow> trailRows()
    {
        QVector<TrailRow> rows;
        EXPECT_TRUE(trail.readAll(&rows));
        return rows;
    }

    TempFolder folder;
    Station st;
    test::ScriptedDialogs dialogs;
    AuditTrail trail{&st.ops};
    RecordSets sets;
};

TEST(RecordOrigins, EachResultAndTrailRowNamesItsStationAndTheMcaItWasMadeWith)
{
    NamedStation a("Radiofarmacie – stanice A");
    ASSERT_TRUE(a.bind()) << a.dialogs.texts().join(u'|').toStdString();
    const QString name = u("Radiofarmacie – stanice A");
    EXPECT_EQ(stationName(a.folder.path()), name);

    LinkStateTestAccess::setSerial(a.st.link, u("SN-1"));
    ResultRecord first = result("MAG3");
    ASSERT_TRUE(a.sets.results.append(first)) << a.sets.results.errorText().toStdString();
    // The MCA changed and gives no serial: the next result says so, never the last one's.
    LinkStateTestAccess::setSerial(a.st.link, QString());
    ResultRecord second = result("DTPA");
    ASSERT_TRUE(a.sets.results.append(second));

    EXPECT_EQ(a.sets.results.readOrigin(first.id), std::optional(RecordOrigin{name, u("SN-1")}));
    EXPECT_EQ(a.sets.results.readOrigin(second.id), std::optional(RecordOrigin{name, QString()}));
    EXPECT_EQ(a.sets.results.originsFor({second, first}),
              (QVector<std::optional<RecordOrigin>>{RecordOrigin{name, QString()}, RecordOrigin{name, u("SN-1")}}));
    // The trail's image of the result holds it too (the records check compares them).
    bool imaged = false;
    for (const TrailRow &row : a.trailRows())
        if (row.event == QLatin1String("result_stored") && row.recordId == QString::number(first.id)
            && row.state == QLatin1String("pending"))
            imaged = row.newValues.contains(u("\"Puvod\":{\"MCA\":\"SN-1\",\"Stanice\":\"Radiofarmacie – stanice A\"}"));
    EXPECT_TRUE(imaged);

    // The newest result deleted frees its number: the next one under it names its own MCA.
    ASSERT_TRUE(a.sets.results.remove(second.id, u("omyl")));
    EXPECT_FALSE(a.sets.results.readOrigin(second.id).has_value());
    LinkStateTestAccess::setSerial(a.st.link, u("SN-2"));
    ResultRecord third = result("MAG3");
    ASSERT_TRUE(a.sets.results.append(third));
    ASSERT_EQ(third.id, second.id);
    EXPECT_EQ(a.sets.results.readOrigin(third.id), std::optional(RecordOrigin{name, u("SN-2")}));

    // Every trail row written has its origin, with the MCA of its moment.
    const QVector<TrailRow> rows = a.trailRows();
    const QHash<qint64, RecordOrigin> origins = a.trailOrigins();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(origins.size(), rows.size());
    for (const TrailRow &row : rows) {
        ASSERT_TRUE(origins.contains(row.id)) << row.id;
        EXPECT_EQ(origins[row.id].station, name);
    }
    EXPECT_EQ(origins[rows.first().id].mcaSerial, u("SN-1"));
    EXPECT_EQ(origins[rows.last().id].mcaSerial, u("SN-2"));

    // A result from before origins were kept has none.
    ASSERT_TRUE(insider(a.folder, kResultDatabaseFile,
                        u("INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, "
                          "Spod_1, Spod_2, Horn_1, Horn_2, Cistota, Necistota, Pozadi) VALUES (90, "
                          "'2020-01-01 08:00:00', 'X', 'MAG3', 1, 'Tc-99m', 1, 0, 9, 0, 90, 0, 0)")));
    EXPECT_FALSE(a.sets.results.readOrigin(90).has_value());
    EXPECT_EQ(originLine(a.sets.results.readOrigin(90)), u("neuvedeno"));
    EXPECT_EQ(originLine(RecordOrigin{name, u("SN-2")}), u("Radiofarmacie – stanice A · MCA v. č. SN-2"));
    EXPECT_TRUE(a.dialogs.shown.isEmpty()) << a.dialogs.texts().join(u'|').toStdString();
}

TEST(RecordOrigins, ARecordWhoseOriginCannotBeWrittenIsNotWrittenEither)
{
    // On a server the driver frees the refused statement inside the transaction the refusal
    // aborted, and says so; the rollback that follows is what this test checks.
    test::QtWarningsFail qtWarnings;
    qtWarnings.expect(QStringLiteral("Unable to free statement"));
    NamedStation a("Odmítnutá");
    // The origins' tables refuse this station's name: the record and its origin go in one
    // transaction, so neither is there afterwards.
    const QString refuse = u("CHECK (Stanice <> 'Odmítnutá')");
    if (test::testsOnServer()) {
        ASSERT_TRUE(insider(a.folder, {}, u("ALTER TABLE Result_Origin ADD CONSTRAINT odmitnuta ") + refuse));
        ASSERT_TRUE(insider(a.folder, {}, u("ALTER TABLE Trail_Origin ADD CONSTRAINT odmitnuta CHECK "
                                            "(station <> 'Odmítnutá')")));
    } else {
        ASSERT_TRUE(insider(a.folder, kResultDatabaseFile,
                            u("CREATE TABLE Result_Origin (ID INTEGER NOT NULL PRIMARY KEY, Stanice TEXT "
                              "NOT NULL ") + refuse + u(", MCA TEXT NOT NULL)")));
        ASSERT_TRUE(insider(a.folder, kAuditDatabaseFile,
                            u("CREATE TABLE Trail_Origin (id INTEGER NOT NULL PRIMARY KEY, station TEXT "
                              "NOT NULL CHECK (station <> 'Odmítnutá'), mca_serial TEXT NOT NULL)")));
    }
    ASSERT_TRUE(a.bind());
    a.dialogs.shown.clear();

    // No trail row goes in without its origin: the result is refused before it is stored.
    ResultRecord r = result("MAG3");
    EXPECT_FALSE(a.sets.results.append(r).has_value());
    EXPECT_EQ(a.sets.results.count(), 0);
    EXPECT_TRUE(a.trailRows().isEmpty());

    // With a trail that takes its row, the result's own origin is refused: no result either,
    // and its trail row says the store was not done.
    a.trail.setOrigin([] { return RecordOrigin{u("Přijatá"), u("SN-1")}; });
    EXPECT_FALSE(a.sets.results.append(r).has_value());
    EXPECT_EQ(a.sets.results.count(), 0);
    const QVector<TrailRow> rows = a.trailRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].state, u("pending"));
    EXPECT_EQ(rows[1].state, u("not_done"));
    EXPECT_EQ(a.trailOrigins().size(), 2);
}

TEST(RecordOrigins, AQueuedResultKeepsWhereItWasMeasured)
{
    TempFolder folder;
    ResultQueue queue;
    queue.setPath(folder.file(kResultQueueFile));
    ResultRecord r = result("MAG3");
    ASSERT_TRUE(queue.push(r, nullptr, RecordOrigin{u("Stanice B"), u("SIM-B")}));
    const std::optional<QueuedResult> next = queue.first();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->origin, std::optional(RecordOrigin{u("Stanice B"), u("SIM-B")}));
}

}  // namespace
}  // namespace tessaly
