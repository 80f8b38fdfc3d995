// Results, kits, settings and series rows survive the station being killed at any moment, and
// the audit trail keeps its chain.
//
// The MCA simulator runs once; the durability worker (the whole station in one process doing an
// operator's work in a loop, tests/durability-worker) is started again and again and killed with
// SIGKILL after a random delay, or a few milliseconds after it has announced a write. After each
// kill, with the worker dead, the program folder is checked against the worker's journal:
//   - kit.db and Results.db open through the station's own opening code and pass
//     PRAGMA integrity_check;
//   - every Result row whose result window was shown is stored, and every row whose window was
//     closed is stored value for value; no row ever seen changes or vanishes; no ID twice;
//   - the Kit table equals the catalogue as the finished edits left it, or that plus the one edit
//     that was being stored at the kill, wholly applied;
//   - MCA.CFG parses and equals one of the versions written (the last saved, or the one in
//     flight);
//   - TEMP.CSV only grows, every finished row is in it in order, every line is well formed (a
//     torn last line is tolerated), and the series loader reads it back line for line.
// The next start of the worker is itself a check: the station must start without a message.
//
// TESSALY_KILLS (default 20) sets the number of kills, TESSALY_KILL_SEED the seed of the kill
// moments (printed), TESSALY_KILL_MAX_MS the longest random delay (default 5000 ms);
// scripts/kill-long.sh runs the long version.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <optional>
#include <random>

#include "core/numbers.h"
#include "core/textfile.h"
#include "durability-worker/journal.h"
#include "instrument/settingsfile.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "store/resultstore.h"
#include "repeat/repeatseries.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

using namespace durability;

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

bool sameKit(const KitRecord &a, const KitRecord &b)
{
    return a.id == b.id && a.nazevKitu == b.nazevKitu && a.metoda == b.metoda &&
           a.nuklid == b.nuklid && a.cistota == b.cistota && a.necistota == b.necistota &&
           a.par1 == b.par1 && a.par2 == b.par2;
}

using KitTable = QMap<int, KitRecord>;

bool sameKits(const KitTable &a, const KitTable &b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!sameKit(*it, b[it.key()]))
            return false;
    return true;
}

QString describe(const KitTable &t)
{
    QStringList out;
    for (const KitRecord &k : t)
        out << kitFields(k).join(u' ');
    return out.join(QStringLiteral(" | "));
}

// What one kill left behind, counted for the report.
struct Figures {
    int kills = 0, randomKills = 0, aimedKills = 0, runsStarted = 0;
    int resultsClosed = 0, resultsShown = 0, rowsInDatabase = 0, rowsWithoutJournal = 0;
    int kitEdits = 0, kitInFlightApplied = 0, kitInFlightNotApplied = 0;
    int settingsSaves = 0, settingsInFlightApplied = 0, settingsInFlightNotApplied = 0;
    int seriesRows = 0, tempLines = 0, tornTempLines = 0, staleTempFiles = 0;
    QMap<QString, int> lastLineBeforeKill;
};

// The repeated measurement's Load reads `path` (chosen in its open dialog): no message, one
// table row a line, each the line itself; a torn last line is read as far as it goes.
void expectLoadedLineForLine(const QString &folder, const QString &path, const QStringList &lines,
                             bool tornLastLine)
{
    Station st;
    st.programFolder = folder;
    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    st.dialogs = &dialogs;
    st.platform = &platform;
    RepeatSeries series(st);
    dialogs.openNames.push_back(path);
    series.load();
    EXPECT_EQ(dialogs.count(QStringLiteral("box")), 0) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(series.currentRow(), lines.size() + (tornLastLine ? 1 : 0));
    for (int k = 0; k < lines.size(); ++k)
        if (series.table().csvLine(k + 1) != lines[k]) {
            ADD_FAILURE() << "loaded row " << k + 1 << " differs: "
                          << series.table().csvLine(k + 1).toStdString();
            break;
        }
}

// The expectations built from the journal, and the checks of the files against them.
class Checker {
public:
    Checker(const QString &folder, KitTable kits, QByteArray settings)
        : folder_(folder), kits_(std::move(kits)), settings_(std::move(settings))
    {
    }

    Figures figures;

