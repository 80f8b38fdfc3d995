// The purity test through the whole station with its records on a database server that goes
// away in the middle of a pass: the store is refused with the reason and the operator's "Znovu"
// stores it once the server is back; "Zrušit" keeps it in the station's local queue, which the
// next result sends first, so every result arrives once and in the order it was measured.

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <gtest/gtest.h>

#include "store/database.h"
#include "store/resultqueue.h"
#include "store/resultstore.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "purityrun.h"
#include "stationfiles.h"
#include "support/pgserver.h"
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

TEST(ServerE2E, AServerStoppedInThePassGetsTheResultOnceThroughZnovuOrTheQueue)
{
    if (!test::testsOnServer())
        GTEST_SKIP() << "needs PostgreSQL's programs (the server run)";
    test::OwnServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    test::TempFolder dir;
    server.pointAt(dir.path());
    dir.write("MCA.CFG", kSettings);
    dir.write("OPAK.CFG", test::kOpakCfg);
    dir.write("uzivatel.txt", "Uzivatele\r\nNovak\r\n1111\r\n");
    ASSERT_TRUE(test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")));
    test::SimulatorOptions o;
    o.script = QStringLiteral("bg:Tc-99m=20;s1:Tc-99m=100;s2:Tc-99m=900");
    o.speed = 40;
    o.natural = 0;
    test::Simulator sim(dir.path(), o);
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();

    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    ASSERT_TRUE(test::createCatalogueWith(dir.path(), test::firstKit(u("Pertechnetát"), 1, 85), dialogs));
    StationProgram program(dir.path(), &dialogs, &platform);
    ASSERT_TRUE(program.start()) << dialogs.texts().join(u'|').toStdString();
    Station &st = program.station();
    st.ops.currentOperator = 1;
    st.ops.operatorName = QStringLiteral("Novak");
    MainWindow &main = program.mainWindow();

    // The server stops while the sample is being counted; the operator's answer to the store's
    // refusal is `answer`, given after the server has been started again (for "Znovu") or
    // before (for "Zrušit").
    int storeQuestions = 0;
    dialogs.expect("question", u("Výsledek měření se nepodařilo uložit"));
    dialogs.expect("message", u("Výsledek měření byl uložen do místní fronty"));
    // The results panel opened while the server is still away.
    dialogs.expect("box", u("není dostupný"));
    const auto passWithServerGone = [&](int answer) {
        int acquisitions = 0;
        dialogs.onAcquisition = [&](const test::ShownMessage &) {
            if (++acquisitions == 2)  // the background done, the first part counting
                ASSERT_TRUE(server.stop());
        };
        dialogs.onQuestion = [&](const test::ShownMessage &m) {
            if (m.title != u("Chyba databáze"))
                return 0;
            ++storeQuestions;
            EXPECT_TRUE(m.text.contains(u("není dostupný"))) << m.text.toStdString();
            EXPECT_TRUE(m.text.contains(u("místní fronty"))) << m.text.toStdString();
            if (answer == 1)
                EXPECT_TRUE(server.start());
            return answer;
        };
        // (The simulator's sample script covers the first pass; later passes judge what the
        // detector then sees: the verdict is shown, whatever it says.)
        EXPECT_TRUE(test::runPurityTest(main, dialogs).verdict.startsWith(u("Vzorek")));
        dialogs.onAcquisition = nullptr;
        dialogs.onQuestion = nullptr;
    };

    passWithServerGone(1);  // "Znovu" once the server is back
    EXPECT_EQ(storeQuestions, 1);
    ASSERT_TRUE(st.currentResult.has_value());
    EXPECT_EQ(st.currentResult->id, 1);

    passWithServerGone(2);  // "Zrušit": kept in the local queue
    EXPECT_EQ(storeQuestions, 2);
    EXPECT_TRUE(dialogs.texts().join(u'|').contains(u("uložen do místní fronty")));
    EXPECT_TRUE(QFileInfo::exists(dir.file(kResultQueueFile)));
    {
        ResultStore look;
        look.open(databasePath(dir.path(), kResultDatabaseFile));
        EXPECT_EQ(look.waitingCount(), 1);
    }

    // The operator sees on the results panel that one result waits for the server.
    main.buttons().press(19);
    QWidget *panel = main.panel(PanelId::Vys_list);
    ASSERT_NE(panel, nullptr);
    auto *line = panel->findChild<QLabel *>(QStringLiteral("Fronta"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().contains(u("čeká výsledků: 1"))) << line->text().toStdString();
    if (const QString shots = qEnvironmentVariable("TESSALY_SHOT_DIR"); !shots.isEmpty())
        main.grab().save(QDir(shots).filePath(QStringLiteral("results_waiting_for_server.png")));
    main.showKitPanel();

    ASSERT_TRUE(server.start());
    EXPECT_TRUE(test::runPurityTest(main, dialogs).verdict.startsWith(u("Vzorek")));
    EXPECT_EQ(storeQuestions, 2);

    ResultStore results;
    ASSERT_TRUE(results.open(databasePath(dir.path(), kResultDatabaseFile)));
    EXPECT_EQ(results.waitingCount(), 0);
    EXPECT_EQ(results.count(), 3);
    QVector<ResultRecord> rows;
    ResultFilter byId;
    byId.order = ResultFilter::Order::ById;
    ASSERT_TRUE(results.select(byId, &rows));
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].id, i + 1);
        EXPECT_TRUE(results.readRaw(rows[i].id).has_value()) << rows[i].id;
        if (i > 0)
            EXPECT_LE(rows[i - 1].datumMereni, rows[i].datumMereni);
    }
    EXPECT_EQ(st.currentResult->id, 3);
}

}  // namespace
}  // namespace tessaly
