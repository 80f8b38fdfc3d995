// Full disk and read-only folder, made real: the program folder is a small tmpfs mounted in a
// private mount namespace, filled until the system answers "no space left", or remounted
// read-only. Every writer of the station is run through its own window or action with a scripted
// operator, against real files, a real SQLite database and the MCA simulator where the action
// talks to the MCA. Each case checks that the operator is told what was not saved and why, that
// no success is reported, that nothing stored before is lost, and that the station writes again
// once the disk has room or the folder is writable.
//
// Needs root (or CAP_SYS_ADMIN) for unshare and mount; elsewhere the cases are skipped.

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "ui/buttonarray.h"
#include "core/operatorwindows.h"
#include "core/printselectiondialog.h"
#include "core/resultwindows.h"
#include "core/textfile.h"
#include "instrument/mcalink.h"
#include "instrument/settingsfile.h"
#include "measurement/measuringpanel.h"
#include "store/database.h"
#include "kits/kitpanel.h"
#include "store/kitcatalogue.h"
#include "store/recordsets.h"
#include "results/resultsbrowser.h"
#include "store/resultstore.h"
#include "repeat/opakconfig.h"
#include "shell/application.h"
#include "shell/exitdialog.h"
#include "shell/startup.h"
#include "repeat/linkrepeathost.h"
#include "repeat/repeatseries.h"
#include "spectrum/servicepanel.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"
#include "support/linkstate.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tessaly {
namespace {

using test::RecordingPlatform;
using test::ScriptedDialogs;
using test::ShownMessage;
using test::Simulator;
using test::SimulatorOptions;
using test::TempFolder;

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

enum class Condition { DiskFull, ReadOnly };

const char *conditionName(Condition c)
{
    return c == Condition::DiskFull ? "DiskFull" : "ReadOnly";
}

// The Czech reason the operator must read for each condition.
QString expectedReason(Condition c)
{
    return c == Condition::DiskFull ? u("Disk je plný") : u("Složka je jen pro čtení");
}

// A program folder on its own small tmpfs, in a mount namespace of this process's main thread
// (the station and the tests run on it; the simulator started from it inherits the namespace).
class SmallDisk {
public:
    // Empty when the folder is ready; otherwise why it could not be made (no privilege).
    QString mount()
    {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("unshare(CLONE_NEWNS): %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("private mounts: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        path_ = QFile::encodeName(folder.path());
        if (::mount("tessaly-storage", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=256k,mode=0755") != 0)
            return QStringLiteral("mount tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        mounted_ = true;
        return {};
    }

    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
    }

    // Fills the disk to the last byte: the system answers ENOSPC from now on.
    void fill()
    {
        const QByteArray name = QFile::encodeName(folder.file(QStringLiteral("filler.bin")));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const QByteArray block(4096, 'x');
        for (int chunk : {4096, 512, 1}) {
            while (::write(fd, block.constData(), size_t(chunk)) == chunk) {
            }
        }
        ::fsync(fd);
        ::close(fd);
        // A second file takes whatever inode room is left.
        const int fd2 = ::open(QFile::encodeName(folder.file(QStringLiteral("filler2.bin"))).constData(),
                               O_WRONLY | O_CREAT, 0644);
        if (fd2 >= 0) {
            while (::write(fd2, block.constData(), 1) == 1) {
            }
            ::close(fd2);
        }
    }

    void unfill()
    {
        QFile::remove(folder.file(QStringLiteral("filler.bin")));
        QFile::remove(folder.file(QStringLiteral("filler2.bin")));
    }

    void setReadOnly(bool on)
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (on ? MS_RDONLY : 0);
        ASSERT_EQ(::mount(nullptr, path_.constData(), nullptr, flags, nullptr), 0)
            << "remount " << (on ? "ro" : "rw") << ": " << std::strerror(errno);
    }

    void impose(Condition c)
    {
        if (c == Condition::DiskFull)
            fill();
        else
            setReadOnly(true);
    }
    void lift(Condition c)
    {
        if (c == Condition::DiskFull)
            unfill();
        else
            setReadOnly(false);
    }

    TempFolder folder;

private:
    QByteArray path_;
    bool mounted_ = false;
};

// Result windows answered "Ok" at once.
class OkResultWindows : public ResultWindows {
public:
    int shown = 0;
    int showResultWindow(const ResultView &) override
    {
        ++shown;
        return 1;
    }
    void showStoredResult(const ResultRecord &, const ReleasedVerdict &) override {}
};

class AnyOperator : public OperatorWindows {
public:
    int chooseOperator(const QStringList &, int *chosen) override
    {
        *chosen = 0;
        return 1;
    }
    void showNoRights() override {}
    QString askReason(const QString &, const QString &, const QStringList &) override
    {
        return QStringLiteral("Chybně zvolený kit");
    }
};

// One station on the small disk: the scripted operator, and the parts each case needs.
class StorageTest : public ::testing::TestWithParam<Condition> {
protected:
    void SetUp() override
    {
        const QString why = disk.mount();
        if (!why.isEmpty())
            GTEST_SKIP() << "needs root for a private tmpfs (" << why.toStdString() << ")";
        station.programFolder = disk.folder.path();
        station.dialogs = &dialogs;
        station.platform = &platform;
        station.settings.portNumber = 1;
        station.settings.portSettings = QStringLiteral("115200,n,8,1");
        station.settings.peakCentre = 512;
        station.settings.peakLeft = 462;
        station.settings.peakRight = 565;
        station.settings.measureTime = 10;
        station.settings.sampleTime = 10;
        station.settings.highVoltage = 650;
        fillMethodTable(station.methodNames);
        station.ops.operatorName = u("Jana Nováková");
        station.ops.operators = {{u("Jana Nováková"), QStringLiteral("1111")}};
        station.ops.currentOperator = 1;
    }

    Condition condition() const { return GetParam(); }

    // The kit editor over `kits`, shown with kit 1 in its detail view.
    std::unique_ptr<KitPanel> kitEditor(KitCatalogue &kits, OperatorWindows &windows)
    {
        auto h = std::make_unique<KitPanel>(station, kits, dialogs, platform, windows, buttons);
        h->fillKitList();
        h->fillMethodList();
        h->fillNuclideList();
        h->prepareEditor();
        h->show();
        h->focusKitTable();
        h->onSelect();
        return h;
    }

    // The MCA simulator on COM1 of the program folder, the link open and addressed.
    void startMca(const QString &script)
    {
        ASSERT_TRUE(Simulator::writeNuklidyDat(disk.folder.file(QStringLiteral("NUKLIDY.DAT"))));
        station.nuclides = {Nuclide{1, QStringLiteral("Tc-99m"), 126.6f, 153.4f},
                            Nuclide{2, QStringLiteral("Cs-137"), 595.0f, 728.0f}};
        SimulatorOptions o;
        o.script = script;
        o.speed = 40;
        sim = std::make_unique<Simulator>(disk.folder.path(), o);
        ASSERT_TRUE(sim->isReady()) << sim->errorText().toStdString();
        link = std::make_unique<McaLink>(station, dialogs);
        QString error;
        ASSERT_TRUE(link->openPort(1, station.settings.portSettings, &error)) << error.toStdString();
        ASSERT_TRUE(link->sendMcaCommand(QStringLiteral("GA")));
        LinkStateTestAccess::setConnected(station.link, true);
        releaseLinkQuiet(station.link);
        for (int i : {0, 1, 2, 10, 11, 18, 19}) {
            owned.push_back(std::make_unique<QPushButton>());
            buttons.add(i, owned.back().get());
        }
    }

    // Everything the operator was shown since `from`, as "kind: text".
    QStringList shownSince(int from) const
    {
        QStringList out;
        for (int i = from; i < dialogs.shown.size(); ++i)
            out << dialogs.shown[i].kind + QStringLiteral(": ") + dialogs.shown[i].text;
        return out;
    }

    // The one error the operator got since `from` for this operation: it names what was not
    // saved (`what`) and the reason of the condition.
    void expectToldWhy(int from, const QString &what) const
    {
        bool found = false;
        for (int i = from; i < dialogs.shown.size(); ++i) {
            const ShownMessage &m = dialogs.shown[i];
            if (m.text.contains(what) && m.text.contains(expectedReason(condition())))
                found = true;
        }
        EXPECT_TRUE(found) << "expected a message naming \"" << what.toStdString()
                           << "\" and \"" << expectedReason(condition()).toStdString()
                           << "\"; shown: " << shownSince(from).join(u" | ").toStdString();
    }

    SmallDisk disk;
    Station station;
    ScriptedDialogs dialogs;
    RecordingPlatform platform;
    OkResultWindows resultWindows;
    ButtonArray buttons;
    std::vector<std::unique_ptr<QPushButton>> owned;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<McaLink> link;
};

// --- MCA.CFG: Enter in a service panel field -------------------------------------------------

TEST_P(StorageTest, SettingsSavedFromTheServicePanel)
{
    startMca(QStringLiteral("cs:Cs-137=3000"));
    ASSERT_TRUE(saveInstrumentSettings(station));
    const QByteArray before = disk.folder.read(QStringLiteral("MCA.CFG"));
    ServicePanel panel(station, *link, buttons);
    panel.reloadNuclides();
    panel.open();

    auto typeMeasureTime = [&](const char *digits) {
        panel.fieldFocused(5);
        panel.fieldDoubleClicked(5);
        for (int i = 0; i < 7; ++i)
            panel.serviceKey(8);
        for (const char *c = digits; *c; ++c)
            panel.serviceKey(*c);
        panel.serviceKey(13);
    };

    disk.impose(condition());
    // The settings file's own message at the failed write, then the panel's with the reason.
    dialogs.expect("box", u("Nastala chyba při čtení souboru MCA.CFG."));
    dialogs.expect("box", u("Nastavení nebylo uloženo do souboru MCA.CFG"));
    const int from = int(dialogs.shown.size());
    typeMeasureTime("25");
    EXPECT_EQ(station.settings.measureTime, 25);
    expectToldWhy(from, u("Nastavení nebylo uloženo do souboru MCA.CFG"));
    for (const ShownMessage &m : dialogs.shown.mid(from))
        EXPECT_EQ(m.icon, MessageIcon::Error) << m.text.toStdString();
    // The old file is whole, and no temporary file is left beside it.
    EXPECT_EQ(disk.folder.read(QStringLiteral("MCA.CFG")), before);
    EXPECT_EQ(QDir(disk.folder.path()).entryList({QStringLiteral("MCA.CFG*")}, QDir::Files),
              QStringList({QStringLiteral("MCA.CFG")}));

    disk.lift(condition());
    const int again = int(dialogs.shown.size());
    typeMeasureTime("30");
    EXPECT_EQ(shownSince(again), QStringList());
    EXPECT_EQ(disk.folder.read(QStringLiteral("MCA.CFG")),
              formatInstrumentSettings(station.settings));
    EXPECT_TRUE(disk.folder.read(QStringLiteral("MCA.CFG")).contains("[Cas mereni]\r\n30\r\n"));
}

// --- MCA.CFG at start-up: no port configured, COM1 taken and written at once -----------------

TEST_P(StorageTest, StationStartsWhereItCannotWriteItsSettings)
{
    SimulatorOptions o;
    sim = std::make_unique<Simulator>(disk.folder.path(), o);
    ASSERT_TRUE(sim->isReady()) << sim->errorText().toStdString();
    ASSERT_TRUE(Simulator::writeNuklidyDat(disk.folder.file(QStringLiteral("NUKLIDY.DAT"))));
    disk.folder.write(QStringLiteral("uzivatel.txt"), "Uzivatele\r\nNovak\r\n1111\r\n");
    disk.folder.write(QStringLiteral("OPAK.CFG"), formatOpakConfig({10, 0, 0, 5, 0, 0.0f}));
    ASSERT_TRUE(QDir(disk.folder.path()).mkdir(QStringLiteral("SPEKTRA")));
    prepareDatabases(station, dialogs);
    // Settings of a station whose port was never configured.
    Station defaults;
    defaults.settings.measureTime = 10;
    defaults.settings.backgroundTime = 10;
    const QByteArray before = formatInstrumentSettings(defaults.settings);
    disk.folder.write(QStringLiteral("MCA.CFG"), before);

    disk.impose(condition());
    dialogs.expect("box", u("Do databází kitů a výsledků (kit.db, Results.db) nelze zapisovat."));
    dialogs.expect("box", u("nelze otevřít"));  // the databases where even opening needs the disk
    dialogs.expect("box", u("audit.db"));       // the audit trail, which the settings save needs
    dialogs.expect("box", u("Nastavení nebylo uloženo do souboru MCA.CFG"));
    StationProgram program(disk.folder.path(), &dialogs, &platform);
    // The start goes on to the kit panel: a settings file that cannot be written ends nothing.
    ASSERT_TRUE(program.start()) << shownSince(0).join(u" | ").toStdString();
    expectToldWhy(0, u("Nastavení nebylo uloženo do souboru MCA.CFG"));
    // ... and the operator is told at once that no result could be stored.
    expectToldWhy(0, u("Do databází kitů a výsledků (kit.db, Results.db) nelze zapisovat."));
    EXPECT_EQ(program.station().settings.portNumber, 1);
    EXPECT_TRUE(sim->waitForFrame(QStringLiteral("#01CRES;0")));
    EXPECT_EQ(disk.folder.read(QStringLiteral("MCA.CFG")), before);
}

// --- MCA.CFG: the power-off choice of the exit dialog -----------------------------------------

TEST_P(StorageTest, SettingsSavedAtPowerOff)
{
    startMca(QStringLiteral("cs:Cs-137=3000"));
    ASSERT_TRUE(saveInstrumentSettings(station));
    const QByteArray before = disk.folder.read(QStringLiteral("MCA.CFG"));
    station.settings.highVoltage = 700;

    disk.impose(condition());
    dialogs.expect("box", u("Nastala chyba při čtení souboru MCA.CFG."));
    dialogs.expect("box", u("Nastavení nebylo uloženo do souboru MCA.CFG"));
    const int from = int(dialogs.shown.size());
    bool ended = false;
    carryOutExit(ExitChoice::PowerOff, station, *link, [&] { ended = true; });
    // Told before the PC goes off; the high voltage still goes off and the program ends.
    expectToldWhy(from, u("Nastavení nebylo uloženo do souboru MCA.CFG"));
    EXPECT_TRUE(sim->waitForFrame(QStringLiteral("#01SN;HV=0"), 2000));
    EXPECT_TRUE(platform.calls.contains(QStringLiteral("poweroff")));
    EXPECT_TRUE(ended);
    EXPECT_EQ(disk.folder.read(QStringLiteral("MCA.CFG")), before);
}

// --- Spectrum file: "Spektrum" of the service panel -----------------------------------------

TEST_P(StorageTest, SpectrumFileOfTheServicePanel)
{
    startMca(QStringLiteral("cs:Cs-137=3000"));
    ASSERT_TRUE(QDir(disk.folder.path()).mkdir(QStringLiteral("SPEKTRA")));
    const QByteArray old = QByteArray("\"T Real\";\"300\"\r\n");
    disk.folder.write(QStringLiteral("SPEKTRA/SP_101010_010125.CSV"), old);
    ServicePanel panel(station, *link, buttons);
    panel.reloadNuclides();
    panel.open();

    disk.impose(condition());
    dialogs.expect("box", u("Spektrum nebylo uloženo do souboru"));
    dialogs.expect("message", u("Spektrum bylo uloženo do souboru"));  // once the disk is usable
    const int from = int(dialogs.shown.size());
    panel.saveSpectrum();
    expectToldWhy(from, u("Spektrum nebylo uloženo do souboru"));
    for (const ShownMessage &m : dialogs.shown.mid(from))
        EXPECT_FALSE(m.text.contains(u("Spektrum bylo uloženo"))) << m.text.toStdString();
    EXPECT_EQ(QDir(disk.folder.file(QStringLiteral("SPEKTRA"))).entryList(QDir::Files),
              QStringList({QStringLiteral("SP_101010_010125.CSV")}));
    EXPECT_EQ(disk.folder.read(QStringLiteral("SPEKTRA/SP_101010_010125.CSV")), old);
    EXPECT_FALSE(station.link.linkBusy());

    disk.lift(condition());
    const int again = int(dialogs.shown.size());
    panel.saveSpectrum();
    ASSERT_EQ(dialogs.shown.size(), again + 1) << shownSince(again).join(u" | ").toStdString();
    EXPECT_TRUE(dialogs.shown[again].text.contains(u("Spektrum bylo uloženo do souboru")));
    const QStringList files =
        QDir(disk.folder.file(QStringLiteral("SPEKTRA"))).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 2);
    for (const QString &f : files) {
        if (f != QLatin1String("SP_101010_010125.CSV")) {
            EXPECT_EQ(splitLines(QString::fromLatin1(disk.folder.read(u("SPEKTRA/") + f))).size(),
                      1026);
        }
    }
}

// --- Results.db: the row stored after a purity test ------------------------------------------

TEST_P(StorageTest, ResultOfAPurityTest)
{
    startMca(QStringLiteral("bg:Tc-99m=30;s1:Tc-99m=100;s2:Tc-99m=900"));
    // Two results from earlier days.
    ASSERT_TRUE(createResultDatabase(disk.folder.path(), dialogs));
    upgradeDatabases(disk.folder.path());
    const QString dbPath = databasePath(disk.folder.path(), kResultDatabaseFile);
    {
        ResultStore earlier;
        ASSERT_TRUE(earlier.open(dbPath));
        for (const char *name : {"MAG3", "DTPA"}) {
            ResultRecord r;
            r.nazevKitu = QString::fromLatin1(name);
            r.metoda = 1;
            r.cistota = 90;
            ASSERT_TRUE(earlier.append(r)) << earlier.errorText().toStdString();
        }
    }
    // A read-only folder stops the station from the start: the file is opened read-only.
    ResultStore results;
    if (condition() == Condition::ReadOnly)
        disk.impose(condition());
    ASSERT_TRUE(results.open(dbPath)) << results.errorText().toStdString();
    ASSERT_EQ(results.count(), 2);
    if (condition() == Condition::DiskFull)
        disk.impose(condition());

    MeasuringPanel panel(station, *link, dialogs, resultWindows, results, buttons, {});
    KitRecord kit;
    kit.id = 1;
    kit.nazevKitu = u("Pertechnetát");
    kit.metoda = 1;
    kit.cistota = 85;
    panel.showKit(kit);
    dialogs.backgroundAnswers.push_back({1, 1, 10});
    dialogs.sampleAnswers.push_back({1, 10});
    dialogs.expect("question", u("zmáčkni START."));
    dialogs.expect("question", u("Výsledek měření se nepodařilo uložit"));

    // The operator reads the refusal, makes room (or the folder writable) and presses "Znovu".
    QStringList refusals;
    dialogs.onQuestion = [&](const ShownMessage &m) {
        if (m.title != u("Chyba databáze"))
            return 0;
        refusals << m.text;
        EXPECT_EQ(m.left, u("Znovu"));
        if (refusals.size() == 1) {
            EXPECT_TRUE(m.text.contains(u("Výsledek měření se nepodařilo uložit")));
            EXPECT_TRUE(m.text.contains(expectedReason(condition()))) << m.text.toStdString();
            disk.lift(condition());
            return 1;
        }
        return 2;  // a second refusal: give up (the test then fails below)
    };
    const int from = int(dialogs.shown.size());
    panel.start();

    EXPECT_EQ(resultWindows.shown, 1);
    ASSERT_EQ(refusals.size(), 1) << shownSince(from).join(u" | ").toStdString();
    for (const QString &t : shownSince(from))
        EXPECT_FALSE(t.contains(u("NEBYL uložen"))) << t.toStdString();
    // Stored on the retry, after the two earlier rows, which are all still there.
    ASSERT_TRUE(station.currentResult.has_value());
    EXPECT_EQ(station.currentResult->id, 3);
    QVector<ResultRecord> rows;
    ResultFilter all;
    all.order = ResultFilter::Order::ById;
    ASSERT_TRUE(results.select(all, &rows)) << results.errorText().toStdString();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].nazevKitu, QStringLiteral("MAG3"));
    EXPECT_EQ(rows[1].nazevKitu, QStringLiteral("DTPA"));
    EXPECT_EQ(rows[2].nazevKitu, u("Pertechnetát "));
    results.close();
    // A fresh connection sees the same three rows: nothing was left half-written.
    ResultStore check;
    ASSERT_TRUE(check.open(dbPath));
    EXPECT_EQ(check.count(), 3);
    EXPECT_EQ(check.highestId(), 3);
}

