// The whole station in this process: the start-up wired to the real panels, the link to the
// simulated MCA, and the main window as it stands after the start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "core/dialogs.h"
#include "instrument/mcalink.h"
#include "store/database.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "shell/stationhost.h"
#include "support/scripteddialogs.h"
#include "spectrum/servicepanel.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {
const QByteArray kOperators = "Uzivatele\r\nNovak\r\n1111\r\nDvorak\r\n0000\r\n";
}

TEST(StationProgram, StartsOnTheKitPanelWithTheClockRunning)
{
    test::TempFolder dir;
    test::Simulator sim(dir.path());
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    ASSERT_TRUE(test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")));
    dir.write("uzivatel.txt", kOperators);
    test::ScriptedDialogs dialogs;
    dialogs.expect("box", "Nastala chyba při čtení souboru OPAK.CFG.");
    dialogs.expect("box", "Nastala chyba při čtení souboru MCA.CFG.");
    test::RecordingPlatform platform;

    StationProgram program(dir.path(), &dialogs, &platform);
    ASSERT_TRUE(program.start());
    // The splash is open over the main window with the build's version, and closes itself.
    QPointer<QWidget> splash = program.splash();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QString version = QStringLiteral("%1.%2.%3").arg(TESSALY_VERSION_MAJOR)
                                .arg(TESSALY_VERSION_MINOR).arg(TESSALY_VERSION_PATCH);
    auto *versionLabel = splash->findChild<QLabel *>("lblVersion");
    ASSERT_TRUE(versionLabel);
    EXPECT_EQ(versionLabel->text(), QStringLiteral("Verze : ") + version);
    EXPECT_TRUE(program.mainWindow().findChild<QLabel *>("Label2")->text().contains(version));
    // First start: OPAK.CFG and MCA.CFG reported and written; the port falls back to COM1.
    ASSERT_EQ(dialogs.shown.size(), 2) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("OPAK.CFG")));
    EXPECT_TRUE(dialogs.shown[1].text.startsWith(QStringLiteral("Nastala chyba při čtení souboru MCA.CFG.")));
    EXPECT_TRUE(dir.read("MCA.CFG").startsWith("[RS-232]\r\n1\r\n115200,n,8,1\r\n"));
    EXPECT_TRUE(sim.waitForFrame("#01CRES;0"));

    Station &st = program.station();
    MainWindow &w = program.mainWindow();
    EXPECT_TRUE(program.host().isVisible());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isPanelShown(PanelId::Hlavni));
    EXPECT_FALSE(w.isPanelShown(PanelId::Graf_P));
    EXPECT_FALSE(w.isPanelShown(PanelId::Mer_P));
    EXPECT_EQ(w.operatorField()->text(), "Neznamy");
    EXPECT_TRUE(st.link.mcaConnected());
    EXPECT_TRUE(w.connectionShown());
    EXPECT_FALSE(st.link.linkBusy());
    EXPECT_EQ(st.ops.operators.size(), 2);
    EXPECT_GE(st.nuclides.size(), 1);
    // The service panel's fields hold the settings from the start on (measuring time 10 s).
    auto *service = qobject_cast<ServicePanel *>(w.panel(PanelId::Graf_P));
    ASSERT_TRUE(service);
    EXPECT_EQ(service->field(5)->text(), QStringLiteral("10"));

    auto *clock = w.findChild<QLabel *>("Label3");
    ASSERT_TRUE(clock);
    const QString before = clock->text();
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock->text() != before; }, 2500));
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 6000));

    // Nobody logged in: the results button shows the no-rights window (Form12), which the
    // test cannot answer here; the rule itself is tested with the main window alone.
    // The link watch keeps asking once a second while nothing else talks to the MCA.
    const int frames = int(sim.frames().size());
    EXPECT_TRUE(sim.waitForFrame("#GA", 3000, frames));

    // The MCA goes silent: the watch shows the not-connected picture.
    ASSERT_TRUE(sim.setFault("silence"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.connectionShown(); }, 15000));
    EXPECT_EQ(dialogs.shown.size(), 2) << dialogs.texts().join("|").toStdString();
}

