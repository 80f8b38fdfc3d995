// Backups of the databases and their restore, on real SQLite files: a copy taken while another
// program writes, put back by the restore tool over changed and damaged files with the same
// rows; a damaged backup refused with nothing replaced; the daily copies kept for 30 days.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "store/resultstore.h"
#include "support/scripteddialogs.h"
#include "support/pgserver.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::TempFolder;

namespace {

// A connection of the test's own (another program, or the test reading a file back).
class Sql {
public:
    explicit Sql(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.open();
    }
    ~Sql()
    {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        return q.exec(sql);
    }
    // Every row of `table` in rowid order, each as its values joined.
    QStringList rows(const QString &table)
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        QStringList out;
        if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table)))
            return {QStringLiteral("error")};
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            out << values.join(u'|');
        }
        return out;
    }

private:
    static inline int counter = 0;
    QString name_ = QStringLiteral("backup-test-%1").arg(++counter);
};

QByteArray sha(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

ToolRun restoreTool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TESSALY_BINARY_DIR "/tessaly-restore"), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// A program folder with kits, results (some with their counts) and an audit trail file.
class StationFiles {
public:
    StationFiles()
    {
        Station st;
        st.programFolder = dir.path();
        test::ScriptedDialogs quiet;
        prepareDatabases(st, quiet);
        KitCatalogue kits;
        kits.open(st.kitDatabasePath);
        for (int i = 1; i <= 3; ++i) {
            KitRecord k;
            k.id = i;
            k.nazevKitu = QString::fromUtf8("Kit č. %1").arg(i);
            k.metoda = i;
            k.cistota = 90 + i;
            kits.insert(k);
        }
        ResultStore results;
        results.open(st.resultsDatabasePath);
        for (int i = 0; i < 40; ++i) {
            ResultRecord r;
            r.datumMereni = QDateTime(QDate(2026, 3, 1).addDays(i), QTime(9, i % 60, 0));
            r.uzivatelM = QString::fromUtf8("Nováková");
            r.nazevKitu = QStringLiteral("Kit %1").arg(i % 3);
            r.metoda = 1;
            r.cistota = 90;
            r.spod1 = 100 + i;
            r.horn1 = 900 - i;
            StoredRawData raw;
            raw.raw.nuclide = QStringLiteral("Tc-99m");
            raw.raw.windowLow = 100 + i;
            results.append(r, i % 2 ? &raw : nullptr);
        }
        AuditTrail audit;
        audit.open(file(kAuditDatabaseFile));
        for (int i = 1; i <= 5; ++i) {
            TrailEntry e;
            e.event = TrailEvent::ResultStored;
            e.recordId = QString::number(i);
            e.operatorName = QString::fromUtf8("Nováková");
            audit.note(e);
        }
        audit.close();
    }
    QString file(const QString &name) const { return dir.file(name); }
    // What the files hold: every row of every table.
    QStringList content() const
    {
        QStringList all;
        all << Sql(file(kKitDatabaseFile)).rows(QStringLiteral("Kit"));
        all << Sql(file(kResultDatabaseFile)).rows(QStringLiteral("Result"));
        all << Sql(file(kResultDatabaseFile)).rows(QStringLiteral("Result_Data"));
        all << Sql(file(kAuditDatabaseFile)).rows(QStringLiteral("Trail"));
        return all;
    }
    // Where each result and trail row was made (the station and its MCA).
    QStringList origins() const
    {
        return Sql(file(kResultDatabaseFile)).rows(QStringLiteral("Result_Origin"))
               + Sql(file(kAuditDatabaseFile)).rows(QStringLiteral("Trail_Origin"));
    }
    TempFolder dir;
};

}  // namespace

