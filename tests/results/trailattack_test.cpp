// The audit trail against somebody with access to the station's files: the last rows cut off,
// rows removed and every hash computed again, audit.db swapped for an older backup copy, and
// audit.db deleted. Each attack is made on a copy of a program folder written by the station's
// own stores, through SQLite directly, and each is found by the check behind "Audit", by the
// start (the trail refused, never made anew) and by "tessaly-restore --check" on a backup
// treated the same way. A trail kept before the key goes on under the key; the check runs
// beside a live event loop under its progress window.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QWidget>
#include <QApplication>
#include <gtest/gtest.h>

#include <functional>

#include "core/station.h"
#include "core/stationlog.h"
#include "core/resultwindows.h"
#include "results/auditcheck.h"
#include "results/resultsbrowser.h"
#include "store/audittrail.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/recordsets.h"
#include "store/trailhead.h"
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

// Raw SQL on one file through a connection of its own, as another program would run it.
class Raw {
public:
    explicit Raw(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        ok_ = db.open();
    }
    ~Raw()
    {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        return ok_ && q.exec();
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

private:
    static inline int counter = 0;
    QString name_ = QStringLiteral("attack-%1").arg(++counter);
    bool ok_ = false;
};

// One trail row written as the station writes it.
bool insertRow(Raw &audit, const TrailRow &r)
{
    const auto text = [](const QString &v) { return v.isNull() ? QStringLiteral("") : v; };
    return audit.exec(QStringLiteral("INSERT INTO Trail (id, time, operator, event, record_id, "
                                     "old_values, new_values, reason, state, refers_to, prev_hash, "
                                     "hash) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"),
                      {r.id, text(r.time), text(r.operatorName), text(r.event), text(r.recordId),
                       text(r.oldValues), text(r.newValues), text(r.reason), text(r.state),
                       r.refersTo, r.prevHash, r.hash});
}

void copyFolder(const QString &from, const QString &to)
{
    for (const QFileInfo &f : QDir(from).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), QDir(to).filePath(f.fileName()));
}

// Every row of a trail file, in order.
QVector<TrailRow> trailRows(const QString &path)
{
    AuditTrail t;
    QVector<TrailRow> rows;
    if (t.openCopy(path))
        t.readAll(&rows);
    return rows;
}

// The forger's part of a backup: the manifest made to tell the changed files' sizes and hashes
// (and the head of the trail as it now is); a file gone is left out of it.
void forgeManifest(const QString &backup)
{
    const QDir dir(backup);
    QByteArray text = "Tessaly - zaloha databazi\n";
    for (const QString &name : {kKitDatabaseFile, kResultDatabaseFile, kAuditDatabaseFile}) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        text += name.toUtf8() + ';' + QByteArray::number(bytes.size()) + ';'
                + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n';
    }
    const QVector<TrailRow> rows = trailRows(dir.filePath(kAuditDatabaseFile));
    if (!rows.isEmpty())
        text += kManifestHeadName.toUtf8() + ';' + QByteArray::number(rows.last().id) + ';'
                + rows.last().hash.toLatin1() + '\n';
    QFile m(dir.filePath(kBackupManifestName));
    ASSERT_TRUE(m.open(QIODevice::WriteOnly | QIODevice::Truncate));
    m.write(text);
}

struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