// A refusal that the operator gives up on: told that the row was not stored, no row appears,
// the earlier rows stay, and the store takes the next row once the disk is usable again.
TEST_P(StorageTest, ResultGivenUpLeavesTheDatabaseUsable)
{
    ASSERT_TRUE(createResultDatabase(disk.folder.path(), dialogs));
    upgradeDatabases(disk.folder.path());
    const QString dbPath = databasePath(disk.folder.path(), kResultDatabaseFile);
    ResultStore results;
    if (condition() == Condition::ReadOnly) {
        ResultStore first;
        ASSERT_TRUE(first.open(dbPath));
        ResultRecord r;
        r.nazevKitu = QStringLiteral("MAG3");
        ASSERT_TRUE(first.append(r));
        first.close();
        disk.impose(condition());
        ASSERT_TRUE(results.open(dbPath)) << results.errorText().toStdString();
    } else {
        ASSERT_TRUE(results.open(dbPath));
        ResultRecord r;
        r.nazevKitu = QStringLiteral("MAG3");
        ASSERT_TRUE(results.append(r));
        disk.impose(condition());
    }

    // Rows one after another: each is either stored for good or refused with the reason; the
    // first is refused. (Starting afresh after a refusal may free the journal's room, so a
    // later row can find space: then it must really be there.)
    QStringList stored = {QStringLiteral("MAG3")};
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        ResultRecord r;
        r.nazevKitu = QStringLiteral("DTPA %1").arg(i);
        // Rows of a page each: after every store the journal is copied into the file and its
        // room reused, so only rows that make the file grow meet the full disk.
        r.uzivatelM = QString(3000, u'x');
        if (const std::optional<int> id = results.append(r)) {
            EXPECT_EQ(*id, stored.size() + 1);
            stored << r.nazevKitu;
            continue;
        }
        ++refused;
        EXPECT_TRUE(results.errorText().contains(expectedReason(condition())))
            << results.errorText().toStdString();
    }
    EXPECT_GE(refused, 1);
    if (condition() == Condition::ReadOnly) {
        EXPECT_EQ(refused, 20);
    }

    disk.lift(condition());
    ResultRecord next;
    next.nazevKitu = QStringLiteral("MIBI");
    ASSERT_TRUE(results.append(next)) << results.errorText().toStdString();
    stored << next.nazevKitu;
    EXPECT_EQ(next.id, stored.size());
    results.close();
    // A fresh connection finds exactly the rows reported stored, numbered 1, 2, 3 ...
    QVector<ResultRecord> rows;
    ResultStore check;
    ASSERT_TRUE(check.open(dbPath));
    ResultFilter all;
    all.order = ResultFilter::Order::ById;
    ASSERT_TRUE(check.select(all, &rows));
    QStringList names;
    for (int i = 0; i < rows.size(); ++i) {
        names << rows[i].nazevKitu;
        EXPECT_EQ(rows[i].id, i + 1);
    }
    EXPECT_EQ(names, stored);
}