// A backup taken while another program has a write under way holds what was committed; after
// the live files were changed (a result added and one deleted, the trail emptied) and kit.db
// damaged, the restore tool puts back exactly the backed-up rows, and what it replaced is kept.
TEST(Backup, RoundTripRestoresTheSameRows)
{
    SKIP_ON_SERVER("the station copies only its own SQLite files; a server is backed up by the server");
    StationFiles station;
    const QStringList before = station.content();
    ASSERT_EQ(before.size(), 3 + 40 + 20 + 5);
    const QStringList originsBefore = station.origins();
    ASSERT_EQ(originsBefore.size(), 40 + 5);
    TempFolder stick;
    const QString target = stick.file(QStringLiteral("Zaloha_2026-12-13_10-00"));
    {
        Sql other(station.file(kResultDatabaseFile));
        ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        ASSERT_TRUE(other.exec(QStringLiteral("DELETE FROM Result")));
        int idles = 0;
        BackupOptions paced;
        paced.betweenParts = [&] { ++idles; };
        const BackupReport r = backupDatabases(station.dir.path(), target, paced);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.files, QStringList({"kit.db", "Results.db", "audit.db"}));
        EXPECT_GE(idles, 3);
        other.exec(QStringLiteral("ROLLBACK"));
    }
    // A second backup into the same folder would mix two copies: refused.
    EXPECT_FALSE(backupDatabases(station.dir.path(), target).ok);

    // Changes after the backup, and a damaged kit catalogue.
    {
        ResultStore results;
        ASSERT_TRUE(results.open(station.file(kResultDatabaseFile)));
        ResultRecord r;
        r.nazevKitu = QStringLiteral("po záloze");
        ASSERT_TRUE(results.append(r));
        ASSERT_TRUE(results.remove(3));
        AuditTrail audit;
        ASSERT_TRUE(audit.open(station.file(kAuditDatabaseFile)));
        TrailEntry e;
        e.event = TrailEvent::ResultDeleted;
        e.recordId = QStringLiteral("3");
        e.reason = QString::fromUtf8("po záloze");
        e.operatorName = QString::fromUtf8("Nováková");
        ASSERT_TRUE(audit.note(e));
    }
    const QByteArray garbage(20000, 'x');
    station.dir.write(kKitDatabaseFile, garbage);
    ASSERT_NE(station.content(), before);

    const ToolRun run = restoreTool({QStringLiteral("--data-dir"), station.dir.path(), target});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Obnoveno"))) << run.out.toStdString();
    // The rows as backed up, and the restore itself as the trail's newest row.
    const QStringList after = station.content();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.mid(0, before.size()), before);
    EXPECT_TRUE(after.last().contains(QStringLiteral("backup_restored"))) << after.last().toStdString();
    // The origins of the results and trail rows go with them (and the restore's row has its own).
    const QStringList originsAfter = station.origins();
    ASSERT_EQ(originsAfter.size(), originsBefore.size() + 1);
    EXPECT_EQ(originsAfter.mid(0, originsBefore.size()), originsBefore);
    for (const QString &name : {kKitDatabaseFile, kResultDatabaseFile, kAuditDatabaseFile})
        EXPECT_EQ(integrityProblem(station.file(name)).toStdString(), "") << name.toStdString();
    ResultStore reopened;
    ASSERT_TRUE(reopened.open(station.file(kResultDatabaseFile)));
    EXPECT_EQ(reopened.count(), 40);
    // Number 41 was given after the backup: the next result after the restore takes 42, not
    // 41 again. Deleting that newest one frees 42, never a number from before the restore.
    ResultRecord next;
    EXPECT_EQ(reopened.append(next).value_or(-1), 42);
    ASSERT_TRUE(reopened.remove(42));
    EXPECT_EQ(reopened.append(next).value_or(-1), 42);

    // What the restore replaced is kept: the damaged catalogue byte for byte, the results as
    // they stood (one added, one deleted).
    const QStringList kept = QDir(station.file(kBackupFolderName))
                                 .entryList({QStringLiteral("pred-obnovou_*")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    const QDir keptDir(station.file(kBackupFolderName + u'/' + kept[0]));
    EXPECT_EQ(QFile(keptDir.filePath(kKitDatabaseFile)).size(), garbage.size());
    ResultStore old;
    ASSERT_TRUE(old.open(keptDir.filePath(kResultDatabaseFile)));
    EXPECT_EQ(old.count(), 40);
    EXPECT_FALSE(old.read(3).has_value());
}

// A backup that is not what was written is refused before anything is replaced: the live files
// stay byte for byte as they were and nothing is set aside.
TEST(Backup, ADamagedBackupIsRefusedAndNothingReplaced)
{
    SKIP_ON_SERVER("the station copies only its own SQLite files; a server is backed up by the server");
    const struct {
        const char *name;
        std::function<void(const QDir &)> damage;
        const char *told;
    } cases[] = {
        {"a byte changed",
         [](const QDir &d) {
             QFile f(d.filePath(kResultDatabaseFile));
             f.open(QIODevice::ReadWrite);
             f.seek(f.size() - 100);
             const char c = f.peek(1).at(0);
             f.write(QByteArray(1, char(c ^ 0x5A)));
         },
         "byl od zálohování změněn"},
        {"a file missing", [](const QDir &d) { QFile::remove(d.filePath(kKitDatabaseFile)); },
         "chybí"},
        {"no manifest", [](const QDir &d) { QFile::remove(d.filePath(kBackupManifestName)); },
         "chybí popis zálohy"},
        {"pages overwritten, manifest agreeing",
         [](const QDir &d) {
             const QString path = d.filePath(kResultDatabaseFile);
             QFile f(path);
             f.open(QIODevice::ReadWrite);
             const qint64 size = f.size();
             f.seek(4096);  // page 1 (the schema) left whole; the tables' pages garbled
             f.write(QByteArray(int(size - 4096), '\x7f'));
             f.close();
             // The manifest rewritten to agree with the damaged file.
             QFile m(d.filePath(kBackupManifestName));
             m.open(QIODevice::ReadOnly);
             QByteArray text = m.readAll();
             m.close();
             QFile again(path);
             again.open(QIODevice::ReadOnly);
             const QByteArray digest =
                 QCryptographicHash::hash(again.readAll(), QCryptographicHash::Sha256).toHex();
             QByteArrayList lines = text.split('\n');
             for (QByteArray &l : lines)
                 if (l.startsWith("Results.db;"))
                     l = "Results.db;" + QByteArray::number(size) + ';' + digest;
             m.open(QIODevice::WriteOnly | QIODevice::Truncate);
             m.write(lines.join('\n'));
         },
         "neprošel kontrolou integrity"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StationFiles station;
        TempFolder stick;
        const QString target = stick.file(QStringLiteral("zaloha"));
        ASSERT_TRUE(backupDatabases(station.dir.path(), target).ok);
        c.damage(QDir(target));
        // The live files changed since, so that a replacement would show.
        ASSERT_TRUE(Sql(station.file(kResultDatabaseFile)).exec(QStringLiteral("DELETE FROM Result WHERE ID > 20")));
        QList<QByteArray> live;
        for (const QString &name : {kKitDatabaseFile, kResultDatabaseFile, kAuditDatabaseFile})
            live << sha(station.file(name));

        for (const QStringList &args :
             {QStringList{QStringLiteral("--check"), target},
              QStringList{QStringLiteral("--data-dir"), station.dir.path(), target}}) {
            const ToolRun run = restoreTool(args);
            EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.told))) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QString::fromUtf8("nic nebylo nahrazeno"))) << run.err.toStdString();
        }
        QList<QByteArray> after;
        for (const QString &name : {kKitDatabaseFile, kResultDatabaseFile, kAuditDatabaseFile})
            after << sha(station.file(name));
        EXPECT_EQ(after, live);
        EXPECT_FALSE(QFileInfo::exists(station.file(kBackupFolderName)));
    }
}

