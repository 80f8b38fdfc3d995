#include "ptylink.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace mcasim {

PtyLink::PtyLink(QString linkPath, int baud, QObject *parent)
    : QObject(parent), linkPath_(std::move(linkPath)), baud_(baud)
{
    hangupTimer_.setInterval(50);
    connect(&hangupTimer_, &QTimer::timeout, this, &PtyLink::pollHangup);
    pumpTimer_.setSingleShot(true);
    connect(&pumpTimer_, &QTimer::timeout, this, &PtyLink::pump);
}

PtyLink::~PtyLink() { close(); }

static void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        cfsetspeed(&t, B115200);
        tcsetattr(fd, TCSANOW, &t);
    }
}

bool PtyLink::open(QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0)
        return fail(QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    if (grantpt(master_) != 0 || unlockpt(master_) != 0)
        return fail(QStringLiteral("cannot unlock the pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0)
        return fail(QStringLiteral("cannot name the pseudo-terminal"));
    slavePath_ = QString::fromLocal8Bit(name);
    makeRaw(master_);
    // Raw mode on the station's side; the settings stay with the pty while the master is open.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(slavePath_, QString::fromLocal8Bit(strerror(errno))));
    makeRaw(slave);
    ::close(slave);

    // Link <folder>/COM1 -> /dev/pts/N, replacing an old link but never a real file.
    const QByteArray link = QFile::encodeName(linkPath_);
    struct stat st{};
    if (lstat(link.constData(), &st) == 0 && !S_ISLNK(st.st_mode))
        return fail(QStringLiteral("%1 exists and is not a link; not replacing it").arg(linkPath_));
    const QByteArray tmp = link + ".mca-sim-" + QByteArray::number(getpid());
    ::unlink(tmp.constData());
    if (symlink(name, tmp.constData()) != 0 || rename(tmp.constData(), link.constData()) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::unlink(tmp.constData());
        return fail(QStringLiteral("cannot link %1: %2").arg(linkPath_, why));
    }

    // Opening and closing of the station's side are seen at once through inotify; the timer
    // polls as well, in case the pty file system does not report them.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0 && inotify_add_watch(inotify_, name, IN_OPEN | IN_CLOSE) >= 0) {
        openNotifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
        connect(openNotifier_.get(), &QSocketNotifier::activated, this, [this] {
            char events[4096];
            while (::read(inotify_, events, sizeof events) > 0) {
            }
            if (!connected_)
                pollHangup();
        });
    }

    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &PtyLink::onReadable);
    readNotifier_->setEnabled(false);
    connected_ = false;
    hangupTimer_.start();
    pollHangup();
    return true;
}

void PtyLink::close()
{
    hangupTimer_.stop();
    pumpTimer_.stop();
    dropOutput();
    readNotifier_.reset();
    openNotifier_.reset();
    if (inotify_ >= 0) {
        ::close(inotify_);
        inotify_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    // Remove the link only while it still points to this pty.
    const QByteArray link = QFile::encodeName(linkPath_);
    char target[256] = {};
    const ssize_t n = readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QString::fromLocal8Bit(target, int(n)) == slavePath_)
        ::unlink(link.constData());
    const bool was = connected_;
    connected_ = false;
    if (was)
        emit stationClosed();
}

void PtyLink::pollHangup()
{
    if (master_ < 0)
        return;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return;
    if (p.revents & POLLHUP) {
        // Nobody has the station's side open. What it wrote before it closed is read and
        // logged now, and its replies are lost, as on a real line; it must not wait for the
        // next opening and answer into a new session.
        if (p.revents & POLLIN)
            drainClosedSide();
        return;
    }
    hangupTimer_.stop();
    connected_ = true;
    readNotifier_->setEnabled(true);
    emit stationOpened();
    if (p.revents & POLLIN)
        onReadable();
}

void PtyLink::drainClosedSide()
{
    char buf[4096];
    for (int i = 0; i < 256; ++i) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        emit received(QByteArray(buf, int(n)));
        if (master_ < 0)
            return;
    }
}

void PtyLink::onReadable()
{
    if (master_ < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            emit received(QByteArray(buf, int(n)));
            if (master_ < 0)
                return; // a reply vanished the line
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // EIO (or end of file): the station closed its side of the line.
        stationGone();
        return;
    }
}

void PtyLink::stationGone()
{
    readNotifier_->setEnabled(false);
    // Unpaced, a reply would be out at once: it is lost whole. A paced reply goes on at the
    // line's pace as the MCA goes on sending it (see pump()): a port closed and opened again
    // at once (a reset) still receives the rest of it, as on a real line.
    if (baud_ <= 0)
        dropOutput();
    // A real port forgets what arrived while nobody had it open: throw away what waits on
    // the station's side, so a reopened port does not read an old reply.
    const int slave = ::open(QFile::encodeName(slavePath_).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
    const bool was = connected_;
    connected_ = false;
    hangupTimer_.start();
    if (was)
        emit stationClosed();
}

bool PtyLink::stationSideOpen() const
{
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

void PtyLink::send(const std::vector<OutputChunk> &chunks)
{
    if (master_ < 0 || !connected_)
        return; // nobody listens: a real line loses the bytes
    // A station that asks and never reads: keep at most about 1 MB of replies waiting.
    qsizetype waiting = 0;
    for (const OutputChunk &c : queue_)
        waiting += c.bytes.size();
    if (waiting > (1 << 20))
        return;
    const bool idle = queue_.empty();
    for (const OutputChunk &c : chunks)
        queue_.push_back(c);
    if (idle) {
        paceClock_.start();
        paceSent_ = 0;
        pump();
    }
}

void PtyLink::dropOutput()
{
    queue_.clear();
    offset_ = 0;
    delayDone_ = false;
}

void PtyLink::pump()
{
    while (!queue_.empty() && master_ >= 0) {
        OutputChunk &c = queue_.front();
        if (c.delayMs > 0 && !delayDone_) {
            delayDone_ = true;
            pumpTimer_.start(c.delayMs);
            return;
        }
        if (delayDone_ && offset_ == 0) {
            // the pause is over: pacing starts afresh
            paceClock_.start();
            paceSent_ = 0;
        }
        qsizetype allowed = c.bytes.size() - offset_;
        if (baud_ > 0) {
            const qint64 budget = qint64(double(paceClock_.nsecsElapsed()) / 1e9 * baud_ / 10.0) + 1 - paceSent_;
            if (budget <= 0) {
                pumpTimer_.start(2);
                return;
            }
            allowed = std::min<qsizetype>(allowed, budget);
        }
        ssize_t n = 0;
        if (!stationSideOpen()) {
            if (connected_)
                stationGone();
            if (baud_ <= 0 || queue_.empty())
                break;
            n = ssize_t(allowed);  // sent while nobody listens: lost, as on a real line
        } else {
            n = ::write(master_, c.bytes.constData() + offset_, size_t(allowed));
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    pumpTimer_.start(5);
                    return;
                }
                stationGone();   // the station's side is gone: a real line loses the bytes too
                if (baud_ <= 0 || queue_.empty())
                    break;
                n = ssize_t(allowed);
            }
        }
        offset_ += n;
        paceSent_ += n;
        if (offset_ < c.bytes.size()) {
            pumpTimer_.start(baud_ > 0 ? 2 : 5);
            return;
        }
        queue_.pop_front();
        offset_ = 0;
        delayDone_ = false;
    }
    if (queue_.empty())
        emit outputDrained();
}

} // namespace mcasim
