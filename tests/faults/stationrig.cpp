/*
 * Builds one station for fault tests. Each constructor picks an MCA, either the external simulator
 * or one running in this process, and then calls setUp. setUp fills the Station settings, prepares
 * and opens the result store, and wires the link, the panels and the repeat series to one
 * ButtonArray. It then opens the port and sends GA. Any start-up failure is kept in startError_
 * and ends setUp early, so callers check ready() before running the operations.
 */
#include "stationrig.h"

#include <QFile>

#include "core/textfile.h"
#include "store/database.h"
#include "support/linkstate.h"

namespace tessaly::faults {

StationRig::StationRig(test::SimulatorOptions options)
{
    // A requested speed of 20 is also lowered to 10, since it cannot be told apart from the
    // helper's default.
    if (options.speed == 20)  // the helper's default: these tests run at 10
        options.speed = 10;
    if (options.script.isEmpty())
        options.script = QStringLiteral("x:Tc-99m=500");
    sim = std::make_unique<test::Simulator>(folder.path(), options);
    setUp();
}

// The clock is initialised here so that setUp's link->setClock hands the faster clock to the link.
StationRig::StationRig(test::InProcessMcaOptions options, int clockFactor)
    : clock(LinkClock::faster(clockFactor))
{
    if (options.script.isEmpty())
        options.script = QStringLiteral("x:Tc-99m=500");
    mca = std::make_unique<test::InProcessMca>(options);
    setUp();
}

void StationRig::setUp()
{
    st.programFolder = folder.path();
    st.dialogs = &dialogs;
    st.platform = &platform;
    st.settings.portNumber = 1;
    st.settings.portSettings = QStringLiteral("115200,n,8,1");
    st.settings.peakCentre = 512;
    st.settings.peakLeft = 462;
    st.settings.peakRight = 565;
    st.settings.fwhm = 50;
    st.settings.measureTime = 20;
    st.settings.sampleTime = 20;
    st.settings.highVoltage = 600;
    fillMethodTable(st.methodNames);
    st.nuclides = {Nuclide{1, QStringLiteral("Tc-99m"), 126.6f, 153.4f},
                   Nuclide{2, QStringLiteral("Cs-137"), 595.0f, 728.0f}};
    st.ops.operatorName = QStringLiteral("Jana Nováková");
    st.ops.currentOperator = 1;

    // The file is created and upgraded before results opens it; a failed open is reported only
    // after every link and panel object exists.
    createResultDatabase(folder.path(), dialogs);
    upgradeDatabases(folder.path());
    results.open(databasePath(folder.path(), kResultDatabaseFile));

    // Toolbar buttons of the main window that the actions lock and unlock.
    for (int i : {0, 1, 2, 10, 11, 18, 19}) {
        toolbar.push_back(std::make_unique<QPushButton>());
        buttons.add(i, toolbar.back().get());
    }
    // mca is set only by the in-process constructor; otherwise the link talks through the port to
    // the simulator's COM1.
    link = mca ? std::make_unique<McaLink>(st, dialogs, *mca) : std::make_unique<McaLink>(st, dialogs);
    link->setClock(clock);
    service = std::make_unique<ServicePanel>(st, *link, buttons);
    measuring = std::make_unique<MeasuringPanel>(st, *link, dialogs, resultWindows, results, buttons);
    host = std::make_unique<LinkRepeatHost>(st, *link, &buttons, service.get());
    series = std::make_unique<RepeatSeries>(st);
    series->setHost(host.get());
    // afterRow is looked up at each row because repeatedSeries sets it only while its series runs.
    QObject::connect(series.get(), &RepeatSeries::rowFinished, series.get(), [this](int row) {
        if (afterRow)
            afterRow(row);
    });
    // The main window's dispatcher: the panel's buttons by index, then the link is free.
    QObject::connect(&buttons, &ButtonArray::clicked, service.get(), [this](int index) {
        // Indices outside the three panel buttons do nothing, but the link is still released after
        // every press.
        switch (index) {
        case ServicePanel::StartButton: service->startControlMeasurement(); break;
        case ServicePanel::CalibrationButton: service->calibrate(); break;
        case ServicePanel::StopButton: service->stopMeasurement(); break;
        default: break;
        }
        releaseLinkQuiet(st.link);
    });
    service->reloadNuclides();

    // These checks come after all the wiring, so a rig that is not ready still has every member
    // built and tears down as usual.
    if (sim && !sim->isReady()) {
        startError_ = QStringLiteral("simulator: ") + sim->errorText();
        return;
    }
    if (!results.isOpen()) {
        startError_ = QStringLiteral("Results.db: ") + results.errorText();
        return;
    }
    QString error;
    if (!link->openPort(1, st.settings.portSettings, &error)) {
        startError_ = error;
        return;
    }
    if (!link->sendMcaCommand(QStringLiteral("GA"))) {
        startError_ = QStringLiteral("the MCA does not answer GA");
        return;
    }
    // The link is marked connected and released before the panel opens, so later exchanges and the
    // link watch find it free.
    LinkStateTestAccess::setConnected(st.link, true);
    releaseLinkQuiet(st.link);
    service->open();
    KitRecord kit;
    kit.id = 1;
    kit.nazevKitu = QStringLiteral("Pertechnetát");
    kit.metoda = 1;
    kit.nuklid = 0;
    kit.cistota = 85;
    measuring->showKit(kit);
}

StationRig::~StationRig()
{
    // Emptied first so a rowFinished emitted during teardown calls nothing.
    afterRow = nullptr;
}

bool StationRig::ready(QString *why) const
{
    *why = startError_;
    return startError_.isEmpty();
}

void StationRig::controlMeasurement(int seconds)
{
    // The panel takes the measuring time from the settings when Start is pressed, so it is set
    // first.
    st.settings.measureTime = seconds;
    buttons.press(ServicePanel::StartButton);
}

void StationRig::purityTest()
{
    // Each start takes the next entry: background, lower part, upper part.
    sim->setScript(QStringLiteral("bg:Tc-99m=5;s1:Tc-99m=100;s2:Tc-99m=900"));
    dialogs.backgroundAnswers = {{1, 1, 10}};
    dialogs.sampleAnswers = {{1, 20}};
    dialogs.defaultAnswer = 1;  // START in every part's question
    measuring->start();
}

void StationRig::calibration()
{
    st.settings.measureTime = 20;
    dialogs.questionAnswers = {1};
    buttons.press(ServicePanel::CalibrationButton);
}

void StationRig::repeatedSeries(std::function<bool(int)> stopAfter)
{
    // stopAfter is captured by value, so the handler does not depend on the caller's copy once
    // this call has returned.
    afterRow = [this, stopAfter](int row) {
        if (stopAfter(row))
            series->stop();
    };
    series->start({QStringLiteral("10"), QStringLiteral("00"), QStringLiteral("00"),
                   QStringLiteral("00"), QStringLiteral("0"), 0});
    // series->start returns only when the series has ended, so clearing afterRow here cannot cut a
    // running series short.
    afterRow = nullptr;
}

QStringList StationRig::messages() const
{
    QStringList out;
    for (const test::ShownMessage &m : dialogs.shown) {
        // Only modal-style kinds are kept, and status windows titled "Informace" are dropped.
        if (m.kind != QLatin1String("message") && m.kind != QLatin1String("box"))
            continue;
        if (m.title == QLatin1String("Informace"))
            continue;
        out << m.title + QStringLiteral(": ") + m.text.trimmed();
    }
    return out;
}

int StationRig::resultRows()
{
    return results.count();
}

QStringList StationRig::journal() const
{
    QFile f(folder.file(QStringLiteral("TEMP.CSV")));
    // A journal that was never written gives an empty list rather than an error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return splitLines(QString::fromUtf8(f.readAll()));
}

}  // namespace tessaly::faults