// The trail's chain check judges audit.db of a backup too: a row changed in the copy (its
// manifest written anew, as a forger would) is found, and nothing is restored from it.
TEST(Backup, TheTrailChainCheckJudgesTheBackedUpTrail)
{
    SKIP_ON_SERVER("the station copies only its own SQLite files; a server is backed up by the server");
    StationFiles station;
    TempFolder stick;
    const QString target = stick.file(QStringLiteral("zaloha"));
    ASSERT_TRUE(backupDatabases(station.dir.path(), target).ok);

    const QByteArray key = readTrailKey(station.dir.path());
    ASSERT_FALSE(key.isEmpty());
    setAuditChainCheck([key](const QString &path, const QVector<TrailHead> &heads) {
        return trailChainProblem(path, heads, key);
    });
    const BackupCheck whole = checkBackup(target);
    EXPECT_TRUE(whole.ok) << whole.problems.join(u' ').toStdString();
    EXPECT_TRUE(whole.chainChecked);

    {
        Sql audit(QDir(target).filePath(kAuditDatabaseFile));
        audit.exec(QStringLiteral("DROP TRIGGER Trail_no_update"));
        audit.exec(QStringLiteral("UPDATE Trail SET reason = 'jiný' WHERE id = 3"));
    }
    {
        // The manifest told the altered copy's size and SHA-256, so only the chain can tell.
        QFile copy(QDir(target).filePath(kAuditDatabaseFile));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray bytes = copy.readAll();
        const QByteArray line = kAuditDatabaseFile.toUtf8() + ';' + QByteArray::number(bytes.size()) + ';' +
                                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n';
        QFile manifest(QDir(target).filePath(kBackupManifestName));
        ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
        QByteArray text;
        for (const QByteArray &l : manifest.readAll().split('\n'))
            if (!l.isEmpty())
                text += l.startsWith(kAuditDatabaseFile.toUtf8() + ';') ? line : l + '\n';
        manifest.close();
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write(text);
    }
    const BackupCheck broken = checkBackup(target);
    setAuditChainCheck({});
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(broken.chainChecked);
    EXPECT_TRUE(broken.problems.join(u' ').contains(QString::fromUtf8("řádek je 3"))) << broken.problems.join(u' ').toStdString();
    // The restore tool checks the chain itself.
    // (with the station's key, which is in the program folder).
    const ToolRun run = restoreTool({"--data-dir", station.dir.path(), "--check", target});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8("řádek je 3"))) << run.err.toStdString();
    // Records from before the trail (no head of it beside them) and no audit.db in the program
    // folder: the backup holds the two databases alone.
    QFile::remove(station.file(kAuditDatabaseFile));
    for (const QString &name : {kKitDatabaseFile, kResultDatabaseFile})
        EXPECT_TRUE(Sql(station.file(name)).exec(QStringLiteral("DROP TABLE Trail_Head")));
    const BackupReport two = backupDatabases(station.dir.path(), stick.file(QStringLiteral("bez")));
    ASSERT_TRUE(two.ok) << two.error.toStdString();
    EXPECT_EQ(two.files, QStringList({"kit.db", "Results.db"}));
    EXPECT_TRUE(checkBackup(stick.file(QStringLiteral("bez"))).ok);
}