// The station started on a full disk or a read-only folder: the record sets are bound as far as
// the folder lets them (a read-only folder: read-only, the stored results listed), every refusal
// names the reason, and results are stored once the folder is usable again, without a restart.
TEST_P(StorageTest, StationStartedOnTheBadFolder)
{
    prepareDatabases(station, dialogs);
    {
        ResultStore earlier;
        ASSERT_TRUE(earlier.open(station.resultsDatabasePath));
        ResultRecord r;
        r.nazevKitu = QStringLiteral("MAG3");
        ASSERT_TRUE(earlier.append(r));
    }
    disk.impose(condition());
    dialogs.expect("box", u("nelze otevřít"));
    RecordSets sets;
    const int from = int(dialogs.shown.size());
    const bool bound = bindRecordSets(station, dialogs, sets);
    if (condition() == Condition::ReadOnly) {
        EXPECT_TRUE(bound) << shownSince(from).join(u" | ").toStdString();
        EXPECT_EQ(sets.results.count(), 1);
    } else {
        // Where the engine needs room even to read, the box says so; it never calls the file
        // damaged.
        for (const QString &t : shownSince(from)) {
            EXPECT_FALSE(t.contains(u("poškozený"))) << t.toStdString();
            EXPECT_TRUE(t.contains(expectedReason(condition()))) << t.toStdString();
        }
    }
    ResultRecord r;
    r.nazevKitu = QStringLiteral("DTPA");
    if (!sets.results.append(r)) {
        if (sets.results.isOpen()) {
            EXPECT_TRUE(sets.results.errorText().contains(expectedReason(condition())))
                << sets.results.errorText().toStdString();
        }
    } else {
        EXPECT_EQ(condition(), Condition::DiskFull) << "stored in a read-only folder";
    }

    disk.lift(condition());
    ResultRecord next;
    next.nazevKitu = QStringLiteral("MIBI");
    ASSERT_TRUE(sets.results.append(next)) << sets.results.errorText().toStdString();
    ResultStore check;
    ASSERT_TRUE(check.open(station.resultsDatabasePath));
    EXPECT_EQ(check.highestId(), check.count());
    ASSERT_TRUE(check.read(next.id).has_value());
    EXPECT_EQ(check.read(1)->nazevKitu, QStringLiteral("MAG3"));
}