TEST(StationProgram, DataDirComesFromTheCommandLineOnly)
{
    EXPECT_EQ(programFolderFromArguments({"tessaly", "--data-dir", "/srv/st"}, "/opt/t"), "/srv/st");
    EXPECT_EQ(programFolderFromArguments({"tessaly", "--data-dir=/srv/a/../st"}, "/opt/t"), "/srv/st");
    EXPECT_EQ(programFolderFromArguments({"tessaly"}, "/opt/t"), "/opt/t");
    EXPECT_EQ(programFolderFromArguments({"tessaly", "--other", "x", "--data-dir"}, "/opt/t"), "/opt/t");

    EXPECT_TRUE(demoRunFromArguments({"tessaly", "--data-dir", "d", "--demo"}));
    EXPECT_FALSE(demoRunFromArguments({"tessaly", "--data-dir", "d"}));
    EXPECT_FALSE(demoRunFromArguments({"--demo"}));  // the program's own name, not an option
}

TEST(StationProgram, InstalledProgramKeepsItsFilesInTheStationFolderABuildFolderBesideItself)
{
    test::TempFolder root;
    QDir(root.path()).mkpath("usr/bin");
    QDir(root.path()).mkpath("home/dev/tessaly/build");
    // A package installed under another prefix: bin with share/tessaly beside it.
    QDir(root.path()).mkpath("opt/tessaly/bin");
    QDir(root.path()).mkpath("opt/tessaly/share/tessaly/sample");
    // A bin folder of something else.
    QDir(root.path()).mkpath("srv/other/bin");
    QDir(root.path()).mkpath("srv/other/share/other");
    const QString bin = root.file("usr/bin");
    // The program file reached through a link to its folder is still the installed one.
    QFile::link(bin, root.file("bin"));
    struct Case { QString programFileFolder; QString expected; };
    const Case cases[] = {
        {bin, "/var/lib/tessaly"},
        {bin + "/", "/var/lib/tessaly"},
        {root.file("bin"), "/var/lib/tessaly"},
        {root.file("usr/bin/../bin"), "/var/lib/tessaly"},
        {root.file("home/dev/tessaly/build"), root.file("home/dev/tessaly/build")},
        {root.file("usr"), root.file("usr")},
        {root.file("opt/tessaly/bin"), "/var/lib/tessaly"},
        {root.file("srv/other/bin"), root.file("srv/other/bin")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.programFileFolder.toStdString());
        EXPECT_EQ(defaultProgramFolder(c.programFileFolder, bin, "/var/lib/tessaly"), c.expected);
    }
    // --data-dir still wins over both.
    EXPECT_EQ(programFolderFromArguments({"tessaly", "--data-dir", "/srv/st"},
                                         defaultProgramFolder(bin, bin, "/var/lib/tessaly")),
              "/srv/st");
}