// One copy a day into BACKUP/<date>, taken once however often it is asked for; the 30 newest
// days kept, anything else in BACKUP/ left alone.
TEST(Backup, DailyCopiesKeepTheLastThirtyDays)
{
    SKIP_ON_SERVER("the station copies only its own SQLite files; a server is backed up by the server");
    StationFiles station;
    const QDir backups(station.file(kBackupFolderName));
    QDir().mkpath(backups.filePath(QStringLiteral("pred-obnovou_2026-01-01_10-00-00")));
    const QDate first(2026, 1, 20);
    for (int day = 0; day < 33; ++day) {
        const QDate today = first.addDays(day);
        bool made = false;
        const BackupReport r = dailyBackup(station.dir.path(), today, {}, &made);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_TRUE(made);
        EXPECT_TRUE(dailyBackup(station.dir.path(), today, {}, &made).ok);
        EXPECT_FALSE(made) << "a second copy the same day";
    }
    QStringList dated = backups.entryList({QStringLiteral("2026-*")}, QDir::Dirs, QDir::Name);
    ASSERT_EQ(dated.size(), 30);
    EXPECT_EQ(dated.first(), first.addDays(3).toString(Qt::ISODate));
    EXPECT_EQ(dated.last(), first.addDays(32).toString(Qt::ISODate));
    EXPECT_TRUE(backups.exists(QStringLiteral("pred-obnovou_2026-01-01_10-00-00")));
    EXPECT_TRUE(checkBackup(backups.filePath(dated.last())).ok);
}