    // Takes the lines the worker journalled before its kill.
    void take(const QVector<QStringList> &lines)
    {
        for (const QStringList &f : lines) {
            const QString &key = f[0];
            if (key == QLatin1String("damage")) {
                ADD_FAILURE() << "the station reported at start: "
                              << decodeText(f.value(1)).toStdString();
            } else if (key == QLatin1String("start")) {
                ++figures.runsStarted;
            } else if (key == QLatin1String("shown")) {
                shown_.push_back(f.mid(1));
                ++figures.resultsShown;
            } else if (key == QLatin1String("result")) {
                closed_[f.value(1).toInt()] = f.mid(1);
                ++figures.resultsClosed;
            } else if (key == QLatin1String("kit-intent")) {
                kitInFlight_ = f.mid(1);
            } else if (key == QLatin1String("kit-done")) {
                ASSERT_TRUE(kitInFlight_.has_value()) << "kit-done without kit-intent";
                kits_ = applyKitEdit(kits_, *kitInFlight_);
                kitInFlight_.reset();
                ++figures.kitEdits;
            } else if (key == QLatin1String("cfg-intent")) {
                settingsInFlight_ = QByteArray::fromHex(f.value(1).toLatin1());
            } else if (key == QLatin1String("cfg-done")) {
                ASSERT_TRUE(settingsInFlight_.has_value()) << "cfg-done without cfg-intent";
                settings_ = *settingsInFlight_;
                settingsInFlight_.reset();
                ++figures.settingsSaves;
            } else if (key == QLatin1String("row")) {
                seriesRows_.push_back(decodeText(f.value(1)));
                ++figures.seriesRows;
            }
        }
    }

    // Checks the program folder; the worker is dead.
    void verify()
    {
        checkIntegrity(databasePath(folder_, kKitDatabaseFile));
        checkIntegrity(databasePath(folder_, kResultDatabaseFile));
        // The audit trail too, and its chain unbroken whatever moment the kill hit.
        if (QFileInfo::exists(databasePath(folder_, kAuditDatabaseFile))) {
            checkIntegrity(databasePath(folder_, kAuditDatabaseFile));
            const TrailCheck trail = verifyTrailFile(databasePath(folder_, kAuditDatabaseFile));
            EXPECT_TRUE(trail.intact) << trailCheckText(trail).toStdString();
        }
        checkResults();
        checkKits();
        checkSettings();
        checkSeriesJournal();
        figures.staleTempFiles = 0;
        for (const QString &name : QDir(folder_).entryList(QDir::Files))
            if (name.startsWith(QLatin1String("MCA.CFG.")) || name.startsWith(QLatin1String("OPAK.CFG.")))
                ++figures.staleTempFiles;
    }

private:
    void checkIntegrity(const QString &path)
    {
        DatabaseConnection db;
        ASSERT_TRUE(db.open(path, false)) << db.errorText().toStdString();
        QSqlQuery q;
        ASSERT_TRUE(db.prepareAndExec(q, QStringLiteral("PRAGMA integrity_check")))
            << db.errorText().toStdString();
        QStringList answer;
        while (q.next())
            answer << q.value(0).toString();
        EXPECT_EQ(answer, QStringList{QStringLiteral("ok")}) << path.toStdString();
    }

