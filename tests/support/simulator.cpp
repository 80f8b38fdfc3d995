/*
 * Simulator launches the simulator program as a child process, turning its options into
 * command-line flags, and talks to it through two files in a private temporary folder: a log it
 * reads and a control path it writes commands to. readNewLogLines() reads the log incrementally
 * into cached lines and received frames, which logLines(), frames() and every wait share.
 * control() tags each command with a fresh id and polls the log for the reply carrying that id.
 * Every wait keeps the Qt event loop running while it polls.
 */
#include "simulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "tempfolder.h"

namespace tessaly::test {

namespace {
QString logPath(const QTemporaryDir &work) { return work.filePath(QStringLiteral("mca-sim.log")); }
QString controlPath(const QTemporaryDir &work) { return work.filePath(QStringLiteral("mca-sim.ctl")); }
} // namespace

Simulator::Simulator(const QString &folder, SimulatorOptions options)
    : folder_(folder), options_(std::move(options)), work_(QDir::tempPath() + QStringLiteral("/mca-sim-XXXXXX"))
{
    QStringList args;
    // Options left at their defaults (baud 0, empty address, unset serial, peak channel 0, natural
    // below 0) add no flag, so the simulator's own defaults apply; an empty script is sent as
    // "natural", and a serial set to an empty string is still passed.
    args << folder_ << QStringLiteral("--link") << options_.linkName << QStringLiteral("--log") << logPath(work_)
         << QStringLiteral("--control") << controlPath(work_) << QStringLiteral("--speed") << QString::number(options_.speed)
         << QStringLiteral("--seed") << QString::number(options_.seed) << QStringLiteral("--script")
         << (options_.script.isEmpty() ? QStringLiteral("natural") : options_.script);
    if (options_.baud > 0)
        args << QStringLiteral("--baud") << QString::number(options_.baud);
    if (!options_.address.isEmpty())
        args << QStringLiteral("--address") << options_.address;
    if (options_.serial)
        args << QStringLiteral("--serial") << *options_.serial;
    if (options_.peakChannel > 0)
        args << QStringLiteral("--peak-channel") << QString::number(options_.peakChannel);
    if (options_.natural >= 0)
        args << QStringLiteral("--natural") << QString::number(options_.natural);
    for (const QString &f : options_.faults)
        args << QStringLiteral("--fault") << f;
    args << options_.extraArguments;

    process_ = std::make_unique<QProcess>();
    // Output goes to files in the work folder so errorText() can read the error output later.
    process_->setStandardOutputFile(work_.filePath(QStringLiteral("stdout.txt")));
    process_->setStandardErrorFile(work_.filePath(QStringLiteral("stderr.txt")));
    // The simulator ends with the test program, even when the test crashes.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_->start(simulatorProgram(), args);
    // If the process does not start within 5 s, ready_ stays false and errorText() reports the
    // start failure.
    if (!process_->waitForStarted(5000))
        return;
    // Waits up to 10 s for either the ready line or the process ending; the next line then also
    // requires a running process and an existing link, so an early exit counts as not ready.
    ready_ = QTest::qWaitFor(
        [&] { return process_->state() != QProcess::Running || readLog().contains(QLatin1String(" LINK ready: ")); }, 10000);
    ready_ = ready_ && process_->state() == QProcess::Running && linkExists();
}

Simulator::~Simulator() { stop(); }

void Simulator::stop()
{
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    // A polite terminate gets 3 s, then the process is killed and given another 3 s.
    process_->terminate();
    if (!process_->waitForFinished(3000)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

QString Simulator::errorText() const
{
    QFile f(work_.filePath(QStringLiteral("stderr.txt")));
    QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    // A start failure replaces whatever the error output said.
    if (process_ && process_->error() == QProcess::FailedToStart)
        text = QStringLiteral("cannot start %1: %2").arg(simulatorProgram(), process_->errorString());
    return text;
}

QString Simulator::linkPath() const { return QDir(folder_).filePath(options_.linkName); }

bool Simulator::linkExists() const { return QFileInfo::exists(linkPath()); }

QString Simulator::readLog() const
{
    QFile f(logPath(work_));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void Simulator::readNewLogLines() const
{
    // The log only grows: read what was added since the last look, whole lines only.
    QFile f(logPath(work_));
    if (!f.open(QIODevice::ReadOnly) || !f.seek(logOffset_))
        return;
    const QByteArray added = f.readAll();
    // Only whole lines are taken: with "a\nb\nc" added, end is 3, the offset grows by 4, "a" and
    // "b" are stored, and "c" is read again on the next look once its newline arrives.
    const qsizetype end = added.lastIndexOf('\n');
    if (end < 0)
        return;
    logOffset_ += end + 1;
    for (const QByteArray &line : added.left(end).split('\n')) {
        const QString text = QString::fromUtf8(line);
        lines_ << text;
        // "hh:mm:ss.zzz RX <frame>"
        if (text.mid(12, 4) == QLatin1String(" RX "))
            frames_ << text.mid(16);
    }
}

QStringList Simulator::logLines() const
{
    readNewLogLines();
    return lines_;
}

bool Simulator::waitForLogLine(const QString &text, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return !logLines().filter(text).isEmpty(); }, timeoutMs);
}

QStringList Simulator::frames() const
{
    readNewLogLines();
    return frames_;
}

bool Simulator::waitForFrame(const QString &frame, int timeoutMs, int from) const
{
    // Frames before index `from` are ignored, so a test can wait for a repeat of a frame it has
    // already seen.
    return QTest::qWaitFor([&] { return frames().indexOf(frame, from) >= 0; }, timeoutMs);
}

bool Simulator::waitForFrameCount(int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return frames().size() >= count; }, timeoutMs);
}

bool Simulator::control(const QString &command, QString *answer, int timeoutMs)
{
    if (!process_ || process_->state() != QProcess::Running)
        return false;
    // Each command gets its own id, so a reply left in the append-only log by an earlier command
    // cannot match this one.
    const QString id = QString::number(nextId_++);
    const QByteArray line = (QStringLiteral("@") + id + QLatin1Char(' ') + command + QLatin1Char('\n')).toUtf8();
    // Opened without blocking so the call cannot hang; a failed open returns false with nothing
    // sent.
    const int fd = ::open(QFile::encodeName(controlPath(work_)).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as a failure.
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    if (!written)
        return false;
    const QString okTag = QStringLiteral(" CTL %1 ok: ").arg(id), errorTag = QStringLiteral(" CTL %1 error: ").arg(id);
    QString found;
    (void)QTest::qWaitFor(
        [&] {
            // On timeout `found` stays empty, so the answer becomes empty and false is returned.
            for (const QString &l : logLines()) {
                if (l.contains(okTag) || l.contains(errorTag)) {
                    found = l;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (answer)
        *answer = found.mid(found.indexOf(QLatin1String(": ")) + 2);
    return found.contains(okTag);
}

bool Simulator::vanish()
{
    // Besides the acknowledgement, the link file must already be gone when the reply arrives.
    return control(QStringLiteral("vanish")) && !linkExists();
}

bool Simulator::appear()
{
    return control(QStringLiteral("appear")) && linkExists();
}

QString Simulator::status()
{
    QString answer;
    control(QStringLiteral("status"), &answer);
    return answer;
}

bool Simulator::writeNuklidyDat(const QString &path)
{
    // Runs the program synchronously; true only on exit code 0.
    return QProcess::execute(simulatorProgram(), {QStringLiteral("--write-nuklidy"), path}) == 0;
}

} // namespace tessaly::test