ToolRun restoreCheck(const QString &programFolder, const QString &backup)
{
    QProcess p;
    p.start(QStringLiteral(TESSALY_BINARY_DIR "/tessaly-restore"),
            {QStringLiteral("--data-dir"), programFolder, QStringLiteral("--check"), backup});
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

KitRecord kit(int id, const char *name)
{
    KitRecord k;
    k.id = id;
    k.nazevKitu = QString::fromUtf8(name);
    k.metoda = 1;
    k.cistota = 95;
    k.necistota = 5;
    return k;
}

ResultRecord result(const char *kitName, int minute)
{
    ResultRecord r;
    r.datumMereni = QDateTime(QDate(2026, 12, 14), QTime(9, minute, 0));
    r.uzivatelM = u("Novák");
    r.nazevKitu = QString::fromUtf8(kitName);
    r.metoda = 1;
    r.nuklid = QStringLiteral("Tc-99m");
    r.spod1 = 10;
    r.horn1 = 90;
    r.cistota = 90;
    r.necistota = 5;
    return r;
}

// A program folder as the station leaves it: the trail opened beside the databases, kits and
// results stored (one deleted) through the station's stores; a daily backup taken half way
// (BACKUP/<date>, the "older backup copy").
struct StationFolder {
    TempFolder folder;
    QString olderBackup;

    StationFolder()
    {
        Station st;
        st.programFolder = folder.path();
        ScriptedDialogs dialogs;
        st.dialogs = &dialogs;
        st.ops.operatorName = u("Dvořák");
        prepareDatabases(st, dialogs);
        AuditTrail trail(&st.ops);
        EXPECT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile))) << trail.errorText().toStdString();
        st.trail = &trail;
        RecordSets sets;
        EXPECT_TRUE(bindRecordSets(st, dialogs, sets));
        EXPECT_TRUE(sets.kits.insert(kit(1, "MAG3")));
        EXPECT_TRUE(sets.kits.insert(kit(2, "DTPA")));
        for (int i = 0; i < 3; ++i) {
            ResultRecord r = result("MAG3", i);
            EXPECT_TRUE(sets.results.append(r).has_value());
        }
        const BackupReport older = dailyBackup(folder.path(), QDate(2026, 12, 13));
        EXPECT_TRUE(older.ok) << older.error.toStdString();
        EXPECT_TRUE(older.trailProblem.isEmpty()) << older.trailProblem.toStdString();
        olderBackup = older.folder;
        ResultRecord later = result("DTPA", 30);
        EXPECT_TRUE(sets.results.append(later).has_value());
        EXPECT_TRUE(sets.results.remove(1, u("Chybně označený vzorek")));
        EXPECT_TRUE(sets.kits.update(2, kit(2, "DTPA-E"), u("Nový název")));
    }
};

// The attacks, each on the folder (a program folder or a backup) it is given.
struct Attack {
    const char *what;
    std::function<void(const QString &folder, const StationFolder &station)> make;
    const char *found;  // what the check's text says
};

const Attack kAttacks[] = {
    {"the last rows deleted",
     [](const QString &folder, const StationFolder &) {
         Raw audit(QDir(folder).filePath(kAuditDatabaseFile));
         ASSERT_TRUE(audit.exec(QStringLiteral("DROP TRIGGER Trail_no_delete")));
         ASSERT_TRUE(audit.exec(QStringLiteral("DELETE FROM Trail WHERE id > (SELECT MAX(id) - 3 FROM Trail)")));
     },
     "chybí řádky"},
    {"a row removed and every hash computed again, the heads written anew",
     [](const QString &folder, const StationFolder &) {
         const QString path = QDir(folder).filePath(kAuditDatabaseFile);
         QVector<TrailRow> rows = trailRows(path);
         ASSERT_GE(rows.size(), 6);
         rows.remove(3);  // the row that stored result 2 goes
         Raw audit(path);
         ASSERT_TRUE(audit.exec(QStringLiteral("DROP TRIGGER Trail_no_delete")));
         ASSERT_TRUE(audit.exec(QStringLiteral("DELETE FROM Trail")));
         QString prev(64, u'0');
         for (qsizetype i = 0; i < rows.size(); ++i) {
             TrailRow &r = rows[i];
             r.id = i + 1;
             r.prevHash = prev;
             r.hash = trailRowHash(r);  // the only rule there is without the key
             prev = r.hash;
             ASSERT_TRUE(insertRow(audit, r));
         }
         // The heads beside the records made to name the new last row.
         for (const QString &name : {kKitDatabaseFile, kResultDatabaseFile})
             ASSERT_TRUE(Raw(QDir(folder).filePath(name))
                             .exec(QStringLiteral("UPDATE Trail_Head SET Row_Number = ?, Hash = ?"),
                                   {rows.last().id, rows.last().hash}));
     },
     "přepočten bez klíče"},
    {"audit.db replaced by an older backup copy",
     [](const QString &folder, const StationFolder &station) {
         const QString path = QDir(folder).filePath(kAuditDatabaseFile);
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_TRUE(QFile::copy(QDir(station.olderBackup).filePath(kAuditDatabaseFile), path));
     },
     "chybí řádky"},
    {"audit.db deleted",
     [](const QString &folder, const StationFolder &) {
         ASSERT_TRUE(QFile::remove(QDir(folder).filePath(kAuditDatabaseFile)));
     },
     "chybí"},
};