    void checkResults()
    {
        ResultStore store;
        ASSERT_TRUE(store.open(databasePath(folder_, kResultDatabaseFile)))
            << store.errorText().toStdString();
        ResultFilter all;
        all.order = ResultFilter::Order::ById;
        QVector<ResultRecord> rows;
        ASSERT_TRUE(store.select(all, &rows)) << store.errorText().toStdString();
        figures.rowsInDatabase = int(rows.size());

        QMap<int, QStringList> now;
        for (const ResultRecord &r : rows) {
            EXPECT_FALSE(now.contains(r.id)) << "Result ID " << r.id << " stored twice";
            const QStringList f = resultFields(r);
            now[r.id] = f;
            // A row is stored whole: the added columns hold values and the date is readable.
            EXPECT_TRUE(r.datumMereni.isValid() && r.par1 && r.par2 && r.spod3 && r.horn3)
                << "incomplete Result row " << f.join(u' ').toStdString();
            // ... and the counts behind it are there with it, whole (one transaction).
            const auto counts = store.readRaw(r.id);
            EXPECT_TRUE(counts && !counts->raw.background.empty())
                << "Result row " << r.id << " without its counts";
        }
        // A row once seen never changes or vanishes.
        for (auto it = seen_.begin(); it != seen_.end(); ++it)
            EXPECT_EQ(now.value(it.key()), *it) << "Result row " << it.key() << " changed or lost";
        // Every row whose window was closed is stored value for value.
        for (auto it = closed_.begin(); it != closed_.end(); ++it)
            EXPECT_EQ(now.value(it.key()), *it)
                << "Result row " << it.key() << " (its window was closed) is not stored as shown";
        // Every result shown on the screen is stored: the shown rates, in order.
        int next = 0;
        for (const QStringList &s : shown_) {
            const QString s1 = decodeText(s.value(0)), h1 = decodeText(s.value(1));
            // The window shows the rates with the PC's decimal separator (the worker runs in
            // this test's locale).
            const auto shownRate = [](float v) { return withSystemSeparator(format0_00(double(v))); };
            while (next < rows.size() && !(shownRate(rows[next].spod1) == s1 &&
                                           shownRate(rows[next].horn1) == h1))
                ++next;
            if (next == rows.size()) {
                ADD_FAILURE() << "a result shown to the operator (" << s1.toStdString() << ", "
                              << h1.toStdString() << ", " << decodeText(s.value(2)).toStdString()
                              << ") is not in Results.db";
                break;
            }
            ++next;
        }
        // At most the one pass that was being stored at a kill is in the file without a line
        // in the journal.
        int without = 0;
        for (const ResultRecord &r : rows)
            if (!closed_.contains(r.id) && !seen_.contains(r.id))
                ++without;
        EXPECT_LE(without, 1) << "more new Result rows than one pass in flight could store";
        figures.rowsWithoutJournal = 0;
        for (const ResultRecord &r : rows)
            figures.rowsWithoutJournal += !closed_.contains(r.id);
        seen_ = now;
    }

    static KitTable applyKitEdit(KitTable t, const QStringList &edit)
    {
        const QString op = edit.value(0);
        if (op == QLatin1String("add") || op == QLatin1String("change")) {
            const std::optional<KitRecord> k = kitFromFields(edit, 1);
            if (k)
                t[k->id] = *k;
        } else if (op == QLatin1String("delete")) {
            t.remove(edit.value(1).toInt());
        } else if (op == QLatin1String("exchange")) {
            const int a = edit.value(1).toInt(), b = edit.value(2).toInt();
            if (t.contains(a) && t.contains(b) && a != b) {
                KitRecord ka = t[a], kb = t[b];
                ka.id = b;
                kb.id = a;
                t[b] = ka;
                t[a] = kb;
            }
        }
        return t;
    }

    void checkKits()
    {
        KitCatalogue kits;
        ASSERT_TRUE(kits.open(databasePath(folder_, kKitDatabaseFile))) << kits.errorText().toStdString();
        ASSERT_TRUE(kits.refresh()) << kits.errorText().toStdString();
        KitTable now;
        for (const KitRecord &k : kits.rows()) {
            EXPECT_FALSE(now.contains(k.id)) << "kit " << k.id << " twice in the catalogue";
            now[k.id] = k;
        }
        if (kitInFlight_) {
            const KitTable applied = applyKitEdit(kits_, *kitInFlight_);
            if (sameKits(now, applied) && !sameKits(now, kits_)) {
                kits_ = applied;
                ++figures.kitInFlightApplied;
            } else if (sameKits(now, kits_)) {
                ++figures.kitInFlightNotApplied;
            } else {
                ADD_FAILURE() << "the kit edit " << kitInFlight_->join(u' ').toStdString()
                              << " was half stored:\n  file:     " << describe(now).toStdString()
                              << "\n  before:   " << describe(kits_).toStdString()
                              << "\n  after:    " << describe(applied).toStdString();
            }
            kitInFlight_.reset();
        } else {
            EXPECT_TRUE(sameKits(now, kits_))
                << "the catalogue is not as the finished edits left it:\n  file:     "
                << describe(now).toStdString() << "\n  expected: " << describe(kits_).toStdString();
        }
    }