class NoSelection : public PrintSelectionDialog {
public:
    void run(const QStringList &, const QDate &,
             const std::function<void(const PrintSelectionCommand &)> &) override
    {
    }
};

// --- Results.db: a result deleted in the results browser ---------------------------------------

TEST_P(StorageTest, ResultDeletedInTheBrowser)
{
    fillMethodTable(station.methodNames);
    prepareDatabases(station, dialogs);
    {
        ResultStore earlier;
        ASSERT_TRUE(earlier.open(station.resultsDatabasePath));
        for (const char *name : {"MAG3", "DTPA"}) {
            ResultRecord r;
            r.nazevKitu = QString::fromLatin1(name);
            r.metoda = 1;
            ASSERT_TRUE(earlier.append(r));
        }
    }
    if (condition() == Condition::ReadOnly)
        disk.impose(condition());
    RecordSets sets;
    ASSERT_TRUE(bindRecordSets(station, dialogs, sets)) << shownSince(0).join(u" | ").toStdString();
    NoSelection selection;
    AnyOperator reasons;
    station.operatorWindows = &reasons;
    ResultsBrowser browser(station, sets, dialogs, resultWindows, selection);
    ResultFilter byId;
    byId.order = ResultFilter::Order::ById;
    ASSERT_TRUE(browser.queryResults(byId));
    browser.setCurrentRow(0);
    if (condition() == Condition::DiskFull)
        disk.impose(condition());

    dialogs.expect("question", u("Chcete zrušit záznam"));
    dialogs.expect("box", u("Výsledek nebyl vymazán z databáze."));
    const int from = int(dialogs.shown.size());
    dialogs.questionAnswers.push_back(1);  // "Ano"
    EXPECT_FALSE(browser.removeCurrent());
    expectToldWhy(from, u("Výsledek nebyl vymazán z databáze"));
    EXPECT_EQ(sets.results.count(), 2);

    disk.lift(condition());
    dialogs.questionAnswers.push_back(1);
    browser.setCurrentRow(0);
    EXPECT_TRUE(browser.removeCurrent()) << shownSince(from).join(u" | ").toStdString();
    ResultStore check;
    ASSERT_TRUE(check.open(station.resultsDatabasePath));
    EXPECT_EQ(check.count(), 1);
    ASSERT_TRUE(check.read(2).has_value());
    EXPECT_EQ(check.read(2)->nazevKitu, QStringLiteral("DTPA"));
}

