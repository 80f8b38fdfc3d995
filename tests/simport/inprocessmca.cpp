/*
 * Stands in for the MCA link's serial port by handing the bytes the link writes to an in-process
 * McaDevice and returning the device's replies through single-shot timers on the event loop. A
 * write (or, once released, the bytes held while writes are stalled) goes to receive. There the
 * FrameReader splits the bytes into lines, each line is recorded and handled by the device, and
 * each reply chunk is scheduled after its fault delay, after the replies queued before it and,
 * when a baud is set, after its wire time. deliver appends each chunk to input_ and emits
 * readyRead, and readAll drains input_. Every close bumps generation_, so a timer armed before the
 * close drops its chunk. loseLine also clears present_, and reopen fails until plugIn sets it
 * again.
 */
#include "inprocessmca.h"

#include <QTimer>
#include <algorithm>

#include "faults.h"
#include "instrument/serialline.h"
#include "script.h"

namespace tessaly::test {

// The clock starts before the device is made, so now() counts from construction and the device's
// start time is about 0. A peakChannel of 0 or a negative natural rate leaves the device's own
// defaults, and a script that does not parse stops the test process through qFatal.
InProcessMca::InProcessMca(InProcessMcaOptions options, QObject *parent)
    : McaPort(parent), options_(std::move(options))
{
    clock_.start();
    mcasim::McaOptions o;
    o.speed = options_.speed;
    o.seed = options_.seed;
    if (options_.peakChannel > 0)
        o.peakChannel = options_.peakChannel;
    if (options_.natural >= 0)
        o.naturalRate = options_.natural;
    QString why;
    if (!options_.script.isEmpty() && !mcasim::parseScript(options_.script, o.script, &why))
        qFatal("InProcessMca: bad script \"%s\": %s", qPrintable(options_.script), qPrintable(why));
    device_ = std::make_unique<mcasim::McaDevice>(std::move(o), now());
}

InProcessMca::~InProcessMca() = default;

bool InProcessMca::open(int portNumber, const QString &settings, QString *error)
{
    setPort(portNumber, settings);
    return reopen(error);
}

// Closing first drops any pending input and replies, so opening twice never leaves stale bytes.
// parseLineSettings sets why when the text is malformed. Only settings that parse can fail for a
// missing adapter, and empty why means the port is opened.
bool InProcessMca::reopen(QString *error)
{
    close();
    // A malformed settings text fails as on the serial port; an unplugged adapter has no device.
    QString why;
    if (parseLineSettings(portSettings(), &why) && !present_)
        why = QStringLiteral("No such file or directory");
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    open_ = true;
    return true;
}

// Clearing reader_ drops a partial frame still waiting for its CR, and raising generation_ turns
// every reply timer already armed into a no-op.
void InProcessMca::close()
{
    ++generation_;
    open_ = false;
    input_.clear();
    reader_.clear();
}

// The error text is ignored here, and a reset while unplugged leaves the port closed.
void InProcessMca::reset()
{
    reopen(nullptr);
}

// The checks run in order: a closed port fails first, then a failWrites reason, and only then are
// bytes held by a stall. So a stalled port that is also failing reports the failure and holds
// nothing.
bool InProcessMca::write(const QByteArray &bytes, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!open_)
        return fail(QStringLiteral("Sériový port není otevřen."));
    if (!writeFailure_.isEmpty())
        return fail(writeFailure_);
    if (stalledWrites_) {
        stalled_ += bytes;
        return true;
    }
    receive(bytes);
    return true;
}

QByteArray InProcessMca::readAll()
{
    return std::exchange(input_, QByteArray());
}

// Words are applied one by one, so a bad word returns false while the words before it stay
// switched on. A spec with no words returns false too.
bool InProcessMca::setFault(const QString &spec)
{
    const QStringList words = spec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &w : words) {
        mcasim::Fault f;
        mcasim::FaultState s;
        if (!mcasim::parseFault(w, f, s, nullptr))
            return false;
        device_->faults().set(f, s);
    }
    return !words.isEmpty();
}

