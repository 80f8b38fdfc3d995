// Link figures: one final-spectrum exchange ("GXT1", frame "#01GXT;2,-1") with the simulator
// sending at 115200 baud, against the reply's own wire time; the widest spectrum at the line
// speeds the station offers; the parse of a full spectrum reply; and the clock of the whole
// station while the MCA is silent and a modal window is open.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <sys/resource.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

#include "benchsupport.h"
#include "core/dialogs.h"
#include "core/platform.h"
#include "instrument/mcalink.h"
#include "instrument/mcaprotocol.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "spectrum/acquisition.h"

namespace {

void ensureApplication()
{
    benchsupport::ensureGuiApplication();
}

using SilentDialogs = benchsupport::QuietDialogs;

constexpr int kBaud = 115200;

// The simulator on a pty linked as COM1 in a temporary program folder.
struct RunningSimulator {
    QTemporaryDir folder;
    QProcess process;
    bool ready = false;
    explicit RunningSimulator(const QStringList &options)
    {
        process.start(QStringLiteral(TESSALY_BINARY_DIR "/mca-sim"),
                      QStringList{folder.path(), QStringLiteral("--seed"), QStringLiteral("1")} +
                          options);
        const QString com1 = QDir(folder.path()).filePath(QStringLiteral("COM1"));
        QElapsedTimer wait;
        wait.start();
        while (!QFileInfo::exists(com1) && wait.elapsed() < 10000)
            QThread::msleep(20);
        ready = QFileInfo::exists(com1);
    }
    ~RunningSimulator()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
};

double processCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One final-spectrum exchange ("GXT1") per iteration: its time (ms) and the wire time of its
// reply at `baud` and 10 bits a character. False when an exchange failed.
bool timeFinalSpectrumReads(benchmark::State &state, tessaly::McaLink &link, int baud,
                            std::vector<double> &took, std::vector<double> &wire)
{
    bool ok = true;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        ok = link.sendMcaCommand(QStringLiteral("GXT1")) && ok;
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        took.push_back(seconds * 1e3);
        wire.push_back(double(link.station().link.replyBuffer().size()) * 10.0 / baud * 1e3);
    }
    return ok;
}