// --- kit.db: "Ulož" in the kit editor --------------------------------------------------------

TEST_P(StorageTest, KitSavedInTheEditor)
{
    station.nuclides = {Nuclide{1, QStringLiteral("Tc-99m"), 126.6f, 153.4f}};
    prepareDatabases(station, dialogs);
    KitCatalogue kits;
    {
        KitCatalogue first;
        ASSERT_TRUE(first.open(station.kitDatabasePath));
        KitRecord k;
        k.id = 1;
        k.nazevKitu = QStringLiteral("MAG3");
        k.metoda = 1;
        k.cistota = 90;
        ASSERT_TRUE(first.insert(k));
    }
    if (condition() == Condition::ReadOnly)
        disk.impose(condition());
    ASSERT_TRUE(kits.open(station.kitDatabasePath)) << kits.errorText().toStdString();
    AnyOperator windows;
    const auto editor = kitEditor(kits, windows);
    KitPanel &h = *editor;
    h.onNew();
    ASSERT_EQ(h.mode(), KitPanel::Mode::Adding);
    h.field(0)->setText(u("Sestamibi"));
    h.field(2)->setText(QStringLiteral("92"));
    if (condition() == Condition::DiskFull)
        disk.impose(condition());

    dialogs.expect("box", u("Kit nebyl uložen do katalogu"));
    const int from = int(dialogs.shown.size());
    h.onSave();
    expectToldWhy(from, u("Kit nebyl uložen do katalogu"));
    // The editor stays open with what was typed; the catalogue holds kit 1 alone.
    EXPECT_EQ(h.mode(), KitPanel::Mode::Adding);
    EXPECT_EQ(h.field(0)->text(), u("Sestamibi"));
    ASSERT_TRUE(kits.refresh()) << kits.errorText().toStdString();
    ASSERT_EQ(kits.count(), 1);
    EXPECT_EQ(kits.rows()[0].nazevKitu, QStringLiteral("MAG3"));

    disk.lift(condition());
    const int again = int(dialogs.shown.size());
    h.onSave();
    EXPECT_EQ(h.mode(), KitPanel::Mode::Browsing) << shownSince(again).join(u" | ").toStdString();
    kits.close();
    KitCatalogue check;
    ASSERT_TRUE(check.open(station.kitDatabasePath));
    ASSERT_TRUE(check.refresh());
    ASSERT_EQ(check.count(), 2);
    EXPECT_EQ(check.rows()[1].nazevKitu, u("Sestamibi"));
    EXPECT_EQ(check.rows()[1].id, 2);
}

