/*
 * Wires the simulated MCA to its pty link, a control channel and a log. start() builds them in
 * order: log, device with the initial faults, link, then control channel, and returns false at the
 * first one that fails. Bytes from the link are cut into lines by reader_ and handed to the device
 * one at a time; the device's reply chunks go back to the link. A vanish fault closes the link
 * once the reply is out. Control lines set or clear faults, change the script, peak channel or
 * speed, or make the line vanish and appear.
 */
#include "simapp.h"

#include <QDir>
#include <QStringList>
#include <QTimer>
#include <cstdio>

namespace mcasim {

SimApp::SimApp(AppOptions options) : o_(std::move(options)) {}

bool SimApp::start(QString *error)
{
    // The clock starts first, so every now() below, including the device's start time, counts from
    // here.
    clock_.start();
    if (!o_.logPath.isEmpty() && !log_.open(o_.logPath, error))
        return false;
    mca_ = std::make_unique<McaDevice>(o_.mca, now());
    // The initial faults are set before the link opens, so the very first frame already meets
    // them.
    for (const auto &[f, s] : o_.faults)
        mca_->faults().set(f, s);

    const QString linkPath = QDir(o_.folder).filePath(o_.linkName);
    link_ = std::make_unique<PtyLink>(linkPath, o_.baud);
    connect(link_.get(), &PtyLink::received, this, [this](const QByteArray &b) { onReceived(b); });
    connect(link_.get(), &PtyLink::stationOpened, this, [this] { log_.write("LINK", QStringLiteral("the station opened the port")); });
    connect(link_.get(), &PtyLink::stationClosed, this, [this] {
        // Drops any unfinished line, so bytes of the next session never join a fragment from the
        // old one.
        reader_.clear();
        log_.write("LINK", QStringLiteral("the station closed the port"));
    });
    connect(link_.get(), &PtyLink::outputDrained, this, [this] {
        // Set when a vanish fault fired while reply bytes were still queued: the line closes only
        // after the last of them left the queue.
        if (vanishWhenDrained_)
            vanishSoon();
    });
    if (!link_->open(error))
        return false;

    // Without a path of its own, the control channel sits beside the link, e.g. COM1.ctl next to
    // COM1.
    control_ = std::make_unique<ControlChannel>(o_.controlPath.isEmpty() ? linkPath + QStringLiteral(".ctl") : o_.controlPath);
    connect(control_.get(), &ControlChannel::command, this, [this](const QString &l) { onControl(l); });
    if (!control_->open(error))
        return false;

    const QString banner = QStringLiteral("%1 -> %2, address %3, Cs-137 at channel %4, speed %5, control %6, seed %7")
                               .arg(linkPath, link_->slavePath(), QString::fromLatin1(o_.mca.address))
                               .arg(o_.mca.peakChannel).arg(o_.mca.speed).arg(control_->path()).arg(o_.mca.seed);
    log_.write("LINK", QStringLiteral("ready: ") + banner);
    std::fprintf(stderr, "mca-sim: %s\n", qPrintable(banner));
    return true;
}

void SimApp::stop()
{
    // A second call does nothing, so the link is not closed and "stopped" is not logged twice.
    if (stopped_)
        return;
    stopped_ = true;
    if (link_)
        link_->close();
    control_.reset();
    log_.write("LINK", QStringLiteral("stopped"));
}

void SimApp::vanish(const QString &why)
{
    // Cleared first, so a later outputDrained cannot schedule a second vanish.
    vanishWhenDrained_ = false;
    if (!link_->isOpen())
        return;
    link_->close();
    // close() signals stationClosed only when a station was connected, so the reader is cleared
    // here as well.
    reader_.clear();
    log_.write("LINK", QStringLiteral("vanished (%1): %2 removed").arg(why, link_->linkPath()));
}

void SimApp::vanishSoon()
{
    // Give the station a moment to read the last reply: closing the pty drops what it has not
    // read yet.
    vanishWhenDrained_ = false;
    // The timer is tied to this object, so it cannot fire after the app is gone.
    QTimer::singleShot(200, this, [this] { vanish(QStringLiteral("vanish fault")); });
}

void SimApp::onReceived(const QByteArray &bytes)
{
    for (const ReceivedLine &line : reader_.feed(bytes.constData(), bytes.size())) {
        if (line.overlong) {
            log_.write("RX", QStringLiteral("(overlong line of %1 bytes without CR dropped) %2")
                                 .arg(line.length).arg(Log::printable(line.text)));
            continue;
        }
        log_.write("RX", Log::printable(line.text));
        // Comparing descriptions before and after the frame logs only the fault changes this frame
        // caused, e.g. a once-only fault used up; frames for another address are not checked.
        const QString faultsBefore = mca_->faults().describe();
        const FrameOutcome out = mca_->handleLine(line.text, now());
        if (!out.note.isEmpty())
            log_.write("EVT", out.note);
        if (out.forUs) {
            const QString faultsNow = mca_->faults().describe();
            if (faultsNow != faultsBefore)
                log_.write("EVT", QStringLiteral("faults now: %1").arg(faultsNow));
        }
        QByteArray all;
        for (const OutputChunk &c : out.reply)
            all += c.bytes;
        if (!all.isEmpty()) {
            // The pieces are logged joined as one reply, with a note of how many pieces when the
            // reply was split.
            log_.write("TX", Log::printable(all, 120) + (out.reply.size() > 1 ? QStringLiteral(" [in %1 pieces]").arg(out.reply.size()) : QString()));
            link_->send(out.reply);
        } else if (out.forUs) {
            log_.write("TX", QStringLiteral("(no reply)"));
        }
        // No reply: the line vanishes at once. Reply still queued in the link: the vanish waits
        // for outputDrained. Reply already written: vanishSoon leaves 200 ms for the station to
        // read it.
        if (out.vanishAfterReply) {
            if (out.reply.empty())
                vanish(QStringLiteral("vanish fault"));
            else if (link_->outputPending())
                vanishWhenDrained_ = true;
            else
                vanishSoon();
        }
        // Once the line has vanished, the remaining lines of this chunk get no handling, so
        // nothing is answered on a closed line.
        if (!link_->isOpen())
            return;
    }
}

void SimApp::onControl(const QString &line)
{
    QString rest = line;
    QString id = QStringLiteral("-");
    // An optional "@id" prefix tags the log line: "@7 speed 2" gives id "7", verb "speed" and args
    // "2"; without it the id is "-".
    if (rest.startsWith(QLatin1Char('@'))) {
        const int sp = rest.indexOf(QLatin1Char(' '));
        id = rest.mid(1, sp < 0 ? -1 : sp - 1);
        rest = sp < 0 ? QString() : rest.mid(sp + 1).trimmed();
    }
    const int sp = rest.indexOf(QLatin1Char(' '));
    const QString verb = (sp < 0 ? rest : rest.left(sp)).toLower();
    const QString args = sp < 0 ? QString() : rest.mid(sp + 1).trimmed();
    bool ok = true;
    const QString result = control(verb, args, ok);
    // The log shows the command's result, or the command itself when the result is empty.
    log_.write("CTL", QStringLiteral("%1 %2: %3").arg(id, ok ? QStringLiteral("ok") : QStringLiteral("error"),
                                                       result.isEmpty() ? rest : result));
}

QString SimApp::control(const QString &verb, const QString &args, bool &ok)
{
    const QStringList words = args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto error = [&](const QString &why) {
        ok = false;
        return why;
    };
    // Every word is parsed before any fault is set, so one bad name leaves the fault set
    // unchanged; "once" limits each named fault to one firing.
    if (verb == QLatin1String("fault") || verb == QLatin1String("once")) {
        if (words.isEmpty())
            return error(QStringLiteral("fault needs a name"));
        std::vector<std::pair<Fault, FaultState>> parsed;
        for (const QString &w : words) {
            Fault f;
            FaultState s;
            QString why;
            if (!parseFault(w, f, s, &why))
                return error(why);
            if (verb == QLatin1String("once"))
                s.remaining = 1;
            parsed.emplace_back(f, s);
        }
        for (const auto &[f, s] : parsed)
            mca_->faults().set(f, s);
        return QStringLiteral("faults now: %1").arg(mca_->faults().describe());
    }
    if (verb == QLatin1String("clear")) {
        if (words.isEmpty()) {
            mca_->faults().clearAll();
        } else {
            for (const QString &w : words) {
                const auto f = faultFromName(w);
                if (!f)
                    return error(QStringLiteral("unknown fault \"%1\"").arg(w));
                mca_->faults().clear(*f);
            }
        }
        return QStringLiteral("faults now: %1").arg(mca_->faults().describe());
    }
    if (verb == QLatin1String("vanish")) {
        vanish(QStringLiteral("control"));
        return QStringLiteral("vanish: the line is gone");
    }
    if (verb == QLatin1String("appear")) {
        if (link_->isOpen())
            return error(QStringLiteral("the line is already there"));
        QString why;
        if (!link_->open(&why))
            return error(why);
        log_.write("LINK", QStringLiteral("appeared: %1 -> %2").arg(link_->linkPath(), link_->slavePath()));
        return QStringLiteral("appear: %1 -> %2").arg(link_->linkPath(), link_->slavePath());
    }
    if (verb == QLatin1String("next")) {
        mca_->skipScriptEntry();
        // scriptPosition() counts from 0, so the reply numbers entries from 1.
        return QStringLiteral("next: the next start takes script entry %1").arg(mca_->scriptPosition() + 1);
    }
    if (verb == QLatin1String("script")) {
        std::vector<ScriptEntry> entries;
        QString why;
        if (!parseScript(args, entries, &why))
            return error(why);
        mca_->setScript(std::move(entries));
        return QStringLiteral("script: %1").arg(args);
    }
    if (verb == QLatin1String("peak-channel")) {
        bool good = false;
        const double v = args.toDouble(&good);
        // Fractional channels pass the check, e.g. 511.7; values at or below 1 and above kChannels
        // are refused.
        if (!good || v <= 1 || v > kChannels)
            return error(QStringLiteral("peak-channel needs a channel 2 to 1024"));
        mca_->setPeakChannel(v);
        return QStringLiteral("peak-channel %1").arg(v);
    }
    if (verb == QLatin1String("speed")) {
        bool good = false;
        const double v = args.toDouble(&good);
        if (!good || v <= 0)
            return error(QStringLiteral("speed needs a positive factor"));
        mca_->setSpeed(v, now());
        return QStringLiteral("speed %1").arg(v);
    }
    // Adds to the device's status whether the line exists and whether a station has the port open.
    if (verb == QLatin1String("status") || verb == QLatin1String("ping"))
        return mca_->status(now()) + (link_->isOpen() ? QStringLiteral(", line there") : QStringLiteral(", line vanished"))
               + (link_->stationConnected() ? QStringLiteral(", port open") : QString());
    return error(QStringLiteral("unknown command \"%1\" (mca-sim --help lists them)").arg(verb));
}

} // namespace mcasim
