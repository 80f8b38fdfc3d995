// Backups of the databases and their restore, on real SQLite files: a copy taken while another
// program writes, put back by the restore tool over changed and damaged files with the same
// rows; a damaged backup refused with nothing replaced; the daily copies kept for 30 days.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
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