// Any count already given is cut off at '*' and replaced by one, e.g. "pieces:300*2 busy" becomes
// "pieces:300*1 busy*1".
bool InProcessMca::faultOnce(const QString &spec)
{
    QStringList once;
    for (const QString &w : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        once << w.section(QLatin1Char('*'), 0, 0) + QStringLiteral("*1");
    return setFault(once.join(QLatin1Char(' ')));
}

bool InProcessMca::setScript(const QString &script)
{
    std::vector<mcasim::ScriptEntry> entries;
    if (!mcasim::parseScript(script, entries, nullptr))
        return false;
    device_->setScript(std::move(entries));
    return true;
}

// Bytes held during the stall reach the device in one receive call on release, so every frame they
// hold is handled at that moment.
void InProcessMca::stallWrites(bool stalled)
{
    stalledWrites_ = stalled;
    if (!stalled && !stalled_.isEmpty())
        receive(std::exchange(stalled_, QByteArray()));
}

// Bytes fed while the port is closed are dropped, and so are replies delivered to a closed port.
void InProcessMca::feed(const QByteArray &bytes)
{
    if (!open_ || bytes.isEmpty())
        return;
    input_ += bytes;
    emit readyRead();
}

// present_ is cleared even when the port is already closed, so a later open fails either way.
// lineLost and the status text come only when an open port is lost.
void InProcessMca::loseLine(const QString &reason)
{
    present_ = false;
    if (!open_)
        return;
    close();
    setStatusText(QStringLiteral("Chyba: ") + reason);
    emit lineLost(reason);
}

void InProcessMca::receive(const QByteArray &bytes)
{
    // The MCA takes the line as it comes: each frame's reply goes out after the pauses of its
    // faults, after the replies queued before it, and, on a paced line, after its wire time.
    const auto line = parseLineSettings(portSettings()).value_or(LineSettings{});
    for (const mcasim::ReceivedLine &l : reader_.feed(bytes.constData(), bytes.size())) {
        // An overlong line is neither recorded in frames_ nor handed to the device.
        if (l.overlong)
            continue;
        frames_ << QString::fromLatin1(l.text);
        const mcasim::FrameOutcome out = device_->handleLine(l.text, now());
        // Starting from lineFreeAt_ keeps replies to consecutive frames in order. For example,
        // with a reply still due at 300 ms, a reply made at 100 ms with two 150 ms pieces goes out
        // at 450 and 600.
        qint64 at = std::max(now(), lineFreeAt_);
        for (const mcasim::OutputChunk &c : out.reply) {
            at += c.delayMs;
            if (options_.baud > 0) {
                LineSettings paced = line;
                paced.baudRate = options_.baud;
                at += wireTimeMs(c.bytes.size(), paced);
            }
            // The generation is captured per chunk, so a close between scheduling and firing drops
            // the chunk in deliver.
            const quint64 generation = generation_;
            QTimer::singleShot(int(std::max<qint64>(0, at - now())), Qt::PreciseTimer, this,
                               [this, bytes = c.bytes, generation] { deliver(bytes, generation); });
        }
        lineFreeAt_ = at;
        if (out.vanishAfterReply) {
            const quint64 generation = generation_;
            // The extra 1 ms puts the loss after the last chunk's timer, so the final reply still
            // arrives. A close before then makes the generations differ, and the line is not lost.
            QTimer::singleShot(int(std::max<qint64>(0, at - now())) + 1, Qt::PreciseTimer, this,
                               [this, generation] {
                                   if (generation == generation_)
                                       loseLine();
                               });
        }
    }
}

void InProcessMca::deliver(const QByteArray &bytes, quint64 generation)
{
    if (generation != generation_)
        return;  // the port was closed meanwhile: what was under way is gone
    feed(bytes);
}

}  // namespace tessaly::test
