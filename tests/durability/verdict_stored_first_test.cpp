// The verdict of a purity test is on the screen only once its Result row is in Results.db: the
// operator may act on the verdict at once, so a station that dies while the result window is
// open must not lose the result. The row is looked for through a connection of its own, as the
// station would find it after a restart.

#include <QString>
#include <gtest/gtest.h>

#include "ui/buttonarray.h"
#include "core/resultwindows.h"
#include "instrument/mcalink.h"
#include "measurement/measuringpanel.h"
#include "store/database.h"
#include "store/resultstore.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"
#include "support/linkstate.h"

namespace tessaly {
namespace {

// Result windows that look into the file at the moment the verdict would show.
class LookingResultWindows : public ResultWindows {
public:
    explicit LookingResultWindows(QString path) : path_(std::move(path)) {}
    QVector<int> rowsWhenShown;
    int showResultWindow(const ResultView &) override
    {
        ResultStore other;
        rowsWhenShown << (other.open(path_) ? other.count() : -1);
        // "Opakovat měření" once, then "Ok".
        return rowsWhenShown.size() == 1 ? 2 : 1;
    }
    void showStoredResult(const ResultRecord &, const ReleasedVerdict &) override {}

private:
    QString path_;
};

TEST(Durability, VerdictIsShownOnlyOnceItsResultIsStored)
{
    test::TempFolder folder;
    test::SimulatorOptions o;
    o.script = QStringLiteral("bg:;s1:Tc-99m=100;s2:Tc-99m=900");
    o.speed = 40;
    o.natural = 0;
    o.extraArguments = {QStringLiteral("--loop")};
    test::Simulator sim(folder.path(), o);
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();

    test::ScriptedDialogs dialogs;
    ASSERT_TRUE(createResultDatabase(folder.path(), dialogs));
    upgradeDatabases(folder.path());
    const QString path = databasePath(folder.path(), kResultDatabaseFile);
    ResultStore results;
    ASSERT_TRUE(results.open(path)) << results.errorText().toStdString();
    LookingResultWindows windows(path);

    Station station;
    station.programFolder = folder.path();
    station.settings.portNumber = 1;
    station.settings.portSettings = QStringLiteral("115200,n,8,1");
    station.settings.peakCentre = 512;
    station.settings.sampleTime = 10;
    station.settings.highVoltage = 650;
    fillMethodTable(station.methodNames);
    station.nuclides = {Nuclide{1, QStringLiteral("Tc-99m"), 126.6f, 153.4f}};
    station.ops.operatorName = QStringLiteral("Novak");
    station.ops.currentOperator = 1;
    station.dialogs = &dialogs;

    McaLink link(station, dialogs);
    QString err;
    ASSERT_TRUE(link.openPort(1, station.settings.portSettings, &err)) << err.toStdString();
    ASSERT_TRUE(link.sendMcaCommand(QStringLiteral("GA")));
    releaseLinkQuiet(station.link);
    ButtonArray buttons;
    MeasuringPanel panel(station, link, dialogs, windows, results, buttons, {});
    KitRecord kit;
    kit.id = 1;
    kit.nazevKitu = QString::fromUtf8("Pertechnetát");
    kit.metoda = 1;
    kit.cistota = 85;
    panel.showKit(kit);
    for (int pass = 0; pass < 2; ++pass) {
        dialogs.backgroundAnswers.push_back({1, 1, 10});
        dialogs.sampleAnswers.push_back({1, 10});
    }
    dialogs.expect("question", QString::fromUtf8("zmáčkni START."));  // START at every part

    panel.start();

    // Two passes ("Opakovat měření", then "Ok"): each verdict came after its own row.
    EXPECT_EQ(windows.rowsWhenShown, QVector<int>({1, 2})) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(results.count(), 2);
}

}  // namespace
}  // namespace tessaly