void BM_SpectrumExchangeAt115200(benchmark::State &state)
{
    ensureApplication();
    RunningSimulator sim({QStringLiteral("--baud"), QString::number(kBaud),
                          QStringLiteral("--speed"), QStringLiteral("100"),
                          QStringLiteral("--script"), QStringLiteral("s:Cs-137=3000")});
    if (!sim.ready) {
        state.SkipWithError("mca-sim did not start");
        return;
    }
    QTemporaryDir &folder = sim.folder;

    tessaly::Station station;
    station.programFolder = folder.path();
    station.settings.measureTime = 20;
    SilentDialogs dialogs;
    tessaly::McaLink link(station, dialogs);
    QString error;
    if (!link.openPort(1, QStringLiteral("115200,n,8,1"), &error) ||
        !link.sendMcaCommand(QStringLiteral("GA")) || !link.sendMcaCommand(QStringLiteral("CST"))) {
        state.SkipWithError("the simulator does not answer");
        return;
    }
    // A 20 s acquisition at speed 100: a realistic spectrum after 0.2 s.
    link.waitSeconds(0.4f);

    std::vector<double> took, wire;
    if (!timeFinalSpectrumReads(state, link, kBaud, took, wire) || dialogs.messages) {
        state.SkipWithError("an exchange failed");
        return;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    const double medianTook = median(took), medianWire = median(wire);
    state.counters["reply_bytes"] = double(station.link.replyBuffer().size());
    state.counters["wire_ms"] = medianWire;
    state.counters["median_ms"] = medianTook;
    state.counters["over_wire_ms"] = medianTook - medianWire;  // target: at most 2 ms
}
BENCHMARK(BM_SpectrumExchangeAt115200)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The final spectrum at its widest (every channel -2147483648: 1024 values of 11 characters,
// about 12.3 kB) at a line speed, the simulator pacing its reply at that speed; against the
// reply's wire time at 10 bits a character.
void BM_WidestSpectrumRead(benchmark::State &state)
{
    ensureApplication();
    const int baud = int(state.range(0));
    RunningSimulator sim({QStringLiteral("--baud"), QString::number(baud),
                          QStringLiteral("--fill-counts"), QStringLiteral("-2147483648")});
    if (!sim.ready) {
        state.SkipWithError("mca-sim did not start");
        return;
    }
    tessaly::Station station;
    station.programFolder = sim.folder.path();
    SilentDialogs dialogs;
    tessaly::McaLink link(station, dialogs);
    if (!link.openPort(1, QStringLiteral("%1,n,8,1").arg(baud)) ||
        !link.sendMcaCommand(QStringLiteral("GA"))) {
        state.SkipWithError("the simulator does not answer");
        return;
    }
    std::vector<double> took, wire;
    if (!timeFinalSpectrumReads(state, link, baud, took, wire) || dialogs.messages) {
        state.SkipWithError("an exchange failed");
        return;
    }
    std::sort(took.begin(), took.end());
    const double median = took[took.size() / 2];
    state.counters["reply_bytes"] = double(station.link.replyBuffer().size());
    state.counters["wire_ms"] = wire.back();
    state.counters["median_ms"] = median;
    state.counters["over_wire_ms"] = median - wire.back();
}
BENCHMARK(BM_WidestSpectrumRead)
    ->Arg(9600)->Arg(19200)->Arg(38400)->Arg(115200)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Like with like: at each line speed, one final-spectrum exchange of the station ("GXT1" through
// McaLink) and, in the same run against the same simulator and spectrum, the same frame written
// and its reply read through a plain QSerialPort with nothing of the station around it. The
// difference of the two medians is what the station adds; the simulator's pacing is in both.
double rawRead(const QString &port, int baud, const QByteArray &frame, qsizetype *bytes)
{
    QSerialPort raw;
    raw.setPortName(port);
    if (!raw.open(QIODevice::ReadWrite))
        return -1;
    raw.setBaudRate(baud);
    raw.setDataBits(QSerialPort::Data8);
    raw.setParity(QSerialPort::NoParity);
    raw.setStopBits(QSerialPort::OneStop);
    raw.clear();
    QElapsedTimer t;
    t.start();
    raw.write(frame);
    QByteArray reply;
    while (!reply.endsWith('\r') && t.elapsed() < 60000)
        if (raw.waitForReadyRead(100))
            reply += raw.readAll();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    *bytes = reply.size();
    raw.close();
    return reply.endsWith('\r') ? ms : -1;
}

void BM_ExchangeVsRawRead(benchmark::State &state)
{
    ensureApplication();
    const int baud = int(state.range(0));
    RunningSimulator sim({QStringLiteral("--baud"), QString::number(baud),
                          QStringLiteral("--speed"), QStringLiteral("100"),
                          QStringLiteral("--script"), QStringLiteral("s:Cs-137=3000")});
    if (!sim.ready) {
        state.SkipWithError("mca-sim did not start");
        return;
    }
    tessaly::Station station;
    station.programFolder = sim.folder.path();
    station.settings.measureTime = 20;
    SilentDialogs dialogs;
    tessaly::McaLink link(station, dialogs);
    const QString settings = QStringLiteral("%1,n,8,1").arg(baud);
    if (!link.openPort(1, settings) || !link.sendMcaCommand(QStringLiteral("GA")) ||
        !link.sendMcaCommand(QStringLiteral("CST"))) {
        state.SkipWithError("the simulator does not answer");
        return;
    }
    link.waitSeconds(0.4f);  // the 20 s acquisition at speed 100 has ended: the spectrum stays
    const QByteArray frame =
        tessaly::buildMcaFrame(QStringLiteral("GXT1"), QStringLiteral("01"), station.settings).frame;
    const QString port = QDir(sim.folder.path()).filePath(QStringLiteral("COM1"));
    std::vector<double> stationMs, rawMs;
    qsizetype bytes = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const bool ok = link.sendMcaCommand(QStringLiteral("GXT1"));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        link.closePort();
        const double r = rawRead(port, baud, frame, &bytes);
        if (!ok || r < 0 || !link.openPort(1, settings)) {
            state.SkipWithError("an exchange failed");
            return;
        }
        stationMs.push_back(ms);
        rawMs.push_back(r);
        state.SetIterationTime(ms / 1e3);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    state.counters["reply_bytes"] = double(bytes);
    state.counters["wire_ms"] = double(bytes) * 10.0 / baud * 1e3;
    state.counters["station_ms"] = median(stationMs);
    state.counters["raw_ms"] = median(rawMs);
    state.counters["station_minus_raw_ms"] = median(stationMs) - median(rawMs);
}
BENCHMARK(BM_ExchangeVsRawRead)
    ->Arg(9600)->Arg(19200)->Arg(38400)->Arg(115200)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// PC services that do nothing.
class QuietPlatform : public tessaly::Platform {
public:
    void beep(int, int) override {}
    bool startSystemKeyboard() override { return false; }
    bool powerOff() override { return false; }
};

// The whole station started in this process on the simulator's folder, with one operator and
// one nuclide; nothing (and the benchmark skipped) when it does not start.
std::unique_ptr<tessaly::StationProgram> startStation(benchmark::State &state, const QString &folder,
                                                      SilentDialogs &dialogs, QuietPlatform &platform)
{
    QFile users(folder + QStringLiteral("/uzivatel.txt"));
    QFile nuclides(folder + QStringLiteral("/NUKLIDY.DAT"));
    if (!users.open(QIODevice::WriteOnly) || !nuclides.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the program folder");
        return nullptr;
    }
    users.write("Uzivatele\r\nNovak\r\n1111\r\n");
    nuclides.write("1\r\nCs-137\r\n595\r\n728\r\n");
    users.close();
    nuclides.close();
    auto program = std::make_unique<tessaly::StationProgram>(folder, &dialogs, &platform);
    if (!program->start()) {
        state.SkipWithError("the station did not start");
        return nullptr;
    }
    return program;
}

// The whole station in this process (start-up, main window, link watch) with the MCA silent and
// a modal window open over it: the longest gap between two ticks of the main window's
// one-second timer, which writes the clock and runs the link watch. Each watch query waits 5 s
// for the silent MCA.
void BM_ClockGapSilentMcaModalWindow(benchmark::State &state)
{
    ensureApplication();
    RunningSimulator sim({});
    if (!sim.ready) {
        state.SkipWithError("mca-sim did not start");
        return;
    }
    const QString folder = sim.folder.path();
    SilentDialogs dialogs;
    QuietPlatform platform;
    std::unique_ptr<tessaly::StationProgram> started = startStation(state, folder, dialogs, platform);
    if (!started)
        return;
    tessaly::StationProgram &program = *started;
    QProcess control;
    control.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                         QStringLiteral("echo 'fault silence' > '%1/COM1.ctl'").arg(folder)});
    control.waitForFinished(5000);

    QElapsedTimer clock;
    clock.start();
    qint64 last = -1, longest = 0;
    int ticks = 0;
    QObject::connect(&program.mainWindow(), &tessaly::MainWindow::secondTick, [&] {
        const qint64 t = clock.elapsed();
        if (last >= 0)
            longest = std::max(longest, t - last);
        last = t;
        ++ticks;
    });
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        QDialog modal(&program.mainWindow());
        QTimer::singleShot(int(state.range(0)) * 1000, &modal, &QDialog::accept);
        modal.exec();
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    }
    state.counters["ticks"] = ticks;
    state.counters["longest_gap_ms"] = double(longest);
}
BENCHMARK(BM_ClockGapSilentMcaModalWindow)
    ->Arg(30)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The whole station idle in this process: start-up, main window with its clock, the link watch