// --- kit.db: "Vymaž" in the kit editor ------------------------------------------------------

TEST_P(StorageTest, KitDeletedInTheEditor)
{
    station.nuclides = {Nuclide{1, QStringLiteral("Tc-99m"), 126.6f, 153.4f}};
    prepareDatabases(station, dialogs);
    {
        KitCatalogue first;
        ASSERT_TRUE(first.open(station.kitDatabasePath));
        for (int id : {1, 2}) {
            KitRecord k;
            k.id = id;
            k.nazevKitu = id == 1 ? QStringLiteral("MAG3") : QStringLiteral("DTPA");
            k.metoda = 1;
            ASSERT_TRUE(first.insert(k));
        }
    }
    KitCatalogue kits;
    if (condition() == Condition::ReadOnly)
        disk.impose(condition());
    ASSERT_TRUE(kits.open(station.kitDatabasePath)) << kits.errorText().toStdString();
    AnyOperator windows;
    const auto editor = kitEditor(kits, windows);
    KitPanel &h = *editor;
    ASSERT_EQ(h.currentKit().id, 1);
    if (condition() == Condition::DiskFull)
        disk.impose(condition());

    dialogs.expect("question", u("Chcete zrušit záznam KITU"));
    dialogs.expect("box", u("Kit nebyl vymazán z katalogu."));
    const int from = int(dialogs.shown.size());
    dialogs.questionAnswers.push_back(1);  // "Ano"
    h.onDelete();
    expectToldWhy(from, u("Kit nebyl vymazán z katalogu"));
    ASSERT_TRUE(kits.refresh());
    EXPECT_EQ(kits.count(), 2);

    disk.lift(condition());
    dialogs.questionAnswers.push_back(1);
    const int again = int(dialogs.shown.size());
    h.onDelete();
    EXPECT_EQ(dialogs.shown.size(), again + 1) << shownSince(again).join(u" | ").toStdString();
    kits.close();
    KitCatalogue check;
    ASSERT_TRUE(check.open(station.kitDatabasePath));
    ASSERT_TRUE(check.refresh());
    ASSERT_EQ(check.count(), 1);
    EXPECT_EQ(check.rows()[0].nazevKitu, QStringLiteral("DTPA"));
}

