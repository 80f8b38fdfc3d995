// The whole station in this process: the start-up wired to the real panels, the link to the
// simulated MCA, and the main window as it stands after the start.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "instrument/mcalink.h"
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
    EXPECT_TRUE(st.link.mcaConnected);
    EXPECT_TRUE(w.connectionShown());
    EXPECT_FALSE(st.link.linkBusy);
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
}
