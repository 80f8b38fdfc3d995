#pragma once
// Runs the MCA simulator (build/mca-sim) for a test: it links a pseudo-terminal as COM1 in the
// given program folder, so the station (in-process or build/tessaly) opens it as its serial
// port. The simulator stops when this object is destroyed.
//
//   tessaly::test::TempFolder folder;
//   tessaly::test::Simulator sim(folder.path(), {.script = "bg:;s1:Tc-99m=900;s2:Tc-99m=100"});
//   ASSERT_TRUE(sim.isReady()) << sim.errorText();
//   ... run the station ...
//   EXPECT_TRUE(sim.waitForFrame("#01CRES;0"));
//   EXPECT_EQ(sim.frames().mid(0, 2), QStringList({"#GA", "#01CRES;0"}));
//   sim.setFault("silence");       // from now on the MCA does not answer
//   sim.clearFaults();             // ... and now it does again
//   sim.vanish();                  // the adapter is unplugged: COM1 disappears
//   sim.appear();                  // ... and plugged in again
//
// What a script rate means: counts per second of live time that the station finds for the
// nuclide in its usual window (mca-sim --nuclides; writeNuklidyDat() writes a NUKLIDY.DAT with
// the same windows), so a strip with "s1:Tc-99m=900;s2:Tc-99m=100" gives 90 % purity within
// counting statistics. mca-sim --help has the details of every option and fault.
//
// All waits keep the Qt event loop running (QTest::qWaitFor), so a station running in the
// test's own thread goes on talking to the simulator while the test waits.

#include <optional>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tessaly::test {

struct SimulatorOptions {
    // Script of sources, one entry per acquisition (mca-sim --script). Empty: natural
    // background alone for every acquisition.
    QString script{};
    double speed = 20;          // acquisitions run this many times faster than real time
    int baud = 0;               // pace the replies at this baud rate; 0: at once
    quint64 seed = 1;           // random counts repeat from run to run
    QString address{};          // device address; empty: "01"
    std::optional<QString> serial{};  // the serial number of GN;HW; nothing: SIM-0001; "": none
    int peakChannel = 0;        // Cs-137 channel; 0: 512
    double natural = -1;        // natural background in counts/s; below 0: simulator default (4)
    QString linkName = QStringLiteral("COM1");
    QStringList faults{};       // faults on from the start, e.g. {"silence"}, {"vanish:3"}
    QStringList extraArguments{}; // anything else for mca-sim
};

class Simulator {
public:
    // Starts build/mca-sim on `folder` and waits (up to 10 s) until the COM link exists.
    explicit Simulator(const QString &folder, SimulatorOptions options = {});
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    bool isReady() const { return ready_; }
    QString errorText() const;        // why it did not start, or its error output
    QString linkPath() const;         // <folder>/COM1
    bool linkExists() const;

    // Every line the simulator has received, in order, as sent without the CR:
    // "#GA", "#01CRES;0", "#01SN;HV=1300;..." (control bytes shown as \xNN).
    QStringList frames() const;
    // Waits until a frame equal to `frame` has been received at index `from` or later.
    bool waitForFrame(const QString &frame, int timeoutMs = 10000, int from = 0) const;
    // Waits until at least `count` frames have been received.
    bool waitForFrameCount(int count, int timeoutMs = 10000) const;
    // The whole log (RX, TX, EVT, LINK and CTL lines, see mca-sim --help), e.g.
    //   "09:14:41.699 EVT acquisition 2 started, script entry 2 \"s1\": Tc-99m=900, 10 s"
    QStringList logLines() const;
    // Waits until a log line contains `text` (e.g. "acquisition 3 started", "calibration:").
    bool waitForLogLine(const QString &text, int timeoutMs = 10000) const;

    // Sends a control command (mca-sim --help, "CONTROL WHILE RUNNING") and waits until the
    // simulator has applied it. False when it reported an error or did not answer.
    bool control(const QString &command, QString *answer = nullptr, int timeoutMs = 5000);
    bool setFault(const QString &spec) { return control(QStringLiteral("fault ") + spec); }
    bool faultOnce(const QString &spec) { return control(QStringLiteral("once ") + spec); }
    bool clearFaults(const QString &names = {}) { return control((QStringLiteral("clear ") + names).trimmed()); }
    bool vanish();                    // closes the pty and removes the link (unplugged adapter)
    bool appear();                    // a new pty, linked again
    bool skipScriptEntry() { return control(QStringLiteral("next")); }
    bool setScript(const QString &script) { return control(QStringLiteral("script ") + script); }
    bool setPeakChannel(double channel) { return control(QStringLiteral("peak-channel ") + QString::number(channel)); }
    QString status();                 // one line: address, peak, counting, script position, faults

    // Stops the simulator (also done by the destructor); the link is removed.
    void stop();

    // Writes a NUKLIDY.DAT whose windows are the simulator's own (four lines a nuclide, CR LF).
    static bool writeNuklidyDat(const QString &path);

private:
    QString readLog() const;
    void readNewLogLines() const;

    QString folder_;
    SimulatorOptions options_;
    QTemporaryDir work_;
    std::unique_ptr<QProcess> process_;
    bool ready_ = false;
    int nextId_ = 1;
    mutable qint64 logOffset_ = 0;
    mutable QStringList lines_, frames_;
};

} // namespace tessaly::test