namespace {

// A copy paced by the test: it stops between two parts of Results.db (copied a page a part)
// until let go, so that the test acts while the copy is surely under way.
struct HeldCopy {
    std::atomic<bool> holding{false}, letGo{false};
    BackupOptions options(const QString &target)
    {
        BackupOptions o;
        o.pagesPerPart = 1;
        const QString part = QDir(target).filePath(kResultDatabaseFile + QStringLiteral(".part"));
        o.betweenParts = [this, part] {
            if (!QFileInfo::exists(part))
                return;
            holding = true;
            while (!letGo)
                QThread::msleep(2);
        };
        return o;
    }
};

int resultCount(const QString &path)
{
    ResultStore results;
    return results.open(path) ? results.count() : -1;
}

}  // namespace

// A result measured while a copy runs is stored at once (the copy holds no lock the store waits
// for) with its trail rows, is in the records, and is in the next copy: this one holds the
// moment it began at, whole and with a trail that reaches the heads its records carry.
TEST(Backup, AResultStoredDuringTheCopyIsInTheRecordsAndInTheNextCopy)
{
    SKIP_ON_SERVER("the station copies only its own SQLite files; a server is backed up by the server");
    StationFiles station;
    TempFolder stick;
    const QString first = stick.file(QStringLiteral("prvni")), next = stick.file(QStringLiteral("dalsi"));
    HeldCopy held;
    BackupJob job;
    ASSERT_TRUE(job.startCopy(station.dir.path(), first, held.options(first)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.holding.load(); }, 30000));
    EXPECT_FALSE(job.startCopy(station.dir.path(), next)) << "one copy of a job at a time";

    // The station's own store, as a measurement stores its result.
    OperatorState ops;
    AuditTrail trail(&ops);
    ASSERT_TRUE(trail.open(station.file(kAuditDatabaseFile)));
    ResultStore results;
    ASSERT_TRUE(results.open(station.file(kResultDatabaseFile)));
    results.setTrail(&trail);
    ResultRecord r;
    r.nazevKitu = QStringLiteral("MAG3 během zálohy");
    r.uzivatelM = QString::fromUtf8("Nováková");
    r.cistota = 96.5;
    const std::optional<int> id = results.append(r);
    ASSERT_TRUE(id.has_value()) << results.errorText().toStdString();
    EXPECT_TRUE(job.isRunning() && !held.letGo) << "the store waited for the copy";
    EXPECT_EQ(resultCount(station.file(kResultDatabaseFile)), 41);

    held.letGo = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job.isRunning(); }, 60000));
    ASSERT_TRUE(job.report().ok) << job.report().error.toStdString();

    const QByteArray key = readTrailKey(station.dir.path());
    setAuditChainCheck([key](const QString &path, const QVector<TrailHead> &heads) {
        return trailChainProblem(path, heads, key);
    });
    const BackupCheck copied = checkBackup(first);
    EXPECT_TRUE(copied.ok) << copied.problems.join(u'|').toStdString();
    EXPECT_TRUE(copied.chainChecked);
    EXPECT_EQ(resultCount(QDir(first).filePath(kResultDatabaseFile)), 40) << "the moment the copy began at";

    const BackupReport again = backupDatabases(station.dir.path(), next);
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    const BackupCheck nextCopy = checkBackup(next);
    setAuditChainCheck({});
    EXPECT_TRUE(nextCopy.ok) << nextCopy.problems.join(u'|').toStdString();
    ResultStore inNext;
    ASSERT_TRUE(inNext.open(QDir(next).filePath(kResultDatabaseFile)));
    const std::optional<ResultRecord> stored = inNext.read(*id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->nazevKitu, r.nazevKitu);
    EXPECT_GT(again.head.row, job.report().head.row);
}

