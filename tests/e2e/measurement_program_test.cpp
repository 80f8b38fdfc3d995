// The purity test through the whole station as the shell builds it: the main window's button
// array and dispatcher, the kit panel's "Start", the measuring panel's "Start", the simulator
// as the MCA, the real result window answered by a click, and the row in Results.db.

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "store/database.h"
#include "store/resultstore.h"
#include "shell/application.h"
#include "kits/kitpanel.h"
#include "shell/mainwindow.h"
#include "purityrun.h"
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

TEST(MeasurementProgram, KitStartThenStartStoresTheResult)
{
    test::TempFolder dir;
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
    // One kit in the catalogue: method 1, Tc-99m, purity at least 85 %.
    ASSERT_TRUE(test::createCatalogueWith(dir.path(), test::firstKit(u("Pertechnetát"), 1, 85), dialogs));

    StationProgram program(dir.path(), &dialogs, &platform);
    const bool started = program.start();
    if (!started)
        std::fprintf(stderr, "start failed: %s\n", qPrintable(dialogs.texts().join(u'|')));
    ASSERT_TRUE(started);
    Station &st = program.station();
    ASSERT_TRUE(st.link.mcaConnected());
    st.ops.currentOperator = 1;
    st.ops.operatorName = QStringLiteral("Novak");

    MainWindow &main = program.mainWindow();
    const QString verdict = test::runPurityTest(main, dialogs).verdict;
    ASSERT_EQ(qobject_cast<KitPanel *>(main.panel(PanelId::Hlavni))->currentKit().id, 1);

    EXPECT_EQ(verdict, u("Vzorek VYHOVUJE !"));
    if (const QString shots = qEnvironmentVariable("TESSALY_SHOT_DIR"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        main.grab().save(QDir(shots).filePath(QStringLiteral("Form1_after_measurement.png")));
    }
    EXPECT_FALSE(st.link.linkBusy());
    EXPECT_TRUE(main.toolbar()->isEnabled());
    ResultStore results;
    ASSERT_TRUE(results.open(databasePath(dir.path(), kResultDatabaseFile)));
    const auto row = results.read(1);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->metoda, 1);
    EXPECT_EQ(row->uzivatelM, QStringLiteral("Novak"));
    EXPECT_EQ(row->nazevKitu, u("Pertechnetát "));
    EXPECT_NEAR(row->pozadi, 20, 8);
    EXPECT_NEAR(row->spod1, 80, 20);
    EXPECT_NEAR(row->horn1, 880, 50);
    EXPECT_EQ(results.count(), 1);
    // The counts and final spectra of the background and both parts are kept with the row.
    const auto kept = results.readRaw(1);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->raw.background.size(), 1u);
    ASSERT_TRUE(kept->raw.parts[0] && kept->raw.parts[1]);
    std::int64_t upperSpectrum = 0;
    for (int ch = 1; ch <= kChannels; ++ch)
        upperSpectrum += kept->raw.parts[1]->spectrum[std::size_t(ch)];
    EXPECT_GT(upperSpectrum, kept->raw.parts[1]->windowCounts);
    EXPECT_TRUE(std::isfinite(kept->expandedU));
    ASSERT_TRUE(st.currentResult.has_value());
    EXPECT_EQ(st.currentResult->id, 1);
}

}  // namespace
}  // namespace tessaly
