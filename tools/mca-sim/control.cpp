/*
 * Implements the control pipe and the simulator log. ControlChannel::open creates or reuses a FIFO
 * at the path, opens it non-blocking both for reading and with a writer of its own, and hands the
 * read end to a QSocketNotifier. onReadable then gathers the bytes and emits command once for each
 * non-empty trimmed line. Log appends timestamped lines to a file, or writes them to standard
 * output for "-", flushing after each one; printable escapes raw bytes for those lines. The
 * destructor stops the notifier before closing the descriptors and removes the FIFO only when this
 * object created it.
 */
#include "control.h"

#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mcasim {

ControlChannel::ControlChannel(QString path, QObject *parent) : QObject(parent), path_(std::move(path)) {}

ControlChannel::~ControlChannel()
{
    // The notifier is destroyed first so it never watches a descriptor that has already been
    // closed.
    notifier_.reset();
    if (readFd_ >= 0)
        ::close(readFd_);
    if (keepFd_ >= 0)
        ::close(keepFd_);
    if (created_)
        ::unlink(QFile::encodeName(path_).constData());
}

bool ControlChannel::open(QString *error)
{
    const QByteArray p = QFile::encodeName(path_);
    struct stat st{};
    // lstat does not follow a symlink at the path, so a link to a FIFO fails the S_ISFIFO test and
    // is refused.
    if (lstat(p.constData(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            if (error)
                *error = QStringLiteral("%1 exists and is not a pipe").arg(path_);
            return false;
        }
    } else if (mkfifo(p.constData(), 0600) != 0) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path_, QString::fromLocal8Bit(strerror(errno)));
        return false;
    } else {
        created_ = true;
    }
    readFd_ = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The read end must already be open: a non-blocking write-only open of a FIFO fails with ENXIO
    // when no reader holds it.
    keepFd_ = readFd_ >= 0 ? ::open(p.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (readFd_ < 0 || keepFd_ < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path_, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ControlChannel::onReadable);
    return true;
}

void ControlChannel::onReadable()
{
    char tmp[1024];
    // Reads until read returns 0 or -1 (EAGAIN on the non-blocking descriptor), so one
    // notification takes everything that is waiting; a trailing partial line stays in buf_ for the
    // next call.
    for (;;) {
        const ssize_t n = ::read(readFd_, tmp, sizeof tmp);
        if (n <= 0)
            break;
        buf_.append(tmp, int(n));
        if (buf_.size() > 65536 && !buf_.contains('\n'))
            buf_.clear();   // no line end in sight: throw it away
    }
    int nl;
    while ((nl = buf_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(buf_.left(nl)).trimmed();
        buf_.remove(0, nl + 1);
        if (!line.isEmpty())
            emit command(line);
    }
}

Log::~Log()
{
    if (file_ && own_)
        fclose(file_);
}

bool Log::open(const QString &path, QString *error)
{
    if (path == QLatin1String("-")) {
        file_ = stdout;
        return true;
    }
    file_ = fopen(QFile::encodeName(path).constData(), "a");
    own_ = true;
    if (!file_ && error)
        *error = QStringLiteral("cannot write the log %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    return file_ != nullptr;
}

QString Log::printable(const QByteArray &bytes, int maxChars)
{
    QString out;
    const qsizetype n = maxChars >= 0 ? std::min<qsizetype>(bytes.size(), maxChars) : bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped too, so every backslash in the log starts an escape: a CR byte
        // becomes \x0d, and a literal backslash becomes \x5c.
        if (c < 32 || c >= 127 || c == '\\')
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(char(c));
    }
    if (n < bytes.size())
        out += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return out;
}

void Log::write(const char *kind, const QString &text)
{
    if (!file_)
        return;
    // Gives, for example, "14:03:07.125 RX #01GS".
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1() + ' ' + kind
                            + ' ' + text.toUtf8() + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), file_);
    fflush(file_);
}

} // namespace mcasim