// A copy cancelled half-way leaves nothing: the folder it made is gone, a folder that was there
// keeps only what it held.
TEST(Backup, ACancelledCopyLeavesNothing)
{
    SKIP_ON_SERVER("the station copies only its own SQLite files; a server is backed up by the server");
    StationFiles station;
    TempFolder stick;
    const QString made = stick.file(QStringLiteral("nova"));
    ASSERT_TRUE(QDir().mkpath(stick.file(QStringLiteral("USB"))));
    stick.write(QStringLiteral("USB/jine.txt"), "cizí soubor");
    for (const QString &target : {made, stick.file(QStringLiteral("USB"))}) {
        SCOPED_TRACE(target.toStdString());
        HeldCopy held;
        BackupJob job;
        ASSERT_TRUE(job.startCopy(station.dir.path(), target, held.options(target)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.holding.load(); }, 30000));
        job.cancel();
        held.letGo = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !job.isRunning(); }, 60000));
        EXPECT_FALSE(job.report().ok);
        EXPECT_TRUE(job.report().cancelled);
    }
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(QDir(stick.file(QStringLiteral("USB"))).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("jine.txt")});
}

// The daily copies within the limits of STANICE.CFG: the oldest go first, by count and by the
// space they take; the newest copy stays, and so does the last copy whose trail passed its
// check when the newer ones are marked; a dated folder without a manifest (a copy broken off)
// goes; anything else in BACKUP/ stays.
TEST(Backup, DailyCopiesStayWithinTheLimitsOfStaniceCfg)
{
    SKIP_ON_SERVER("the station copies only its own SQLite files; a server is backed up by the server");
    const QDate first(2026, 3, 1);
    struct Case {
        const char *name;
        QByteArray settings;   // STANICE.CFG
        int days;
        int trailBrokenFrom;   // the day from which the trail fails its check (-1: never)
        std::function<QStringList(const QStringList &all, qint64 copyBytes)> kept;
    };
    const auto newest = [](int n) {
        return [n](const QStringList &all, qint64) { return all.mid(all.size() - n); };
    };
    const Case cases[] = {
        {"by count", "[Nazev stanice]\r\nRadiofarmacie 1\r\n[Denni zalohy pocet]\r\n3\r\n", 6, -1, newest(3)},
        {"by size", "[Nazev stanice]\r\nRadiofarmacie 1\r\n[Denni zalohy MB]\r\n1\r\n", 6, -1,
         [](const QStringList &all, qint64 copyBytes) {
             const int fit = int(std::max<qint64>(1, kMegabyte / copyBytes));
             return all.mid(all.size() - std::min<int>(fit, all.size()));
         }},
        {"the last clean copy", "[Denni zalohy pocet]\r\n2\r\n", 5, 2,
         [](const QStringList &all, qint64) { return QStringList{all[1], all[4]}; }},
        {"only marked copies, count 1", "[Denni zalohy pocet]\r\n1\r\n", 3, 0, newest(1)},
        {"defaults: 30 copies", "[Nazev stanice]\r\nRadiofarmacie 1\r\n", 6, -1, newest(6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StationFiles station;
        {
            // Space the copies take: a spectrum-sized blob in the records.
            Sql records(station.file(kResultDatabaseFile));
            ASSERT_TRUE(records.exec(QStringLiteral("CREATE TABLE Vypln (b BLOB)")));
            ASSERT_TRUE(records.exec(QStringLiteral("INSERT INTO Vypln VALUES (randomblob(300000))")));
        }
        station.dir.write(kStationSettingsFile, c.settings);
        const QDir backups(station.file(kBackupFolderName));
        QDir().mkpath(backups.filePath(QStringLiteral("pred-obnovou_2026-01-01_10-00-00")));
        QDir().mkpath(backups.filePath(QStringLiteral("2026-02-27")));  // broken off: no manifest
        station.dir.write(kBackupFolderName + QStringLiteral("/2026-02-27/Results.db.part"), "x");
        QStringList all;
        qint64 copyBytes = 0;
        BackupReport last;
        for (int day = 0; day < c.days; ++day) {
            if (day == c.trailBrokenFrom) {
                Sql audit(station.file(kAuditDatabaseFile));
                ASSERT_TRUE(audit.exec(QStringLiteral("DROP TRIGGER Trail_no_update")));
                ASSERT_TRUE(audit.exec(QStringLiteral("UPDATE Trail SET reason = 'jiný' WHERE id = 2")));
            }
            bool made = false;
            last = dailyBackup(station.dir.path(), first.addDays(day), {}, &made);
            ASSERT_TRUE(last.ok) << last.error.toStdString();
            ASSERT_TRUE(made);
            EXPECT_EQ(QFileInfo::exists(backups.filePath(first.addDays(day).toString(Qt::ISODate) + u'/'
                                                         + kBackupTrailMarkName)),
                      c.trailBrokenFrom >= 0 && day >= c.trailBrokenFrom);
            all << first.addDays(day).toString(Qt::ISODate);
            if (day == 0) {
                QDirIterator it(backups.filePath(all[0]), QDir::Files);
                while (it.hasNext())
                    copyBytes += QFileInfo(it.next()).size();
            }
        }
        ASSERT_GT(copyBytes, 300000);
        const QStringList kept = backups.entryList({QStringLiteral("2026-*")}, QDir::Dirs, QDir::Name);
        EXPECT_EQ(kept.join(u' ').toStdString(), c.kept(all, copyBytes).join(u' ').toStdString());
        EXPECT_TRUE(backups.exists(QStringLiteral("pred-obnovou_2026-01-01_10-00-00")));
        for (const QString &name : kept)
            EXPECT_TRUE(QFileInfo::exists(backups.filePath(name + u'/' + kBackupManifestName))) << name.toStdString();
        EXPECT_TRUE(checkBackup(backups.filePath(kept.last())).ok);
        EXPECT_TRUE(last.notes.isEmpty() || QString(c.name).startsWith(QStringLiteral("only marked")))
            << last.notes.join(u'|').toStdString();
    }
}

// The limits as STANICE.CFG gives them: missing lines keep the defaults, a value that is not a
// usable whole number keeps the default and is said (never taken as "no limit").
TEST(Backup, TheLimitsReadFromStaniceCfg)
{
    const struct {
        QByteArray file;
        int copies;
        qint64 megabytes;
        int problems;
    } cases[] = {
        {"", kKeptDailyBackups, kDailyBackupsMegabytes, 0},
        {"[Nazev stanice]\r\nRadiofarmacie\r\n", kKeptDailyBackups, kDailyBackupsMegabytes, 0},
        {"\xEF\xBB\xBF[Nazev stanice]\nA\n[denni zalohy POCET]\n 7 \n[Denni zalohy MB]\n0\n", 7, 0, 0},
        {"[Denni zalohy pocet]\r\n0\r\n[Denni zalohy MB]\r\nhodne\r\n", kKeptDailyBackups, kDailyBackupsMegabytes, 2},
        {"[Denni zalohy pocet]\r\n-3\r\n[Denni zalohy MB]\r\n2,5\r\n", kKeptDailyBackups, kDailyBackupsMegabytes, 2},
        {"[Denni zalohy MB]\r\n", kKeptDailyBackups, kDailyBackupsMegabytes, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TempFolder folder;
        if (!c.file.isEmpty())
            folder.write(kStationSettingsFile, c.file);
        QStringList problems;
        const BackupLimits limits = readBackupLimits(folder.path(), &problems);
        EXPECT_EQ(limits.copies, c.copies);
        EXPECT_EQ(limits.megabytes, c.megabytes);
        EXPECT_EQ(problems.size(), c.problems) << problems.join(u'|').toStdString();
        for (const QString &p : problems)
            EXPECT_TRUE(p.contains(QStringLiteral("STANICE.CFG")) && p.contains(QStringLiteral("platí")))
                << p.toStdString();
    }
}

// No copy is started on a disk it would fill (the free space read through the function given,
// not from the real disk): the copy needs the files' size and, on the station's own disk, a
// margin beyond it. A copy that fits but leaves too little for the next one is made and warns.
TEST(Backup, ACopyThatWouldFillTheDiskIsNotStarted)
{
    SKIP_ON_SERVER("the station copies only its own SQLite files; a server is backed up by the server");
    StationFiles station;
    const qint64 need = backupNeedBytes(station.dir.path());
    ASSERT_GT(need, 0);
    const QDate day(2026, 5, 4);
    const QString folder = station.file(kBackupFolderName + QStringLiteral("/2026-05-04"));
    const struct {
        const char *name;
        qint64 freeBefore, freeAfter;
        bool made;
        bool warned;
    } cases[] = {
        {"room for this copy and the next", need * 3 + kBackupDiskMargin * 2, need * 2 + kBackupDiskMargin, true, false},
        {"room for this copy only", need + kBackupDiskMargin + 4096, kBackupDiskMargin, true, true},
        {"the margin would be eaten", need + kBackupDiskMargin - 1, -1, false, false},
        {"a nearly full disk", 10 * kMegabyte, -1, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(station.file(kBackupFolderName)).removeRecursively();
        int reads = 0;
        BackupOptions o;
        o.freeSpace = [&](const QString &where) {
            EXPECT_TRUE(QDir(station.dir.path()).relativeFilePath(where).startsWith(kBackupFolderName)
                        || where == station.dir.path())
                << where.toStdString();
            return ++reads == 1 ? c.freeBefore : c.freeAfter;
        };
        bool made = false;
        const BackupReport r = dailyBackup(station.dir.path(), day, o, &made);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(r.ok, c.made) << r.error.toStdString();
        EXPECT_EQ(r.diskShort, !c.made);
        EXPECT_EQ(QFileInfo::exists(QDir(folder).filePath(kBackupManifestName)), c.made);
        if (!c.made) {
            EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing written";
            EXPECT_TRUE(r.error.contains(QStringLiteral("Záloha nebyla pořízena"))) << r.error.toStdString();
            EXPECT_TRUE(r.error.contains(QStringLiteral("STANICE.CFG"))) << r.error.toStdString();
            EXPECT_TRUE(r.error.contains(QStringLiteral("jen %1 MB").arg(c.freeBefore / kMegabyte)))
                << r.error.toStdString();
        }
        EXPECT_EQ(!r.diskWarning.isEmpty(), c.warned) << r.diskWarning.toStdString();
        if (c.warned) {
            EXPECT_TRUE(r.diskWarning.contains(QString::fromUtf8("příští denní záloha")))
                << r.diskWarning.toStdString();
        }
    }
    // A copy chosen by the operator into a folder on the station's own disk keeps the margin too.
    TempFolder stick;
    BackupOptions usb;
    usb.freeSpace = [&](const QString &) { return need + kMegabyte; };
    const BackupReport full = backupDatabases(station.dir.path(), stick.file(QStringLiteral("z")), usb);
    EXPECT_TRUE(full.diskShort);
    EXPECT_FALSE(QFileInfo::exists(stick.file(QStringLiteral("z"))));
    EXPECT_TRUE(full.error.contains(QString::fromUtf8("musí zůstat"))) << full.error.toStdString();
}