// --- The series: TEMP.CSV while it runs, and "Uložení dat" ----------------------------------

class SeriesRig {
public:
    explicit SeriesRig(StorageTest &t, Station &station, McaLink &link, ButtonArray &buttons)
        : panel(station, link, buttons), host(station, link, &buttons, &panel), series(station)
    {
        panel.reloadNuclides();
        series.setHost(&host);
        QObject::connect(&series, &RepeatSeries::rowFinished, &series, [this](int row) {
            if (row >= stopAt)
                series.stop();
        });
        (void)t;
    }
    int stopAt = 2;
    ServicePanel panel;
    LinkRepeatHost host;
    RepeatSeries series;
};

SeriesFields oneSecondNoWait()
{
    return {QStringLiteral("1"), QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("00"),
            QStringLiteral("0"), 0};
}

TEST_P(StorageTest, SeriesJournalWhileItRuns)
{
    startMca(QString());
    // The journal of an earlier series, long enough that its last page of the disk is nearly
    // full: on a full disk the next line fits only in part.
    QByteArray old;
    for (int i = 1; old.size() < 4096 - 60; ++i)
        old += QByteArray::number(i) + ";01.01.2025 10:00:00;1234;5678;1,0\r\n";
    while (old.size() < 4096 - 12)
        old.insert(old.size() - 2, ' ');
    disk.folder.write(QStringLiteral("TEMP.CSV"), old);
    SeriesRig rig(*this, station, *link, buttons);

    disk.impose(condition());
    // The series' settings (OPAK.CFG) and its journal cannot be written.
    dialogs.expect("box", u("Nastala chyba při čtení souboru OPAK.CFG."));
    dialogs.expect("message", u("nebyl zapsán do souboru TEMP.CSV"));
    const int from = int(dialogs.shown.size());
    ASSERT_TRUE(rig.series.start(oneSecondNoWait()));
    EXPECT_EQ(rig.series.lastRow(), 2);
    EXPECT_FALSE(rig.series.table().cell(2, 3).isEmpty());  // the measurements went on
    expectToldWhy(from, u("nebyl zapsán do souboru TEMP.CSV"));
    // The earlier lines are whole and no broken line is left at the end.
    EXPECT_EQ(disk.folder.read(QStringLiteral("TEMP.CSV")), old);

    disk.lift(condition());
    rig.stopAt = 1;
    ASSERT_TRUE(rig.series.start(oneSecondNoWait()));
    const QStringList lines = splitLines(QString::fromUtf8(disk.folder.read(QStringLiteral("TEMP.CSV"))));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), rig.series.table().csvLine(1));
    EXPECT_TRUE(disk.folder.read(QStringLiteral("TEMP.CSV")).startsWith(old));
}

