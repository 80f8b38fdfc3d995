#pragma once
// The simulator's end of the serial line: a pseudo-terminal whose slave side is linked into the
// station's program folder as COM1 (or another name). The station opens that entry as its
// serial port. The master stays open for the whole run; when the station closes its side the
// master reads EIO (hang-up), and the link waits, polling a few times a second, until the
// station opens the port again.
//
// Output goes out in order, each piece after its own pause, paced at the line's baud rate
// (10 bits a character) when one is given.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>

#include "mcadevice.h"

class QSocketNotifier;

namespace mcasim {

class PtyLink : public QObject {
    Q_OBJECT
public:
    PtyLink(QString linkPath, int baud, QObject *parent = nullptr);
    ~PtyLink() override;

    // Creates the pty, puts its slave side in raw mode and links it. False with a reason.
    bool open(QString *error);
    // Closes the pty; removes the link when it still points to this pty.
    void close();
    bool isOpen() const { return master_ >= 0; }
    bool stationConnected() const { return connected_; }
    QString slavePath() const { return slavePath_; }
    QString linkPath() const { return linkPath_; }

    void send(const std::vector<OutputChunk> &chunks);
    bool outputPending() const { return !queue_.empty(); }

signals:
    void received(const QByteArray &bytes);
    void stationOpened();
    void stationClosed();
    void outputDrained();

private:
    void onReadable();
    void pollHangup();
    void pump();
    void dropOutput();
    void stationGone();
    void drainClosedSide();
    bool stationSideOpen() const;

    QString linkPath_;
    int baud_;
    int master_ = -1;
    QString slavePath_;
    bool connected_ = false;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> openNotifier_;
    QTimer hangupTimer_;
    QTimer pumpTimer_;
    std::deque<OutputChunk> queue_;
    qsizetype offset_ = 0;
    bool delayDone_ = false;
    QElapsedTimer paceClock_;
    qint64 paceSent_ = 0;
};

} // namespace mcasim
