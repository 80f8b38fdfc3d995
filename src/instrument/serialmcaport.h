#pragma once
// The serial MCA port (control Comm1): the serial port to the MCA (an McaPort). Opens port number N
// of the program folder with a line settings text, writes frames, hands over received characters,
// resets by closing and opening again, and keeps the one-line status text of the port's events
// ("MCA" at first).
//
// A device that goes away (an unplugged USB adapter, a simulator that ends) shows as a read or
// write error: the port is then closed at once, so a dead descriptor never spins the event
// loop, and `lineLost` is emitted. `reopen()` (or the link's next exchange) opens it again
// under the same number, settings and path.

#include <QSerialPort>
#include <QString>

#include "mcaport.h"

namespace tessaly {

class SerialMcaPort : public McaPort {
    Q_OBJECT

public:
    explicit SerialMcaPort(QString programFolder, QObject *parent = nullptr);
    ~SerialMcaPort() override;

    bool open(int portNumber, const QString &settings, QString *error = nullptr) override;
    // Opens again on the device path that `open()` resolved (a COM<N> link that a vanished
    // device took with it is not swapped for /dev/ttyS<N-1> behind the operator's back).
    bool reopen(QString *error = nullptr) override;
    void close() override;
    void reset() override;
    bool isOpen() const override;
    bool write(const QByteArray &bytes, QString *error = nullptr) override;
    QByteArray readAll() override;
    void discardInput() override;
    QString portPath() const override { return path_; }  // path used by the last open
    int nativeHandle() const override { return port_.isOpen() ? int(port_.handle()) : -1; }

private:
    void onError(QSerialPort::SerialPortError error);

    QString folder_;
    QSerialPort port_;
    QString path_;
    QString lastError_;      // the system's text of the last failure that closed the port
    QString loggedFailure_;  // the last failure to open that went into the station's log
    bool lost_ = false;      // failed; closing is pending
    quint64 generation_ = 0; // counts closes, so a pending close never hits a reopened port
};

}  // namespace tessaly
