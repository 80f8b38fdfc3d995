// Two stations keeping their records on one server, each named by its STANICE.CFG and driving an
// MCA of its own serial number: a purity test on each, then the report printed on station A lists
// both results, each under the station and the MCA it was measured with.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include "results/report.h"
#include "results/resultsbrowser.h"
#include "results/resultspanel.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "store/database.h"
#include "store/resultstore.h"
#include "store/serverconfig.h"
#include "purityrun.h"
#include "support/pgserver.h"
#include "stationfiles.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

const QByteArray kSettings =
    "[RS-232]\r\n1\r\n115200,n,8,1\r\n[Pik kalibrace]\r\n512\r\n490\r\n534\r\n[Cas mereni]\r\n10\r\n"
    "[Cas mereni vzorku]\r\n10\r\n[Cas mereni pozadi]\r\n10\r\n[FWHM]\r\n50\r\n[VN]\r\n650\r\n"
    "[Zesileni]\r\n500\r\n[MIN proud]\r\n10\r\n[LLD prah]\r\n20\r\n[ULD prah]\r\n1000\r\n";

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

void prepareStation(const test::TempFolder &dir, const char *name)
{
    dir.write("MCA.CFG", kSettings);
    dir.write("OPAK.CFG", test::kOpakCfg);
    dir.write("uzivatel.txt", "Uzivatele\r\nNovak\r\n1111\r\n");
    dir.write("STANICE.CFG", QByteArray("[Nazev stanice]\r\n") + name + "\r\n");
    ASSERT_TRUE(test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")));
}

// One purity test on the station of `dir` with an MCA of serial number `serial`; its result's ID.
int measureOn(const test::TempFolder &dir, const QString &serial,
              const std::function<void(StationProgram &)> &afterwards = {})
{
    test::SimulatorOptions o;
    o.script = QStringLiteral("bg:Tc-99m=20;s1:Tc-99m=100;s2:Tc-99m=900");
    o.speed = 40;
    o.natural = 0;
    o.serial = serial;
    test::Simulator sim(dir.path(), o);
    EXPECT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    test::ScriptedDialogs dialogs;
    dialogs.expect("box", u("Sestava je uložena do souboru"));  // the report, where printed
    test::RecordingPlatform platform;
    StationProgram program(dir.path(), &dialogs, &platform);
    EXPECT_TRUE(program.start()) << dialogs.texts().join(u'|').toStdString();
    Station &st = program.station();
    // Known before the first measurement: asked at the end of the start-up.
    EXPECT_EQ(st.link.mcaSerial(), serial);
    st.ops.currentOperator = 1;
    st.ops.operatorName = QStringLiteral("Novak");
    EXPECT_TRUE(test::runPurityTest(program.mainWindow(), dialogs).verdict.startsWith(u("Vzorek")));
    const int id = st.currentResult ? st.currentResult->id : -1;
    if (afterwards)
        afterwards(program);
    return id;
}

TEST(OriginE2E, AReportPrintedOnOneStationNamesTheStationAndMcaOfEachResult)
{
    if (!test::testsOnServer())
        GTEST_SKIP() << "two stations share their records on a server only (label postgres)";
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    test::TempFolder a, b;
    // Station B keeps its records in the same server database as station A.
    ASSERT_TRUE(QFile::remove(b.file(kServerSettingsFile)));
    ASSERT_TRUE(QFile::copy(a.file(kServerSettingsFile), b.file(kServerSettingsFile)));
    prepareStation(a, "Stanice A – laboratoř");
    prepareStation(b, "Stanice B – oddělení");
    test::ScriptedDialogs quiet;
    ASSERT_TRUE(test::createCatalogueWith(a.path(), test::firstKit(u("Pertechnetát"), 1, 85), quiet))
        << quiet.texts().join(u'|').toStdString();

    const int fromB = measureOn(b, QStringLiteral("SIM-B-0002"));
    QString report;
    const int fromA = measureOn(a, QStringLiteral("SIM-A-0001"), [&](StationProgram &program) {
        // "Tisk" of today's results on station A.
        MainWindow &main = program.mainWindow();
        main.buttons().press(19);
        auto *panel = qobject_cast<ResultsPanel *>(main.panel(PanelId::Vys_list));
        ASSERT_NE(panel, nullptr);
        ResultsBrowser &browser = panel->browser();
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.listingDone(); }, 10000));
        ASSERT_EQ(browser.model().resultCount(), 2);
        browser.setPrinterCheck([] { return false; });
        const ReportOutcome printed = browser.print(QDateTime::currentDateTime());
        ASSERT_TRUE(printed.ok);
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), printed.pdfPath, QStringLiteral("-")});
        p.waitForFinished(30000);
        report = QString::fromUtf8(p.readAllStandardOutput());
        if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty())
            QProcess::execute("pdftoppm", {"-png", "-r", "150", "-f", "1", "-l", "1", printed.pdfPath,
                                           QString::fromLocal8Bit(dir) + "/report-two-stations"});
    });
    ASSERT_GT(fromB, 0);
    ASSERT_GT(fromA, fromB);

    // Printed on A (its heading), B's result under B's name and MCA, in the order measured.
    EXPECT_TRUE(report.contains(u("Stanice: Stanice A – laboratoř"))) << report.toStdString();
    const qsizetype rowB = report.indexOf(u("Stanice B – oddělení · MCA v. č. SIM-B-0002"));
    const qsizetype rowA = report.indexOf(u("Stanice A – laboratoř · MCA v. č. SIM-A-0001"));
    EXPECT_GE(rowB, 0) << report.toStdString();
    EXPECT_GT(rowA, rowB) << report.toStdString();

    // As stored on the server, and in the trail rows of each store.
    ResultStore store;
    ASSERT_TRUE(store.open(databasePath(a.path(), kResultDatabaseFile)));
    EXPECT_EQ(store.readOrigin(fromB), std::optional(RecordOrigin{u("Stanice B – oddělení"), u("SIM-B-0002")}));
    EXPECT_EQ(store.readOrigin(fromA), std::optional(RecordOrigin{u("Stanice A – laboratoř"), u("SIM-A-0001")}));
    EXPECT_EQ(test::serverValue(a.serverDatabase(),
                                u("SELECT string_agg(DISTINCT o.station || '/' || o.mca_serial, ',') FROM trail t "
                                  "JOIN trail_origin o ON o.id = t.id WHERE t.event = 'result_stored' "
                                  "AND t.record_id = '%1'").arg(fromB)),
              u("Stanice B – oddělení/SIM-B-0002"));
}

}  // namespace
}  // namespace tessaly
