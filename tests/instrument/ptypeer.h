#pragma once
// A small MCA stand-in on a real pseudo-terminal, for link tests that need exact control of
// what arrives and when: garbage, pieces, late CR, another address, the device vanishing.
// It runs in the test's own thread (a socket notifier on the pty master), so it answers while
// the link's local event loop waits. The slave side is linked as COM<N> in a program folder.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tessaly::test {

class PtyPeer : public QObject {
    Q_OBJECT
public:
    // Opens a pseudo-terminal and links it as `folder`/COM<portNumber>.
    explicit PtyPeer(QString folder, int portNumber = 1);
    ~PtyPeer() override;

    // Called for every complete frame ("#" ... CR) received. Default: `answerAsMca`.
    std::function<void(const QByteArray &frame)> onFrame;

    // Every frame received, CR included, in order.
    QList<QByteArray> frames;

    // Writes bytes to the station now, or after `ms` milliseconds.
    void send(const QByteArray &bytes);
    void sendAfter(int ms, const QByteArray &bytes);

    // A well-behaved MCA at address "01": "!GA01", "!01CRES", "!01SN", "!01GS;<statusWord>",
    // "!01CST", "!01CSP", "!01GSZ;0;0;512;0", "!01GN;HW=...", and for "GXT" a spectrum of
    // `spectrumValues` values (channel i holds i).
    void answerAsMca(const QByteArray &frame);
    QByteArray statusWord = "0000";
    int spectrumValues = 1024;
    static QByteArray spectrumReply(const QByteArray &address, int values);

    // The device goes away (the pty is closed, the link removed), and comes back on a new
    // pseudo-terminal under the same link.
    void vanish();
    void comeBack();

    QString linkPath() const { return link_; }

private:
    void open();
    void closePty();
    void onReadable();
    void flushOut();

    QString folder_;
    QString link_;
    int master_ = -1;
    int slaveKeep_ = -1;  // keeps the slave side open, so the master never sees a hang-up
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QSocketNotifier> writer_;
    QByteArray out_;
    QByteArray pending_;
};

}  // namespace tessaly::test