// asking the simulator "GA" every second, repaints. CPU time of the process over 20 s of wall
// time, in percent of one core; and the memory it holds after the start.
void BM_IdleWholeStationCpu(benchmark::State &state)
{
    ensureApplication();
    RunningSimulator sim({});
    if (!sim.ready) {
        state.SkipWithError("mca-sim did not start");
        return;
    }
    const QString folder = sim.folder.path();
    SilentDialogs dialogs;
    QuietPlatform platform;
    std::unique_ptr<tessaly::StationProgram> started = startStation(state, folder, dialogs, platform);
    if (!started)
        return;
    tessaly::StationProgram &program = *started;
    int ticks = 0;
    QObject::connect(&program.mainWindow(), &tessaly::MainWindow::secondTick, [&] { ++ticks; });
    double percent = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(int(state.range(0)) * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        percent = (processCpuSeconds() - cpu0) / seconds * 100.0;
    }
    state.counters["cpu_percent"] = percent;
    state.counters["ticks"] = ticks;
    state.counters["connected"] = program.station().link.mcaConnected() ? 1 : 0;
}
BENCHMARK(BM_IdleWholeStationCpu)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The link watch of an idle station: one "GA" exchange a second. Figure: CPU time of this
// process over the wall time, in percent of one core.
void BM_IdleLinkWatchCpu(benchmark::State &state)
{
    ensureApplication();
    RunningSimulator sim({});
    if (!sim.ready) {
        state.SkipWithError("mca-sim did not start");
        return;
    }
    tessaly::Station station;
    station.programFolder = sim.folder.path();
    releaseLinkQuiet(station.link);
    SilentDialogs dialogs;
    tessaly::McaLink link(station, dialogs);
    if (!link.openPort(1, QStringLiteral("115200,n,8,1"))) {
        state.SkipWithError("cannot open the port");
        return;
    }
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &link, &tessaly::McaLink::linkWatchTick);
    tick.start(1000);
    double percent = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        link.waitSeconds(float(state.range(0)));
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        percent = (processCpuSeconds() - cpu0) / seconds * 100.0;
    }
    state.counters["cpu_percent"] = percent;
    state.counters["connected"] = link.connectionShown().value_or(false) ? 1 : 0;
}
BENCHMARK(BM_IdleLinkWatchCpu)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A full reply: six header fields and 1024 channel values of five to six digits.
QByteArray fullSpectrumReply()
{
    QByteArray r = "!01GXT;1024;1;2875431;20;20;19712;";
    for (int ch = 1; ch <= 1024; ++ch) {
        r += QByteArray::number(10000 + (ch * 7919) % 190000);
        r += '|';
    }
    r += '\r';
    return r;
}

void BM_ParseFullSpectrumReply(benchmark::State &state)
{
    const QByteArray reply = fullSpectrumReply();
    for (auto _ : state) {
        const tessaly::SpectrumParse r = tessaly::parseSpectrumReply(reply, "01");
        benchmark::DoNotOptimize(r.channels);
        benchmark::DoNotOptimize(r.counts.data());
    }
    state.counters["reply_bytes"] = double(reply.size());
}
BENCHMARK(BM_ParseFullSpectrumReply)->Unit(benchmark::kMicrosecond);

}  // namespace
