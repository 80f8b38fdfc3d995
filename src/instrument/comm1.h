#pragma once
// `Comm1`: the serial port to the MCA. Opens port number N of the program folder with a line
// settings text, writes frames, hands over received characters, resets by closing and opening
// again, and keeps the one-line status text of the port's events ("MCA" at first).
//
// A device that goes away (an unplugged USB adapter, a simulator that ends) shows as a read or
// write error: the port is then closed at once, so a dead descriptor never spins the event
// loop, and `lineLost` is emitted. `reopen()` (or the link's next exchange) opens it again
// under the same number, settings and path.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

namespace tessaly {

class Comm1 : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

public:
    explicit Comm1(QString programFolder, QObject *parent = nullptr);
    ~Comm1() override;

    // Sets the port number and line settings and opens the port (closing it first when open).
    // The number and settings are kept even when opening fails, for a later `reopen()`.
    // On failure `error` receives a Czech description with the system's reason.
    bool open(int portNumber, const QString &settings, QString *error = nullptr);
    // Opens again with the number and settings of the last `open()`, on the device path that
    // `open()` resolved (a COM<N> link that a vanished device took with it is not swapped for
    // /dev/ttyS<N-1> behind the operator's back).
    bool reopen(QString *error = nullptr);
    void close();
    // Close and open again with the same number and settings, discarding whatever waits in the
    // buffers. Failures are ignored (the port then stays closed until the next reopen).
    void reset();

    bool isOpen() const;
    int portNumber() const { return portNumber_; }
    QString portSettings() const { return settings_; }
    QString portPath() const { return path_; }  // path used by the last open

    // Writes `bytes` unchanged and pushes them to the device without waiting.
    // False, with the system's description in `error`, when the port is closed or fails.
    bool write(const QByteArray &bytes, QString *error = nullptr);
    // Everything received so far.
    QByteArray readAll();
    // Drops whatever was received and not read yet.
    void discardInput();

    QString statusText() const { return status_; }
    // Sets the status line for an event code of the port (see portEventStatus).
    void reportEvent(int code);
    void setStatusText(const QString &text);

signals:
    void readyRead();
    void statusTextChanged(const QString &text);
    // The device went away or failed; the port has been closed. `reason` is the system's text.
    void lineLost(const QString &reason);

private:
    void onError(QSerialPort::SerialPortError error);

    QString folder_;
    QSerialPort port_;
    int portNumber_ = 0;
    QString settings_;
    QString path_;
    QString status_;
    QString lastError_;      // the system's text of the last failure that closed the port
    QString loggedFailure_;  // the last failure to open that went into the station's log
    bool lost_ = false;      // failed; closing is pending
    quint64 generation_ = 0; // counts closes, so a pending close never hits a reopened port
};

}  // namespace tessaly
