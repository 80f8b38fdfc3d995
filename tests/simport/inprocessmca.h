#pragma once
// The simulated MCA in the test's own process, behind the link's port interface (McaPort): the
// frames the link writes go straight into the simulator's device (tools/mca-sim, McaDevice), and
// its replies come back through the event loop after the pauses its faults ask for, paced at a
// line speed when one is given. No subprocess, no pseudo-terminal: for tests of the sequence,
// the calibration and the faults of the MCA, where the line itself is not what is tested (the
// end-to-end tests keep the real pseudo-terminal).
//
//   test::InProcessMca mca({.script = "a:Tc-99m=2000"});
//   McaLink link(station, dialogs, mca);
//   link.openPort(1, "115200,n,8,1");
//   mca.setFault("silence");          // the MCA's own faults (mca-sim --help), e.g. "garbage*1"
//   mca.faultOnce("busy");            // ... for one reply (or start) only
//   mca.stallWrites(true);            // frames go nowhere until released
//   mca.failWrites("Input/output error");  // every write fails with the system's text
//   mca.feed("!01GS;0100\r");         // characters arrive as if the MCA had sent them
//   mca.loseLine("No such device");   // the adapter is unplugged ...
//   mca.plugIn();                     // ... and plugged in again
//   mca.frames();                     // every frame received, without its CR

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>

#include "framereader.h"
#include "instrument/mcaport.h"
#include "mcadevice.h"

namespace tessaly::test {

struct InProcessMcaOptions {
    QString script{};       // as mca-sim --script; empty: natural background alone
    double speed = 20;      // acquisitions run this many times faster than real time
    int baud = 0;           // replies take their wire time at this speed; 0: at once
    quint64 seed = 1;
    int peakChannel = 0;    // Cs-137 channel; 0: 512
    double natural = -1;    // natural background in counts/s; below 0: the simulator's (4)
};

class InProcessMca : public McaPort {
    Q_OBJECT

public:
    explicit InProcessMca(InProcessMcaOptions options = {}, QObject *parent = nullptr);
    ~InProcessMca() override;

    // McaPort. Opening fails while the adapter is unplugged; the number and settings are kept.
    bool open(int portNumber, const QString &settings, QString *error = nullptr) override;
    bool reopen(QString *error = nullptr) override;
    void close() override;
    void reset() override;
    bool isOpen() const override { return open_; }
    bool write(const QByteArray &bytes, QString *error = nullptr) override;
    QByteArray readAll() override;
    void discardInput() override { input_.clear(); }
    QString portPath() const override { return QStringLiteral("mca-sim (in process)"); }

    // The simulated device: its faults, script and state.
    mcasim::McaDevice &device() { return *device_; }
    // Switches on the MCA's named faults, separated by blanks ("silence", "pieces:300*2").
    // False on a name the simulator does not know.
    bool setFault(const QString &spec);
    // The same for one reply (or start, or calibration) each.
    bool faultOnce(const QString &spec);
    void clearFaults() { device_->faults().clearAll(); }
    // A new script of sources from the next start on (as mca-sim --script); false when bad.
    bool setScript(const QString &script);

    // Knobs of the line itself.
    // While stalled, written frames are accepted but reach the MCA only when released.
    void stallWrites(bool stalled);
    // Every write fails with `reason` (empty: writes work again); the port stays open.
    void failWrites(const QString &reason) { writeFailure_ = reason; }
    // Characters arrive at once as if the MCA had sent them.
    void feed(const QByteArray &bytes);
    // The line goes away as an unplugged adapter's does: the port closes, `lineLost` is
    // emitted, and it cannot be opened again until plugIn().
    void loseLine(const QString &reason = QStringLiteral("No such device"));
    void plugIn() { present_ = true; }
    // The simulator's words for the same.
    void vanish() { loseLine(); }
    void appear() { plugIn(); }

    // Every frame received, in order, without its CR.
    QStringList frames() const { return frames_; }

private:
    void receive(const QByteArray &bytes);
    void deliver(const QByteArray &bytes, quint64 generation);
    qint64 now() const { return clock_.elapsed(); }

    InProcessMcaOptions options_;
    QElapsedTimer clock_;
    std::unique_ptr<mcasim::McaDevice> device_;
    mcasim::FrameReader reader_;
    QByteArray input_;
    QByteArray stalled_;
    QStringList frames_;
    QString writeFailure_;
    bool open_ = false;
    bool present_ = true;
    bool stalledWrites_ = false;
    qint64 lineFreeAt_ = 0;   // when the last reply queued has left the MCA
    quint64 generation_ = 0;  // counts closes: a reply under way is lost with its port
};

}  // namespace tessaly::test