AuditCheckFiles filesOf(const QString &folder)
{
    return {databasePath(folder, kAuditDatabaseFile), databasePath(folder, kKitDatabaseFile),
            databasePath(folder, kResultDatabaseFile)};
}

}  // namespace

TEST(TrailAttack, EveryAttackIsFoundByAuditTheStartAndTheRestoreCheck)
{
    SKIP_ON_SERVER("the attacks go through the station's own files");
    const StationFolder station;
    if (HasFailure())
        return;

    // The untouched folder passes all three.
    {
        TempFolder copy;
        copyFolder(station.folder.path(), copy.path());
        const AuditCheck audit = runAuditCheck(filesOf(copy.path()));
        EXPECT_TRUE(audit.chain.intact) << trailCheckText(audit.chain).toStdString();
        EXPECT_GT(audit.chain.keyedFrom, 0);
        EXPECT_TRUE(audit.records.findings.isEmpty()) << recordCheckText(audit.records).toStdString();
        AuditTrail start;
        EXPECT_TRUE(start.open(databasePath(copy.path(), kAuditDatabaseFile))) << start.errorText().toStdString();
        start.close();
        TempFolder stick;
        const BackupReport backup = backupDatabases(copy.path(), stick.file(QStringLiteral("zaloha")));
        ASSERT_TRUE(backup.ok) << backup.error.toStdString();
        EXPECT_TRUE(backup.trailProblem.isEmpty()) << backup.trailProblem.toStdString();
        const ToolRun run = restoreCheck(copy.path(), backup.folder);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    for (const Attack &attack : kAttacks) {
        SCOPED_TRACE(attack.what);
        TempFolder copy;
        copyFolder(station.folder.path(), copy.path());
        // A backup of the folder as it was, attacked the same way, its manifest forged.
        TempFolder stick;
        const BackupReport backup = backupDatabases(copy.path(), stick.file(QStringLiteral("zaloha")));
        ASSERT_TRUE(backup.ok) << backup.error.toStdString();
        attack.make(copy.path(), station);
        attack.make(backup.folder, station);
        forgeManifest(backup.folder);
        if (HasFailure())
            return;

        // "Audit".
        const AuditCheck audit = runAuditCheck(filesOf(copy.path()));
        EXPECT_FALSE(audit.chain.intact);
        EXPECT_TRUE(trailCheckText(audit.chain).contains(u(attack.found)))
            << trailCheckText(audit.chain).toStdString();

        // The start: refused like a damaged file, nothing made in its place.
        const bool wasThere = QFileInfo::exists(copy.file(kAuditDatabaseFile));
        const QByteArray before = copy.read(kAuditDatabaseFile);
        AuditTrail start;
        EXPECT_FALSE(start.open(databasePath(copy.path(), kAuditDatabaseFile)));
        EXPECT_TRUE(start.errorText().contains(u("ze zálohy"))) << start.errorText().toStdString();
        TrailEntry entry;
        entry.event = TrailEvent::Login;
        EXPECT_FALSE(start.note(entry));  // every change refused meanwhile
        start.close();
        EXPECT_EQ(QFileInfo::exists(copy.file(kAuditDatabaseFile)), wasThere);
        EXPECT_EQ(copy.read(kAuditDatabaseFile), before);

        // The backup made now is made, and marked.
        TempFolder second;
        const BackupReport marked = backupDatabases(copy.path(), second.file(QStringLiteral("zaloha")));
        EXPECT_TRUE(marked.ok) << marked.error.toStdString();
        EXPECT_FALSE(marked.trailProblem.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(QDir(marked.folder).filePath(kBackupTrailMarkName)));
        EXPECT_TRUE(second.read(QStringLiteral("zaloha/") + kBackupManifestName).contains("NEPROSLA"));

        // The restore tool.
        const ToolRun run = restoreCheck(copy.path(), backup.folder);
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(u("nic nebylo nahrazeno"))) << run.err.toStdString();
    }
}