TEST(StationProgram, FirstStartInAnEmptyFolderLaysOutTheSamplesAndStartsOnThem)
{
    const QString sampleDir = QCoreApplication::applicationDirPath() + "/sample";
    QStringList files;
    for (const char *name : {"NUKLIDY.DAT", "uzivatel.txt", "MCA.CFG", "OPAK.CFG", "../MANUAL.html"})
        files << sampleDir + "/" + name;
    files << sampleDir + "/NOT-THERE.CFG";  // a sample missing from the installation is skipped

    test::TempFolder root;
    const QString station = root.file("var/lib/tessaly");  // not made yet
    QString error;
    const QStringList laid = layOutFirstStart(station, files, &error);
    EXPECT_EQ(laid, (QStringList{"NUKLIDY.DAT", "uzivatel.txt", "MCA.CFG", "OPAK.CFG", "MANUAL.html"}));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    for (const QString &name : laid) {
        QFile copy(station + "/" + name), source(QFileInfo(files[laid.indexOf(name)]).filePath());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), source.readAll()) << name.toStdString();
        EXPECT_TRUE(QFileInfo(copy).isWritable()) << name.toStdString();
    }
    const QString told = firstStartMessage(station, laid);
    EXPECT_TRUE(told.contains(station) && told.contains("NUKLIDY.DAT, uzivatel.txt, MCA.CFG"))
        << told.toStdString();

    // A second start finds nothing missing. A folder the station already uses gets each sample
    // it lacks, and its own files (in any case of their names) stay as they were.
    EXPECT_TRUE(layOutFirstStart(station, files).isEmpty());
    test::TempFolder used;
    used.write(".keep", "");
    used.write("NUKLIDY.DAT", "own nuclides");
    used.write("mca.cfg", "own settings");
    EXPECT_EQ(layOutFirstStart(used.path(), files, &error),
              (QStringList{"uzivatel.txt", "OPAK.CFG", "MANUAL.html"}));
    EXPECT_EQ(used.read("NUKLIDY.DAT"), QByteArray("own nuclides"));
    EXPECT_EQ(used.read("mca.cfg"), QByteArray("own settings"));
    EXPECT_FALSE(used.exists("MCA.CFG"));
    EXPECT_TRUE(used.exists("uzivatel.txt"));
    EXPECT_TRUE(QFileInfo(used.file("OPAK.CFG")).permissions() & QFileDevice::WriteGroup);

    // The laid-out folder is one the station starts on, with one operator to log in.
    test::Simulator sim(station);
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    StationProgram program(station, &dialogs, &platform);
    ASSERT_TRUE(program.start()) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(program.station().ops.operators.size(), 1);
    EXPECT_EQ(program.station().ops.operators[0].name, QString::fromUtf8("Správce"));
    EXPECT_FALSE(program.station().nuclides.isEmpty());
    EXPECT_EQ(program.station().settings.portNumber, 1);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join("|").toStdString();
}

namespace {

// The whole station in this process against the simulator, past its start-up.
struct StartedStation {
    test::TempFolder dir;
    test::Simulator sim{dir.path()};
    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    std::unique_ptr<StationProgram> program;
    int ended = 0;

    bool start()
    {
        if (!sim.isReady() || !test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")))
            return false;
        dir.write("uzivatel.txt", kOperators);
        // A first start: OPAK.CFG and MCA.CFG are missing, reported and written.
        dialogs.expect("box", "Nastala chyba při čtení souboru OPAK.CFG.");
        dialogs.expect("box", "Nastala chyba při čtení souboru MCA.CFG.");
        program = std::make_unique<StationProgram>(dir.path(), &dialogs, &platform);
        program->setEndProgram([this] { ++ended; });
        return program->start() && sim.waitForFrame("#01CRES;0");
    }
};

}  // namespace

TEST(StationProgram, ClockGoesOnEverySecondWithASilentMcaAndAModalWindowOpen)
{
    StartedStation s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.sim.setFault("silence"));
    auto *clock = s.program->mainWindow().findChild<QLabel *>("Label3");
    ASSERT_TRUE(clock);
    // A modal window stays open over the station for 4.5 s while the link watch's queries go
    // unanswered (each waits 5 s): the clock must show every second all the same.
    QStringList seen;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (seen.isEmpty() || seen.last() != clock->text())
            seen << clock->text();
    });
    sample.start(100);
    QDialog modal(&s.program->host());
    QTimer::singleShot(4500, &modal, &QDialog::accept);
    modal.exec();
    sample.stop();
    EXPECT_GE(seen.size(), 4) << seen.join(" | ").toStdString();
    EXPECT_TRUE(s.sim.frames().contains("#GA"));
}

TEST(StationProgram, WindowClosedByTheWindowManagerSwitchesTheHighVoltageOffFirst)
{
    StartedStation s;
    ASSERT_TRUE(s.start());
    const int before = int(s.sim.frames().size());
    const qsizetype shownBefore = s.dialogs.shown.size();
    StationHost &host = s.program->host();
    // Alt+F4, the title bar's close button and a logout all send the window a close event.
    host.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.ended == 1; }, 10000));
    const QStringList frames = s.sim.frames().mid(before);
    EXPECT_TRUE(frames.contains("#01SN;HV=0")) << frames.join(" ").toStdString();
    EXPECT_TRUE(s.program->link().closedForGood());
    EXPECT_TRUE(host.isVisible()) << "the window stays until the program ends";
    EXPECT_EQ(s.dialogs.shown.size(), shownBefore) << "nothing asked or shown on the way out";
    // A second close while the program ends does nothing more.
    host.close();
    QTest::qWait(300);
    EXPECT_EQ(s.ended, 1);
    EXPECT_EQ(s.sim.frames().mid(before).count("#01SN;HV=0"), 1);
}

