#pragma once
// Run-time control of the simulator through a named pipe (FIFO): a test or a technician
// writes one command a line, e.g.  echo "fault silence" > demo-run/COM1.ctl
// The commands are listed in mca-sim --help.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace mcasim {

class ControlChannel : public QObject {
    Q_OBJECT
public:
    explicit ControlChannel(QString path, QObject *parent = nullptr);
    ~ControlChannel() override;
    bool open(QString *error);
    QString path() const { return path_; }

signals:
    void command(const QString &line);

private:
    void onReadable();

    QString path_;
    int readFd_ = -1;
    int keepFd_ = -1;   // our own writer, so the pipe never reads end-of-file
    bool created_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray buf_;
};

// Appends timestamped lines to the simulator's log (a file, or standard output for "-").
//   hh:mm:ss.zzz RX #01GS           a line received from the station (bytes below 32 as \xNN)
//   hh:mm:ss.zzz TX !01GS;0100      the reply (long replies cut, with their length)
//   hh:mm:ss.zzz EVT ...            acquisitions, calibrations, faults that fired
//   hh:mm:ss.zzz LINK ...           the station opened or closed the port, the line vanished
//   hh:mm:ss.zzz CTL <id> ok: ...   a control command was applied (error: ... when not)
class Log {
public:
    Log() = default;
    ~Log();
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;
    bool open(const QString &path, QString *error);
    void write(const char *kind, const QString &text);
    static QString printable(const QByteArray &bytes, int maxChars = -1);

private:
    FILE *file_ = nullptr;
    bool own_ = false;
};

} // namespace mcasim