// A trail written before the key (every row by plain SHA-256, no head beside the records) is
// taken over: its rows stay and still pass, a row names the switch, every later row is keyed, the
// key file is made readable by the owner and the group only, and the records get their head.
TEST(TrailAttack, AnOlderUnkeyedTrailGoesOnUnderTheKey)
{
    SKIP_ON_SERVER("the key and the heads belong to the station's own files");
    TempFolder folder;
    Station st;
    st.programFolder = folder.path();
    ScriptedDialogs dialogs;
    prepareDatabases(st, dialogs);
    const QString path = databasePath(folder.path(), kAuditDatabaseFile);
    {
        Raw audit(path);
        ASSERT_TRUE(audit.exec(dialect::createTrail(Engine::Sqlite)));
        QString prev(64, u'0');
        for (int id = 1; id <= 3; ++id) {
            TrailRow r;
            r.id = id;
            r.time = QStringLiteral("2025-01-0%1T08:00:00+01:00").arg(id);
            r.operatorName = u("Dvořák");
            r.event = QStringLiteral("login");
            r.state = QStringLiteral("final");
            r.prevHash = prev;
            r.hash = trailRowHash(r);
            prev = r.hash;
            ASSERT_TRUE(insertRow(audit, r));
        }
    }
    ASSERT_FALSE(QFileInfo::exists(folder.file(kTrailKeyFile)));
    {
        AuditTrail trail;
        ASSERT_TRUE(trail.open(path)) << trail.errorText().toStdString();
        EXPECT_EQ(trail.head().row, 4);
        TrailEntry e;
        e.event = TrailEvent::Login;
        ASSERT_TRUE(trail.note(e));
    }
    const QVector<TrailRow> rows = trailRows(path);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[3].event, kTrailKeyedEvent);
    EXPECT_EQ(QFileInfo(folder.file(kTrailKeyFile)).permissions()
                  & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::WriteGroup
                     | QFileDevice::ExeOwner),
              QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(folder.file(kTrailKeyFile)).permissions() & QFileDevice::ReadGroup);
    const QByteArray key = readTrailKey(folder.path());
    ASSERT_EQ(key.size(), kTrailKeyBytes);
    EXPECT_EQ(rows[0].hash, trailRowHash(rows[0]));
    EXPECT_EQ(rows[4].hash, trailRowHash(rows[4], key));
    const QVector<TrailHead> heads = readTrailHeads(trailHeadFiles(folder.path()));
    ASSERT_EQ(heads.size(), 2);
    EXPECT_EQ(heads[0].row, 5);
    EXPECT_EQ(heads[0].hash, rows[4].hash);
    const TrailCheck check = verifyTrailFile(path);
    EXPECT_TRUE(check.intact) << trailCheckText(check).toStdString();
    EXPECT_EQ(check.keyedFrom, 4);
    EXPECT_EQ(check.rows, 5);
}

// Records from before the trail (no head) and no audit.db: a trail is started, as before, and
// the log says so.
TEST(TrailAttack, RecordsFromBeforeTheTrailStartOneAndSaySo)
{
    SKIP_ON_SERVER("the station's own files");
    TempFolder folder;
    Station st;
    st.programFolder = folder.path();
    ScriptedDialogs dialogs;
    prepareDatabases(st, dialogs);
    static QStringList logged;
    logged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("tessaly.info=true"));
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    AuditTrail trail;
    const bool opened = trail.open(databasePath(folder.path(), kAuditDatabaseFile));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_TRUE(opened) << trail.errorText().toStdString();
    EXPECT_TRUE(logged.join(u'\n').contains(u("zakládá se nový auditní záznam"))) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.file(kAuditDatabaseFile)));
}

