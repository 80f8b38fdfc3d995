#pragma once
// `McaPort`: what the link needs of the line to the MCA. Frames go out with `write`, received
// characters are announced by `readyRead` and taken with `readAll`, a device that goes away is
// announced by `lineLost` (the port is then closed), and `isOpen` says whether the line can be
// used. The station's serial port (`SerialMcaPort`) is one; the tests have another that puts the
// simulated MCA in the same process.
//
// The port also keeps its number, line settings and the one-line status text of its events
// ("MCA" at first), which the serial windows and the information window show.

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tessaly {

class McaPort : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

public:
    explicit McaPort(QObject *parent = nullptr);
    ~McaPort() override;

    // Sets the port number and line settings and opens the port (closing it first when open).
    // The number and settings are kept even when opening fails, for a later `reopen()`.
    // On failure `error` receives a Czech description with the system's reason.
    virtual bool open(int portNumber, const QString &settings, QString *error = nullptr) = 0;
    // Opens again with the number and settings of the last `open()`.
    virtual bool reopen(QString *error = nullptr) = 0;
    virtual void close() = 0;
    // Close and open again, discarding whatever waits in the buffers. Failures are ignored
    // (the port then stays closed until the next reopen).
    virtual void reset() = 0;
    virtual bool isOpen() const = 0;

    // Writes `bytes` unchanged and pushes them out without waiting. False, with the system's
    // description in `error`, when the port is closed or fails.
    virtual bool write(const QByteArray &bytes, QString *error = nullptr) = 0;
    // Everything received since the last call.
    virtual QByteArray readAll() = 0;
    // Drops whatever was received and not read yet.
    virtual void discardInput() = 0;

    int portNumber() const { return portNumber_; }
    QString portSettings() const { return settings_; }
    // Where the last open found the port (a device path for the serial port).
    virtual QString portPath() const = 0;
    // The system's descriptor of the open port, for the last frame written when the program is
    // ended without its event loop; -1 when closed or not a device of the system.
    virtual int nativeHandle() const { return -1; }

    QString statusText() const { return status_; }
    // Sets the status line for an event code of the port (see portEventStatus).
    void reportEvent(int code);
    void setStatusText(const QString &text);

signals:
    void readyRead();
    void statusTextChanged(const QString &text);
    // The device went away or failed; the port has been closed. `reason` is the system's text.
    void lineLost(const QString &reason);

protected:
    void setPort(int portNumber, const QString &settings)
    {
        portNumber_ = portNumber;
        settings_ = settings;
    }

private:
    int portNumber_ = 0;
    QString settings_;
    QString status_;
};

}  // namespace tessaly