    void checkSettings()
    {
        QFile f(QDir(folder_).filePath(QStringLiteral("MCA.CFG")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "MCA.CFG is missing";
        const QByteArray bytes = f.readAll();
        const SettingsParse parse = parseInstrumentSettings(decodeStationText(bytes), {});
        EXPECT_TRUE(parse.ok) << "MCA.CFG does not parse: " << parse.error.toStdString();
        if (settingsInFlight_ && bytes == *settingsInFlight_ && bytes != settings_) {
            settings_ = bytes;
            ++figures.settingsInFlightApplied;
        } else if (bytes == settings_) {
            figures.settingsInFlightNotApplied += settingsInFlight_.has_value();
        } else {
            ADD_FAILURE() << "MCA.CFG is none of the versions written:\n"
                          << bytes.toStdString();
        }
        settingsInFlight_.reset();
    }

    void checkSeriesJournal()
    {
        const QString path = QDir(folder_).filePath(QStringLiteral("TEMP.CSV"));
        QFile f(path);
        QByteArray bytes;
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        f.close();
        // Appended to, never rewritten.
        ASSERT_TRUE(bytes.startsWith(tempSeen_)) << "TEMP.CSV lost or changed earlier lines";
        tempSeen_ = bytes;

        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        const QString last = lines.takeLast();  // empty when the file ends with its line end
        if (!last.isEmpty())
            ++figures.tornTempLines;
        figures.tempLines = int(lines.size());
        static const QRegularExpression good(
            QStringLiteral("^\\d+;\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d;(\\d+)?;(\\d+)?;"
                           "(\\d+\\.\\d)?$"));
        for (const QString &line : lines)
            EXPECT_TRUE(good.match(line).hasMatch()) << "bad TEMP.CSV line: " << line.toStdString();

        // Every row the table showed is in the file, in order; at most one more per kill.
        int next = 0;
        for (const QString &row : seriesRows_) {
            while (next < lines.size() && lines[next] != row)
                ++next;
            if (next == lines.size()) {
                ADD_FAILURE() << "series row shown but not in TEMP.CSV: " << row.toStdString();
                return;
            }
            ++next;
        }
        EXPECT_LE(lines.size() - seriesRows_.size(), figures.kills)
            << "more TEMP.CSV lines than rows shown and rows in flight";

        // The series loader reads the file back, a torn last line included, line for line.
        if (QFile::exists(path))
            expectLoadedLineForLine(folder_, path, lines, !last.isEmpty());
    }

    QString folder_;
    KitTable kits_;
    std::optional<QStringList> kitInFlight_;
    QByteArray settings_;
    std::optional<QByteArray> settingsInFlight_;
    QVector<QStringList> shown_;
    QMap<int, QStringList> closed_;
    QMap<int, QStringList> seen_;
    QStringList seriesRows_;
    QByteArray tempSeen_;
};

// Reads the journal's complete lines as they come.
class JournalReader {
public:
    explicit JournalReader(QString path) : path_(std::move(path)) {}
    QVector<QStringList> readNew()
    {
        QVector<QStringList> out;
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        f.seek(offset_);
        const QByteArray more = f.readAll();
        const qsizetype end = more.lastIndexOf('\n');
        if (end < 0)
            return out;
        offset_ += end + 1;
        for (const QByteArray &line : more.left(end).split('\n'))
            out.push_back(QString::fromUtf8(line).split(u'\t'));
        return out;
    }

private:
    QString path_;
    qint64 offset_ = 0;
};

// Where an aimed kill goes: `lastCount`-th line at most of this kind, then up to `extraUs`.
struct Aim {
    const char *favour;   // what the worker is asked to do mostly
    const char *key;      // the journal line announcing the write
    const char *field;    // its first field, or "" for any
    int lastCount;
    int extraUs;
};
const Aim kAims[] = {
    // The result is stored right after the last part's acquisition window closes (the
    // background and each part close one, so the kill falls on one of the first four).
    {"result", "mark", "acquisition", 4, 5000},
    // ... and is on the screen for the operator to read (20 to 400 ms in the worker).
    {"result", "shown", "", 1, 300000},
    // A kit edit and an MCA.CFG save start right after their intent line.
    {"kit", "kit-intent", "", 2, 4000},
    {"cfg", "cfg-intent", "", 2, 4000},
    // The next TEMP.CSV line follows a row by the one-second wait and a measurement.
    {"series", "row", "", 1, 2500000},
};

const QByteArray kSettings =
    "[RS-232]\r\n1\r\n115200,n,8,1\r\n[Pik kalibrace]\r\n512\r\n490\r\n534\r\n[Cas mereni]\r\n10\r\n"
    "[Cas mereni vzorku]\r\n10\r\n[Cas mereni pozadi]\r\n10\r\n[FWHM]\r\n50\r\n[VN]\r\n650\r\n"
    "[Zesileni]\r\n500\r\n[MIN proud]\r\n10\r\n[LLD prah]\r\n20\r\n[ULD prah]\r\n1000\r\n";

const QByteArray kOpak = "[Cas mereni]\r\n 10 \r\n[Cas cekani]\r\n 0 \r\n 0 \r\n 0 \r\n[Nuklid]\r\n"
                         " 0 \r\n[STOP cetnost]\r\n 0 \r\n";

TEST(Durability, EverythingFinishedSurvivesSigkillAtAnyMoment)
{
    const int kills = envInt("TESSALY_KILLS", 20);
    const int maxDelayMs = envInt("TESSALY_KILL_MAX_MS", 5000);
    const quint32 seed = quint32(envInt("TESSALY_KILL_SEED", int(QRandomGenerator::system()->bounded(1, 1 << 30))));
    std::printf("durability: %d kills, seed %u (TESSALY_KILL_SEED=%u repeats the kill moments)\n",
                kills, seed, seed);
    std::fflush(stdout);
    std::mt19937 rng(seed);
    const QString worker = QStringLiteral(TESSALY_BINARY_DIR "/durability-worker");
    ASSERT_TRUE(QFile::exists(worker)) << worker.toStdString();

    test::TempFolder dir;
    test::TempFolder work;  // journal and the worker's output, beside the program folder
    dir.write("MCA.CFG", kSettings);
    dir.write("OPAK.CFG", kOpak);
    dir.write("uzivatel.txt", u("Uživatelé\r\nJana Nováková\r\n1111\r\n").toUtf8());
    ASSERT_TRUE(test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")));
    KitTable initialKits;
    {
        test::ScriptedDialogs dialogs;
        ASSERT_TRUE(createKitDatabase(dir.path(), dialogs));
        ASSERT_TRUE(createResultDatabase(dir.path(), dialogs));
        upgradeDatabases(dir.path());
        KitCatalogue kits;
        ASSERT_TRUE(kits.open(databasePath(dir.path(), kKitDatabaseFile)));
        // Kit 1 is measured (method 1, Tc-99m); 2 and 3 are there to be edited.
        for (int id = 1; id <= 3; ++id) {
            KitRecord k;
            k.id = id;
            k.nazevKitu = id == 1 ? u("Pertechnetát") : u("Kit č. %1").arg(id);
            k.metoda = id == 1 ? 1 : id + 4;
            k.cistota = 85.5f + float(id);
            k.necistota = 5.25f;
            k.par1 = 1.5f;
            ASSERT_TRUE(kits.insert(k));
            initialKits[id] = k;
        }
    }

    test::SimulatorOptions o;
    o.script = QStringLiteral("a:Tc-99m=40;b:Tc-99m=150;c:Tc-99m=900;d:Tc-99m=300");
    o.speed = 50;
    o.natural = 2;
    o.seed = seed;
    o.extraArguments = {QStringLiteral("--loop")};
    test::Simulator sim(dir.path(), o);
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();

    const QString journalPath = work.file(QStringLiteral("journal.txt"));
    const QString errorPath = work.file(QStringLiteral("worker-stderr.txt"));
    JournalReader journal(journalPath);
    Checker checker(dir.path(), initialKits, kSettings);
    Figures &fig = checker.figures;
    QElapsedTimer total;
    total.start();

    for (int kill = 0; kill < kills; ++kill) {
        // Half the kills after a random delay anywhere in the worker's life, start-up included;
        // half aimed at one kind of write: a few milliseconds after the worker has announced it.
        const bool aimed = rng() % 2 == 0;
        const int delayMs = int(rng() % quint32(maxDelayMs + 1));
        const Aim &aim = kAims[rng() % std::size(kAims)];
        const int aimAt = 1 + int(rng() % quint32(aim.lastCount));
        const int aimExtraUs = int(rng() % quint32(aim.extraUs + 1));
        (aimed ? fig.aimedKills : fig.randomKills)++;
        QStringList arguments = {QStringLiteral("--data-dir"), dir.path(),
                                 QStringLiteral("--journal"), journalPath,
                                 QStringLiteral("--seed"), QString::number(rng())};
        if (aimed)
            arguments << QStringLiteral("--favour") << QString::fromLatin1(aim.favour);
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        proc.setProcessEnvironment(env);
        proc.setStandardOutputFile(QProcess::nullDevice());
        proc.setStandardErrorFile(errorPath);
        proc.start(worker, arguments);
        ASSERT_TRUE(proc.waitForStarted(10000)) << proc.errorString().toStdString();

        QVector<QStringList> lines;
        int announced = 0;
        QString lastKey = QStringLiteral("(nothing)");
        QElapsedTimer clock;
        clock.start();
        bool exitedByItself = false;
        for (;;) {
            const QVector<QStringList> more = journal.readNew();
            for (const QStringList &l : more) {
                lastKey = l[0];
                announced += l[0] == QLatin1String(aim.key) &&
                             (!*aim.field || l.value(1) == QLatin1String(aim.field));
            }
            lines += more;
            if (aimed ? announced >= aimAt || clock.elapsed() > 20000 : clock.elapsed() >= delayMs)
                break;
            if (proc.waitForFinished(1)) {
                exitedByItself = true;
                break;
            }
        }
        if (!exitedByItself) {
            if (aimed)
                ::usleep(useconds_t(aimExtraUs));
            ::kill(pid_t(proc.processId()), SIGKILL);
            proc.waitForFinished(10000);
        }
        lines += journal.readNew();
        if (!lines.isEmpty())
            lastKey = lines.back()[0];
        fig.lastLineBeforeKill[lastKey]++;
        fig.kills = kill + 1;
        if (exitedByItself) {
            QFile err(errorPath);
            err.open(QIODevice::ReadOnly);
            ADD_FAILURE() << "the worker ended by itself ("
                          << (proc.exitStatus() == QProcess::CrashExit ? "crashed" : "exit code ")
                          << (proc.exitStatus() == QProcess::CrashExit ? std::string()
                                                                       : std::to_string(proc.exitCode()))
                          << "): "
                          << err.readAll().toStdString();
        }
        checker.take(lines);
        checker.verify();
        if ((kill + 1) % 25 == 0 && kill + 1 < kills) {
            std::printf("durability: %d kills, %.0f s\n", kill + 1, double(total.elapsed()) / 1000.0);
            std::fflush(stdout);
        }
        if (::testing::Test::HasFailure()) {
            std::printf("durability: failed after kill %d (seed %u)\n", kill + 1, seed);
            break;
        }
    }

    const double seconds = double(total.elapsed()) / 1000.0;
    std::printf("durability: %d kills (%d at random moments, %d just after an announced write), "
                "%d starts reached, %.1f s\n",
                fig.kills, fig.randomKills, fig.aimedKills, fig.runsStarted, seconds);
    std::printf("  results: %d windows shown, %d closed and journalled, %d rows in Results.db "
                "(%d not yet journalled)\n",
                fig.resultsShown, fig.resultsClosed, fig.rowsInDatabase, fig.rowsWithoutJournal);
    std::printf("  kit edits: %d finished; in flight at a kill: %d stored whole, %d not stored\n",
                fig.kitEdits, fig.kitInFlightApplied, fig.kitInFlightNotApplied);
    std::printf("  MCA.CFG saves: %d finished; in flight at a kill: %d new version, %d old "
                "version\n",
                fig.settingsSaves, fig.settingsInFlightApplied, fig.settingsInFlightNotApplied);
    std::printf("  series rows: %d shown, %d lines in TEMP.CSV, %d torn; %d stale temporary "
                "files of the settings writers\n",
                fig.seriesRows, fig.tempLines, fig.tornTempLines, fig.staleTempFiles);
    QStringList last;
    for (auto it = fig.lastLineBeforeKill.begin(); it != fig.lastLineBeforeKill.end(); ++it)
        last << QStringLiteral("%1 %2").arg(it.key()).arg(*it);
    std::printf("  last journal line before the kill: %s\n", qPrintable(last.join(QStringLiteral(", "))));
    std::fflush(stdout);
    EXPECT_GT(fig.runsStarted, 0);

    // A line cut in the middle (a power cut rather than a kill can leave one at the end of
    // TEMP.CSV): the loader reads the whole lines and the torn one without a crash.
    QFile temp(dir.file(QStringLiteral("TEMP.CSV")));
    if (fig.seriesRows > 0 && temp.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = temp.readAll();
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        const QString torn = lines.takeLast();
        const QString cut = work.write(QStringLiteral("torn.csv"),
                                       (lines.isEmpty() ? QString()
                                                        : lines.join(QStringLiteral("\r\n")) +
                                                              QStringLiteral("\r\n"))
                                               .toUtf8() +
                                           torn.left(torn.size() / 2).toUtf8());
        expectLoadedLineForLine(dir.path(), cut, lines, true);
    }
}

}  // namespace
}  // namespace tessaly