// The window manager's close with the line silent or the adapter unplugged: the way out still
// ends by the last exchange's own time, shows nothing, and sends the high voltage command where
// the line can take it.
TEST(StationProgram, WindowClosedWithTheLineSilentOrUnpluggedEndsSoonShowingNothing)
{
    for (const bool unplugged : {false, true}) {
        SCOPED_TRACE(unplugged ? "unplugged" : "silent");
        StartedStation s;
        ASSERT_TRUE(s.start());
        const int before = int(s.sim.frames().size());
        const qsizetype shownBefore = s.dialogs.shown.size();
        ASSERT_TRUE(unplugged ? s.sim.vanish() : s.sim.setFault("silence"));
        s.program->host().close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.ended == 1; }, McaLink::kLastExchangeMs + 3000));
        if (!unplugged)
            EXPECT_TRUE(s.sim.frames().mid(before).contains("#01SN;HV=0"))
                << s.sim.frames().mid(before).join(" ").toStdString();
        EXPECT_TRUE(s.program->link().closedForGood());
        EXPECT_EQ(s.dialogs.shown.size(), shownBefore) << s.dialogs.texts().join("|").toStdString();
    }
}

// An MCA that answers slowly (each reply in three pieces): the window is whole and in use
// before the MCA has been brought up, and an exchange asked for meanwhile (as an action's) goes
// out only after the bring-up's last frame. The window manager's close meanwhile (while the
// address query or the reset waits) switches the high voltage off at once, and the bring-up
// sends and says nothing more.
TEST(StationProgram, WindowIsInUseWhileASlowMcaIsBroughtUpAndExchangesWaitForIt)
{
    const QStringList bringUp = {"#GA", "#01CRES;0", "#01SN;RINV=1"};
    // 0: an exchange asked for; 1, 2: closed once that many frames of the bring-up are out.
    for (const int closeAt : {0, 1, 2}) {
        SCOPED_TRACE(closeAt);
        test::TempFolder dir;
        test::SimulatorOptions options;
        options.faults = {QStringLiteral("pieces:150")};
        test::Simulator sim(dir.path(), options);
        ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
        ASSERT_TRUE(test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")));
        dir.write("uzivatel.txt", kOperators);
        test::ScriptedDialogs dialogs;
        dialogs.expect("box", "Nastala chyba při čtení souboru OPAK.CFG.");  // a first start
        dialogs.expect("box", "Nastala chyba při čtení souboru MCA.CFG.");
        test::RecordingPlatform platform;
        StationProgram program(dir.path(), &dialogs, &platform);
        int ended = 0;
        program.setEndProgram([&] { ++ended; });
        Station &st = program.station();
        MainWindow &w = program.mainWindow();

        bool usable = false, started = false, exchanged = false;
        int framesAtUsable = -1;
        qsizetype shownAtUsable = -1;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (sim.frames().size() >= closeAt) {
                closer.stop();
                program.host().close();
            }
        });
        program.setOnUsable([&] {
            usable = true;
            framesAtUsable = int(sim.frames().size());
            shownAtUsable = dialogs.shown.size();
            // What the operator has in hand: the window painted, the kit panel, the operators.
            EXPECT_FALSE(started);
            EXPECT_TRUE(program.host().isVisible());
            EXPECT_TRUE(w.isPanelShown(PanelId::Hlavni));
            EXPECT_EQ(st.ops.operators.size(), 2);
            EXPECT_GE(st.nuclides.size(), 1);
            if (closeAt > 0)
                closer.start(5);
            else
                exchanged = program.link().sendMcaCommand(QStringLiteral("GS"));
        });
        ASSERT_TRUE(program.start());
        started = true;
        EXPECT_TRUE(usable);
        EXPECT_GE(framesAtUsable, 0);
        EXPECT_LE(framesAtUsable, 1) << "the window waited for the MCA";
        if (closeAt == 0) {
            const QStringList frames = sim.frames();
            EXPECT_TRUE(exchanged);
            EXPECT_TRUE(st.link.mcaConnected());
            EXPECT_TRUE(w.connectionShown());
            ASSERT_GE(frames.size(), 6) << frames.join(" ").toStdString();  // then the watch's
            EXPECT_EQ(frames.mid(0, 3), bringUp);
            EXPECT_TRUE(frames[3].startsWith("#01SN;HV=")) << frames[3].toStdString();
            EXPECT_EQ(frames[4], "#01GN;HW");
            EXPECT_EQ(frames[5], "#01GS");
            EXPECT_FALSE(st.link.linkBusy());
            // The watch asks again once the bring-up is over.
            EXPECT_TRUE(sim.waitForFrame("#GA", 3000, 6));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 15000));
            QTest::qWait(500);
            const QStringList frames = sim.frames();
            ASSERT_EQ(frames.size(), closeAt + 1) << frames.join(" ").toStdString();
            EXPECT_EQ(frames.mid(0, closeAt), bringUp.mid(0, closeAt));
            EXPECT_TRUE(frames.last().endsWith("SN;HV=0")) << frames.join(" ").toStdString();
            EXPECT_TRUE(program.link().closedForGood());
            EXPECT_EQ(dialogs.shown.size(), shownAtUsable) << dialogs.texts().join("|").toStdString();
        }
    }
}