TEST_P(StorageTest, SeriesSavedToAFile)
{
    startMca(QString());
    SeriesRig rig(*this, station, *link, buttons);
    ASSERT_TRUE(rig.series.start(oneSecondNoWait()));
    ASSERT_EQ(rig.series.lastRow(), 2);
    // A series saved earlier under the name the operator now chooses again.
    const QString target = disk.folder.file(QStringLiteral("O_DATA/D_Tc-99m_0101251000.CSV"));
    ASSERT_TRUE(QDir().mkpath(disk.folder.file(QStringLiteral("O_DATA"))));
    const QByteArray old = "1;01.01.2025 10:00:00;1;2;1,0\r\n";
    disk.folder.write(QStringLiteral("O_DATA/D_Tc-99m_0101251000.CSV"), old);

    disk.impose(condition());
    dialogs.expect("question", RepeatSeries::overwriteQuestion());
    dialogs.expect("box", u("Data se nepodařilo uložit do souboru"));
    const int from = int(dialogs.shown.size());
    dialogs.saveNames.push_back(target);
    dialogs.questionAnswers.push_back(1);  // "Ano": overwrite
    rig.series.save();
    expectToldWhy(from, u("Data se nepodařilo uložit do souboru"));
    EXPECT_EQ(disk.folder.read(QStringLiteral("O_DATA/D_Tc-99m_0101251000.CSV")), old);
    EXPECT_EQ(QDir(disk.folder.file(QStringLiteral("O_DATA"))).entryList(QDir::Files).size(), 1);

    disk.lift(condition());
    const int again = int(dialogs.shown.size());
    dialogs.saveNames.push_back(target);
    dialogs.questionAnswers.push_back(1);
    rig.series.save();
    EXPECT_EQ(dialogs.shown.size(), again + 1);  // the overwrite question alone
    EXPECT_EQ(disk.folder.read(QStringLiteral("O_DATA/D_Tc-99m_0101251000.CSV")),
              rig.series.table().csv());
}

// --- Start-up: the operator learns at once that nothing can be stored ---------------------------

TEST_P(StorageTest, StartupTellsAtOnceThatTheDatabasesCannotBeWritten)
{
    prepareDatabases(station, dialogs);
    const QStringList paths = {station.kitDatabasePath, station.resultsDatabasePath};
    int from = int(dialogs.shown.size());
    EXPECT_TRUE(tellUnwritableDatabases(station, paths));
    EXPECT_TRUE(shownSince(from).isEmpty());

    disk.impose(condition());
    dialogs.expect("box", u("Do databází kitů a výsledků (kit.db, Results.db) nelze zapisovat."));
    from = int(dialogs.shown.size());
    EXPECT_FALSE(tellUnwritableDatabases(station, paths));
    const QStringList shown = shownSince(from);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(u("nelze zapisovat"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(expectedReason(condition()))) << shown[0].toStdString();
    EXPECT_EQ(dialogs.shown.last().icon, MessageIcon::Warning);
    disk.lift(condition());
}

INSTANTIATE_TEST_SUITE_P(Conditions, StorageTest,
                         ::testing::Values(Condition::DiskFull, Condition::ReadOnly),
                         [](const ::testing::TestParamInfo<Condition> &info) {
                             return std::string(conditionName(info.param));
                         });

}  // namespace
}  // namespace tessaly
