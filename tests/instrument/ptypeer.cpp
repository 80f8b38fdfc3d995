/*
 * Plays a serial device for tests on a pseudo-terminal whose slave side is kept open and symlinked
 * as COM<N>, while notifiers on the master side drive reading and writing. Incoming bytes gather
 * in pending_ and are cut at each CR into frames, which are recorded in frames and handed to
 * onFrame. Replies go through send into out_, which is written as far as the pty accepts, and the
 * write notifier sends the rest. vanish closes the pty and removes the link; comeBack opens a
 * fresh pty under the same link.
 */
#include "ptypeer.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace tessaly::test {

PtyPeer::PtyPeer(QString folder, int portNumber)
    : folder_(std::move(folder)),
      link_(QDir(folder_).filePath(QStringLiteral("COM%1").arg(portNumber)))
{
    onFrame = [this](const QByteArray &f) { answerAsMca(f); };
    open();
}

PtyPeer::~PtyPeer()
{
    closePty();
    QFile::remove(link_);
}

void PtyPeer::open()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("posix_openpt failed");
    const char *name = ::ptsname(master_);
    // Held open so the master never reads a hang-up. Raw mode stops the line discipline from
    // echoing the peer's replies back to the master and from turning their CR into a newline.
    slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(slaveKeep_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slaveKeep_, TCSANOW, &t);
    // QFile::link does not replace an existing file, so a stale link left by an earlier pty is
    // removed first.
    QFile::remove(link_);
    if (!QFile::link(QString::fromLocal8Bit(name), link_))
        throw std::runtime_error("cannot link the pty");
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyPeer::onReadable);
    writer_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    // Enabled only while out_ holds bytes, because a write notifier left on fires whenever the pty
    // has room.
    writer_->setEnabled(false);
    connect(writer_.get(), &QSocketNotifier::activated, this, &PtyPeer::flushOut);
}

void PtyPeer::closePty()
{
    // The notifiers are destroyed before the descriptor is closed, so neither one watches a closed
    // descriptor.
    notifier_.reset();
    writer_.reset();
    out_.clear();
    if (master_ >= 0)
        ::close(master_);
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    master_ = slaveKeep_ = -1;
    // Dropped so that half a frame from the old pty cannot join the first frame of the new one.
    pending_.clear();
}

void PtyPeer::vanish()
{
    closePty();
    QFile::remove(link_);
}

void PtyPeer::comeBack()
{
    closePty();
    open();
}

void PtyPeer::onReadable()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        // The master is non-blocking, so -1 with nothing left to read, or 0, ends the drain.
        if (n <= 0)
            break;
        pending_.append(buf, n);
    }
    qsizetype cr;
    // Example: with pending_ "xx#GA\r#01", the frame is "xx#GA\r" and "#01" waits for its CR.
    // answerAsMca leaves that frame unanswered because it neither equals "#GA\r" nor starts with
    // "#01".
    while ((cr = pending_.indexOf('\r')) >= 0) {
        const QByteArray frame = pending_.left(cr + 1);
        pending_.remove(0, cr + 1);
        frames.append(frame);
        if (onFrame)
            onFrame(frame);
    }
}

void PtyPeer::send(const QByteArray &bytes)
{
    // After vanish there is no pty, so the bytes are dropped and are not queued for comeBack.
    if (master_ < 0)
        return;
    out_.append(bytes);
    flushOut();
}

void PtyPeer::flushOut()
{
    // Writes what the pty takes now; the rest goes when it has room again, so a large reply
    // never blocks this thread (the station reads it in the same thread).
    while (!out_.isEmpty()) {
        const ssize_t n = ::write(master_, out_.constData(), size_t(out_.size()));
        if (n <= 0)
            break;
        // A partial write removes only the n bytes the pty took.
        out_.remove(0, n);
    }
    writer_->setEnabled(!out_.isEmpty());
}

void PtyPeer::sendAfter(int ms, const QByteArray &bytes)
{
    QPointer<PtyPeer> self(this);
    // The QPointer check means a peer destroyed before the timer fires sends nothing.
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [self, bytes] {
        if (self)
            self->send(bytes);
    });
}

QByteArray PtyPeer::spectrumReply(const QByteArray &address, int values)
{
    // The count is the sum 1..values. For values 3 the reply is
    // "!01GXT;1;0;6;0;12.5;11750;1|2|3|\r".
    QByteArray r = "!" + address + "GXT;1;0;" + QByteArray::number(values * (values + 1) / 2) +
                   ";0;12.5;11750;";
    for (int i = 1; i <= values; ++i) {
        r += QByteArray::number(i);
        r += '|';
    }
    r += '\r';
    return r;
}

void PtyPeer::answerAsMca(const QByteArray &frame)
{
    if (frame == "#GA\r")
        return send("!GA01\r");
    if (!frame.startsWith("#01"))
        return;
    // Strips "#01" and the trailing CR, so "#01GS\r" becomes "GS". GS and GSZ must match exactly;
    // the other commands match by prefix.
    const QByteArray body = frame.mid(3, frame.size() - 4);
    if (body.startsWith("CRES"))
        send("!01CRES\r");
    else if (body.startsWith("SN"))
        send("!01SN\r");
    else if (body == "GS")
        send("!01GS;" + statusWord + "\r");
    else if (body.startsWith("CST"))
        send("!01CST\r");
    else if (body.startsWith("CSP"))
        send("!01CSP\r");
    else if (body == "GSZ")
        send("!01GSZ;0;0;512;0\r");
    else if (body.startsWith("CSZ"))
        send("!01CSZ\r");
    else if (body.startsWith("GN"))
        send("!01GN;HW=1300;MI=5;ZES=1000\r");
    else if (body.startsWith("GXT"))
        send(spectrumReply("01", spectrumValues));
}

}  // namespace tessaly::test
