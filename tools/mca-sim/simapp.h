/*
 * Declares the simulator's settings and the object that owns its parts: the simulated MCA device,
 * the pty link, the control channel, a log and a frame reader, all configured from one AppOptions
 * value. The clock gives the time the handlers work with.
 */
#pragma once
// The running simulator: the pty link, the control pipe, the log and the simulated MCA.

#include <QElapsedTimer>
#include <QObject>
#include <memory>

#include "control.h"
#include "framereader.h"
#include "mcadevice.h"
#include "ptylink.h"

namespace mcasim {

struct AppOptions {
    QString folder;
    QString linkName = QStringLiteral("COM1");
    QString controlPath;   // empty: <folder>/<link>.ctl
    QString logPath;
    int baud = 0;
    McaOptions mca;
    std::vector<std::pair<Fault, FaultState>> faults;
};

class SimApp : public QObject {
public:
    explicit SimApp(AppOptions options);
    bool start(QString *error);
    void stop();

private:
    // Milliseconds since clock_ was started. QElapsedTimer gives no meaningful value until it has
    // been started.
    qint64 now() const { return clock_.elapsed(); }
    void onReceived(const QByteArray &bytes);
    void onControl(const QString &line);
    QString control(const QString &verb, const QString &rest, bool &ok);
    void vanish(const QString &why);
    void vanishSoon();

    AppOptions o_;
    QElapsedTimer clock_;
    std::unique_ptr<McaDevice> mca_;
    std::unique_ptr<PtyLink> link_;
    std::unique_ptr<ControlChannel> control_;
    Log log_;
    FrameReader reader_;
    bool vanishWhenDrained_ = false;
    bool stopped_ = false;
};

} // namespace mcasim