// An older station's files, without the columns and indexes added since: they are brought up to
// date beside the building of the windows, and the kit list shows their kits from the start.
TEST(StationProgram, AnOlderStationsFilesAreUpgradedAtTheStartAndTheirKitsListed)
{
    test::TempFolder dir;
    test::Simulator sim(dir.path());
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    ASSERT_TRUE(test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")));
    dir.write("uzivatel.txt", kOperators);
    const auto run = [](const QString &file, const QStringList &statements) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older-station");
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            for (const QString &sql : statements) {
                QSqlQuery q(db);
                ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("older-station");
    };
    run(dir.file("kit.db"), {"CREATE TABLE Kit (ID INTEGER, Nazev_Kitu TEXT, Metoda INTEGER, "
                             "Nuklid INTEGER, Cistota REAL, Necistota REAL)",
                             "INSERT INTO Kit VALUES (1, 'MAG3', 1, 0, 95, 0)",
                             "INSERT INTO Kit VALUES (2, 'DTPA', 2, 0, 90, 0)"});
    run(dir.file("Results.db"),
        {"CREATE TABLE Result (ID INTEGER, Datum_Mereni TEXT, Uzivatel_M TEXT, Nazev_Kitu TEXT, "
         "Metoda INTEGER, Nuklid TEXT, Spod_1 REAL, Spod_2 REAL, Horn_1 REAL, Horn_2 REAL, "
         "Cistota REAL, Necistota REAL, Pozadi REAL)"});
    test::ScriptedDialogs dialogs;
    dialogs.expect("box", "Nastala chyba při čtení souboru OPAK.CFG.");  // its settings files missing
    dialogs.expect("box", "Nastala chyba při čtení souboru MCA.CFG.");
    test::RecordingPlatform platform;

    {
        StationProgram program(dir.path(), &dialogs, &platform);
        ASSERT_TRUE(program.start());
        auto *grid = program.mainWindow().findChild<QTableWidget *>("Grid");
        ASSERT_TRUE(grid);
        ASSERT_GE(grid->rowCount(), 2);
        EXPECT_EQ(grid->item(0, 1)->text(), "MAG3");
        EXPECT_EQ(grid->item(1, 1)->text(), "DTPA");
    }
    QStringList kitCols, resultIndexes;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "after-start");
        db.setDatabaseName(dir.file("kit.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.exec("PRAGMA table_info(Kit)");
        while (q.next())
            kitCols << q.value(1).toString();
        db.close();
        db.setDatabaseName(dir.file("Results.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery r(db);
        r.exec("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Result'");
        while (r.next())
            resultIndexes << r.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase("after-start");
    EXPECT_EQ(kitCols, kitColumns());
    EXPECT_TRUE(resultIndexes.contains("Result_Datum_Mereni")) << resultIndexes.join(' ').toStdString();
}
