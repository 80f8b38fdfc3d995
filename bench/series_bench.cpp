// Memory of a repeated series: the series machinery of the station (link, service panel with its
// plot, the series with its table and journal TEMP.CSV) against the simulator, resident memory
// after the start and after an hour's worth of measurements (360 of 10 s, back to back; the
// simulator runs its acquisitions 100 times faster than real time, the station's polls of each
// acquisition keep their own pace: the hour takes about 12 minutes).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

#include "benchsupport.h"
#include "ui/buttonarray.h"
#include "core/platform.h"
#include "core/station.h"
#include "instrument/mcalink.h"
#include "repeat/linkrepeathost.h"
#include "repeat/repeatseries.h"
#include "shell/nuclidefile.h"
#include "spectrum/servicepanel.h"

namespace {

// A platform whose beep does nothing and whose keyboard and power-off requests report false, so
// the series never reaches the machine.
class NoPlatform : public tessaly::Platform {
public:
    void beep(int, int) override {}
    bool startSystemKeyboard() override { return false; }
    bool powerOff() override { return false; }
};

// Runs the simulator as a child process in a temporary folder, gives the station its nuclides and
// port 1 there, checks that the simulator answers, then builds the link, service panel, host and
// series in that order. The one iteration lets the series run until `rows` rows have finished.
void BM_SeriesMemoryOverAnHour(benchmark::State &state)
{
    using namespace tessaly;
    benchsupport::ensureGuiApplication();
    const int rows = int(state.range(0));
    QTemporaryDir folder;
    QProcess sim;
    sim.start(QStringLiteral(TESSALY_BINARY_DIR "/mca-sim"),
              {folder.path(), QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--speed"),
               QStringLiteral("100"), QStringLiteral("--script"), QStringLiteral("a:Tc-99m=3000")});
    QElapsedTimer wait;
    wait.start();
    // Polls every 20 ms for up to 10 s. If COM1 never appears, openPort below fails and the run is
    // skipped.
    while (!QFileInfo::exists(folder.filePath(QStringLiteral("COM1"))) && wait.elapsed() < 10000)
        QThread::msleep(20);
    QFile nuclides(folder.filePath(QStringLiteral("NUKLIDY.DAT")));
    nuclides.open(QIODevice::WriteOnly);
    nuclides.write("1\r\nTc-99m\r\n126\r\n154\r\n2\r\nCs-137\r\n595\r\n728\r\n");
    nuclides.close();

    Station station;
    benchsupport::QuietDialogs dialogs;
    NoPlatform platform;
    station.programFolder = folder.path();
    station.dialogs = &dialogs;
    station.platform = &platform;
    station.settings.portNumber = 1;
    station.settings.portSettings = QStringLiteral("115200,n,8,1");
    station.settings.peakCentre = 512;
    releaseLinkQuiet(station.link);
    station.nuclides = readNuclideFile(nuclides.fileName()).nuclides;
    ButtonArray buttons;
    std::vector<std::unique_ptr<QPushButton>> owned;
    // The buttons sit in `owned`, which is declared before the link, panel and host, so they are
    // destroyed after the objects that use them.
    for (int index : {0, 1, 2, 10, 19}) {
        owned.push_back(std::make_unique<QPushButton>(QString::number(index)));
        buttons.add(index, owned.back().get());
    }
    McaLink link(station, dialogs);
    // GA is sent once, only to see that the simulator replies.
    if (!link.openPort(1, station.settings.portSettings) || !link.sendMcaCommand(QStringLiteral("GA"))) {
        state.SkipWithError("the simulator does not answer");
        return;
    }
    ServicePanel panel(station, link, buttons);
    panel.reloadNuclides();
    LinkRepeatHost host(station, link, &buttons, &panel);
    RepeatSeries series(station);
    series.setHost(&host);
    int finished = 0;
    // The series itself is the context, so this counter's connection goes away with the series.
    // The rows-th finished row stops the series.
    QObject::connect(&series, &RepeatSeries::rowFinished, &series, [&](int) {
        if (++finished == rows)
            series.stop();
    });
    // Read after all the setup and before the series starts.
    const double startMb = benchsupport::statusMb("VmRSS:");
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!series.start({QStringLiteral("0000010"), QStringLiteral("00"), QStringLiteral("00"),
                           QStringLiteral("00"), QStringLiteral("0"), 0})) {
            state.SkipWithError("the series did not start");
            break;
        }
        // UseManualTime takes this as the iteration's time, which is how long start took to
        // return.
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = finished;
    state.counters["rss_after_start_mb"] = startMb;
    state.counters["rss_after_series_mb"] = benchsupport::statusMb("VmRSS:");
    state.counters["messages"] = dialogs.messages;
    // Stops the simulator and waits at most 3 s for it to exit.
    sim.terminate();
    sim.waitForFinished(3000);
}
BENCHMARK(BM_SeriesMemoryOverAnHour)->Arg(360)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