// "Audit" over a long trail: the chain is walked beside the window, whose event loop runs
// meanwhile, under the progress window, which goes when the check is done.
TEST(TrailAttack, TheWholeCheckRunsBesideALiveEventLoopUnderItsProgressWindow)
{
    SKIP_ON_SERVER("the rows are written straight into the station's own file");
    TempFolder folder;
    Station st;
    st.programFolder = folder.path();
    ScriptedDialogs dialogs;
    prepareDatabases(st, dialogs);
    const QString path = databasePath(folder.path(), kAuditDatabaseFile);
    QByteArray key;
    {
        AuditTrail trail;
        ASSERT_TRUE(trail.open(path));
        key = readTrailKey(folder.path());
    }
    {
        // Rows as the station writes them, in one transaction (quicker than one at a time).
        Raw audit(path);
        QSqlDatabase db = audit.db();
        ASSERT_TRUE(db.transaction());
        QString prev(64, u'0');
        for (int id = 1; id <= 40000; ++id) {
            TrailRow r;
            r.id = id;
            r.time = QStringLiteral("2026-12-14T08:00:00+01:00");
            r.operatorName = u("Dvořák");
            r.event = QStringLiteral("login");
            r.recordId = QString::number(id % 97);
            r.state = QStringLiteral("final");
            r.prevHash = prev;
            r.hash = trailRowHash(r, key);
            prev = r.hash;
            ASSERT_TRUE(insertRow(audit, r));
        }
        ASSERT_TRUE(db.commit());
    }
    int ticks = 0;
    bool windowSeen = false;
    QTimer alive;
    alive.setInterval(5);
    QObject::connect(&alive, &QTimer::timeout, [&] {
        ++ticks;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(kAuditProgressName) && w->isVisible()) {
                if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty())
                    w->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/audit-progress.png"));
                windowSeen = true;
            }
    });
    alive.start();
    const AuditCheck check = runAuditCheck(filesOf(folder.path()));
    alive.stop();
    EXPECT_TRUE(check.chain.intact) << trailCheckText(check.chain).toStdString();
    EXPECT_EQ(check.chain.rows, 40000);
    EXPECT_GT(ticks, 0);  // the event loop ran while the chain was walked
    EXPECT_TRUE(windowSeen);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(kAuditProgressName))
            EXPECT_FALSE(w->isVisible());
}

namespace {

struct NoWindows : ResultWindows {
    int showResultWindow(const ResultView &) override { return 1; }
    void showStoredResult(const ResultRecord &, const ReleasedVerdict &) override {}
};
struct NoSelection : PrintSelectionDialog {
    void run(const QStringList &, const QDate &,
             const std::function<void(const PrintSelectionCommand &)> &) override {}
};

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// The report and the certificate carry the trail's last row and the start of its sum on their
// foot: what a rewritten trail can be held against later.
TEST(TrailAttack, TheReportAndTheCertificateCarryTheTrailsHeadOnTheirFoot)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    SKIP_ON_SERVER("the head of the station's own trail file");
    TempFolder folder;
    Station station;
    station.programFolder = folder.path();
    ScriptedDialogs dialogs;
    station.dialogs = &dialogs;
    station.ops.operatorName = u("Dvořák");
    fillMethodTable(station.methodNames);
    prepareDatabases(station, dialogs);
    AuditTrail trail(&station.ops);
    ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile)));
    station.trail = &trail;
    RecordSets sets;
    ASSERT_TRUE(bindRecordSets(station, dialogs, sets));
    for (int i = 0; i < 2; ++i) {
        ResultRecord r = result("MAG3", i);
        ASSERT_TRUE(sets.results.append(r).has_value());
    }
    NoWindows windows;
    NoSelection selection;
    ResultsBrowser browser(station, sets, dialogs, windows, selection);
    browser.setPrinterCheck([] { return false; });
    ASSERT_TRUE(browser.queryResults(allResultsFilter()));
    const TrailHead head = trail.lastRow();
    ASSERT_EQ(head.row, 4);  // two results, each a row and its confirmation
    const QString footer = QStringLiteral("Záznam auditu č. 4, kontrolní součet ") + head.hash.left(16);

    dialogs.expect("box", "Sestava je uložena do souboru");
    dialogs.expect("box", "Protokol výsledku je uložen do souboru");
    const ReportOutcome report = browser.print(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    ASSERT_TRUE(report.ok);
    ASSERT_FALSE(report.pdfPath.isEmpty());
    EXPECT_TRUE(pdfText(report.pdfPath).contains(footer)) << pdfText(report.pdfPath).toStdString();

    browser.setCurrentRow(0);
    const QString certificate = browser.certificate(QDateTime(QDate(2026, 12, 14), QTime(12, 1)));
    ASSERT_FALSE(certificate.isEmpty());
    EXPECT_TRUE(pdfText(certificate).contains(footer)) << pdfText(certificate).toStdString();
    if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty())
        for (const QString &pdf : {report.pdfPath, certificate})
            QProcess::execute(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("70"), pdf,
                               QString::fromLocal8Bit(dir) + u'/' + QFileInfo(pdf).baseName()});
}
