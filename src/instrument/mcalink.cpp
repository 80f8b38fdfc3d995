#include "mcalink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "mcaprotocol.h"
#include "replycollector.h"
#include "serialline.h"

namespace tessaly {

// The exchange that waits for its reply: its frame, its own buffer and its timer. A caller that
// waits for it runs `loop`; the link watch does not wait and is told through `whenDone`.
struct McaLink::Pending {
    McaFrame f;
    QString address;  // the MCA address the frame was built for
    bool reportFailures = true;
    ReplyCollector collector;
    QTimer timer;
    QEventLoop *loop = nullptr;
    std::function<void(bool)> whenDone;
    std::optional<SpectrumParse> spectrum;  // a spectrum reply, taken apart
    Pending(McaFrame frame, QString addr, bool report, qint64 sentAt, ReplyLimits limits)
        : f(std::move(frame)), address(std::move(addr)), reportFailures(report),
          collector(f.expectedReply, sentAt, limits)
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
    }
};

McaLink::McaLink(Station &station, Dialogs &dialogs, QObject *parent)
    : McaLink(station, dialogs, std::make_unique<SerialMcaPort>(station.programFolder), nullptr,
              parent)
{
}

McaLink::McaLink(Station &station, Dialogs &dialogs, McaPort &port, QObject *parent)
    : McaLink(station, dialogs, nullptr, &port, parent)
{
}

McaLink::McaLink(Station &station, Dialogs &dialogs, std::unique_ptr<SerialMcaPort> own,
                 McaPort *port, QObject *parent)
    : QObject(parent), station_(station), dialogs_(dialogs), ownPort_(std::move(own)),
      port_(port ? port : ownPort_.get())
{
    drainTimer_.setSingleShot(true);
    drainTimer_.setTimerType(Qt::PreciseTimer);
    connect(&drainTimer_, &QTimer::timeout, this, &McaLink::checkDrain);
    connect(port_, &McaPort::readyRead, this, &McaLink::onReadyRead);
    connect(port_, &McaPort::lineLost, this, &McaLink::onLineLost);
    connect(port_, &McaPort::statusTextChanged, this, &McaLink::statusTextChanged);
}

McaLink::~McaLink()
{
    if (active_ && active_->loop)
        active_->loop->quit();
    active_ = nullptr;
    watch_.reset();
}

bool McaLink::openPort(int portNumber, const QString &settings, QString *error)
{
    if (closed_)
        return false;
    const bool opened = port_->open(portNumber, settings, error);
    everOpened_ = everOpened_ || opened;
    return opened;
}

void McaLink::closePort()
{
    port_->close();
}

void McaLink::closeForGood()
{
    closed_ = true;
    if (active_) {
        active_->collector.abandon();
        settle();
    }
    draining_ = false;
    drainTimer_.stop();
    port_->close();
    emit linkFreed();
}

bool McaLink::lastExchange(const QString &command, qint64 withinMs)
{
    if (closed_)
        return false;
    // A port that never opened (the start ended on it) never let the high voltage on: there is
    // nothing to send, and no window may hold the way out (the PC may be shutting down).
    if (!everOpened_) {
        closeForGood();
        return false;
    }
    // A reserved run (the MCA's bring-up) sends nothing more: the way out goes first.
    if (reserved())
        reservedCancelled_ = true;
    // Nothing more is wanted from a waiting exchange; what the MCA is still sending of its reply
    // is waited out as after any failed reply, so the MCA is listening when the command comes.
    if (active_) {
        active_->collector.abandon();
        settle();
    }
    // An MCA that was silent for a while has the address "00" in the link state, which it
    // would not take as its own: the high voltage goes off at the address it last answered to.
    if (station_.link.mcaAddress_ == QLatin1String("00") && !answeredAddress_.isEmpty())
        station_.link.mcaAddress_ = answeredAddress_;
    if (withinMs >= 0) {
        endBy_ = now() + withinMs;
        lastMs_ = withinMs;
    }
    const bool ok = exchange(Request{command, std::nullopt, nullptr}, false);
    closeForGood();
    return ok;
}

bool McaLink::lastFrameWithoutEvents(const QString &command, int waitMs)
{
    if (closed_ || !everOpened_)
        return false;
    const int fd = port_->nativeHandle();
    if (fd < 0)
        return false;
    QString address = station_.link.mcaAddress_;
    if (address == QLatin1String("00") && !answeredAddress_.isEmpty())
        address = answeredAddress_;
    const QByteArray frame = buildMcaFrame(command, address, station_.settings).frame;
    closed_ = true;  // nothing else may write after it
    ::tcflush(fd, TCIFLUSH);
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::write(fd, frame.constData() + sent, size_t(frame.size() - sent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < waitMs) {
        pollfd pfd{fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, int(std::max<qint64>(1, waitMs - waited.elapsed())));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !(pfd.revents & POLLIN))
            return false;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        if (memchr(buf, '\r', size_t(n)))
            return true;
    }
    return false;
}

void McaLink::runReserved(const QString &first, std::function<QString(bool ok)> next,
                          std::function<void()> finished)
{
    reservedNext_ = next ? std::move(next) : [](bool) { return QString(); };
    reservedFinished_ = std::move(finished);
    reservedCancelled_ = false;
    reservedStep(first);
}

void McaLink::reservedStep(const QString &command)
{
    if (command.isEmpty() || closed_ || reservedCancelled_) {
        endReserved();
        return;
    }
    if (!linkFree()) {
        // A tail of a failed reply is still being waited out: the step follows when it is gone.
        auto *once = new QObject(this);
        connect(this, &McaLink::linkFreed, once, [this, once, command, done = false]() mutable {
            if (done || (!linkFree() && !closed_))
                return;
            done = true;
            once->deleteLater();
            reservedStep(command);
        });
        return;
    }
    std::unique_ptr<Pending> p = begin(Request{command, std::nullopt, nullptr}, true);
    if (!p) {  // not written (said already): the run goes on as after a failed reply
        QTimer::singleShot(0, this, [this] { reservedOutcome(false); });
        return;
    }
    // The next step runs from the event loop, after this exchange has been finished with.
    const auto next = [this](bool ok) {
        QTimer::singleShot(0, this, [this, ok] {
            reservedExchange_.reset();
            reservedOutcome(ok);
        });
    };
    if (active_ != p.get()) {  // over already (the line went as it was written)
        next(finish(*p));
        reservedExchange_ = std::move(p);
        return;
    }
    p->whenDone = next;
    reservedExchange_ = std::move(p);
}

void McaLink::reservedOutcome(bool ok)
{
    if (!reservedNext_)
        return;
    // Ended from outside (the way out, the link closed): nothing more is sent or said.
    if (closed_ || reservedCancelled_) {
        endReserved();
        return;
    }
    reservedStep(reservedNext_(ok));
}

void McaLink::endReserved()
{
    if (!reservedNext_)
        return;
    reservedNext_ = nullptr;
    std::function<void()> finished = std::move(reservedFinished_);
    reservedFinished_ = nullptr;
    emit linkFreed();  // the exchanges held back meanwhile go on
    if (finished)
        finished();
}

bool McaLink::sendMcaCommand(const QString &command)
{
    return exchange(Request{command, std::nullopt, nullptr}, true);
}

bool McaLink::startCounting(std::int32_t presetSeconds)
{
    return exchange(Request{QStringLiteral("CST"), presetSeconds, nullptr}, true);
}

std::optional<SpectrumParse> McaLink::readSpectrum(const QString &command)
{
    std::optional<SpectrumParse> spectrum;
    if (!exchange(Request{command, std::nullopt, &spectrum}, true))
        return std::nullopt;
    return spectrum;
}

LineSettings McaLink::line() const
{
    return parseLineSettings(port_->portSettings()).value_or(LineSettings{});
}

void McaLink::linkWatchTick()
{
    // The watch gives way to any exchange that waits, for its reply or for the link, and to the
    // tail of a failed reply. It never waits itself: the tick returns at once and the outcome
    // shows on the icon when the reply (or its time limit) comes.
    if (station_.link.linkBusy() || !linkFree() || heldBack_ > 0 || closed_ || reserved())
        return;
    watch_.reset();  // the last watch's exchange, long finished
    std::unique_ptr<Pending> p = begin(Request{QStringLiteral("GA"), std::nullopt, nullptr}, false);
    if (!p) {
        showConnection(false);
        return;
    }
    p->whenDone = [this](bool ok) { showConnection(ok); };
    watch_ = std::move(p);
}

void McaLink::showConnection(bool connected)
{
    if (connectionShown_ == connected)
        return;
    connectionShown_ = connected;
    emit connectedChanged(connected);
}

void McaLink::waitSeconds(float seconds)
{
    if (!(seconds > 0)) {
        QCoreApplication::processEvents();
        return;
    }
    const double ms = std::ceil(double(seconds) * 1000.0);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(int(std::min<qint64>(clock_->realMs(qint64(std::min(ms, double(INT_MAX)))), INT_MAX)));
    loop.exec();
}

bool McaLink::waitForFreeLink()
{
    if (linkFree() && !holdsLink())
        return true;
    // Held back until the waiting exchange has its outcome and the tail of a failed reply is
    // gone. Both end by their own time limits; the guard only keeps a wait that could never end
    // from holding the station: it allows the longest exchange and the longest tail after it.
    const ReplyLimits longest = replyLimits(64, kWidestSpectrumReplyBytes, line());
    const qint64 guardMs =
        longest.exchangeMs + longest.firstCharactersMs + 2 * longest.lineEndMs + 5000;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    connect(this, &McaLink::linkFreed, &loop, &QEventLoop::quit);
    connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The last exchange leaves its command a third of its time (the MCA answers in
    // milliseconds when it answers at all).
    const qint64 allowed = endBy_ >= 0 ? std::max<qint64>(0, endBy_ - now() - lastMs_ / 3)
                                       : guardMs;
    guard.start(int(std::min<qint64>(clock_->realMs(std::min(guardMs, allowed)), INT_MAX)));
    ++heldBack_;
    while ((!linkFree() || holdsLink()) && guard.isActive() && !closed_) {
        if (loop.exec() == -1)
            break;  // the program is ending: event loops no longer run
    }
    --heldBack_;
    if (endBy_ >= 0 && !closed_ && !active_ && draining_) {
        // The last exchange's time for the tail is over: the high voltage goes out now.
        draining_ = false;
        drainTimer_.stop();
    }
    return linkFree() && !holdsLink() && !closed_;
}

void McaLink::onReadyRead()
{
    const QByteArray bytes = port_->readAll();
    if (!active_) {
        // Nobody asked: a late or unsolicited reply is dropped. After a failed reply these are
        // its tail, which the next frame waits out.
        if (draining_ && !bytes.isEmpty()) {
            lastByteAt_ = now();
            if (bytes.contains('\r'))
                tailCrSeen_ = true;
            checkDrain();
        }
        return;
    }
    active_->collector.feed(bytes, now());
    settle();
}

void McaLink::onLineLost(const QString &why)
{
    lostReason_ = why;
    if (active_) {
        active_->collector.lineLost();
        settle();
    }
    checkDrain();
}

void McaLink::settle()
{
    Pending *p = active_;
    if (!p)
        return;
    const ReplyCollector &c = p->collector;
    if (!c.finished()) {
        p->timer.start(int(std::clamp<qint64>(clock_->realMs(c.deadline() - now()), 0, INT_MAX)));
        return;
    }
    p->timer.stop();
    active_ = nullptr;
    if (c.state() == ReplyCollector::State::Failed && c.failure() != ReplyCollector::Failure::LineLost
        && !closed_)
        startDrain(c);
    if (p->loop)
        p->loop->quit();
    if (p->whenDone)
        p->whenDone(finish(*p));
    // The link is free from this moment unless a tail is being waited out: a held-back
    // exchange may run even before the finished one has taken its own reply apart.
    if (linkFree())
        emit linkFreed();
}

void McaLink::startDrain(const ReplyCollector &failed)
{
    // The MCA may still be sending the rest of a reply that was cut or came too late (at 19200
    // baud a spectrum goes on for seconds). Whatever comes is dropped until the line has been
    // quiet for a while, or the tail's CR has come, but never longer than the rest of the
    // longest reply could take.
    draining_ = true;
    tailEndsAtCr_ = failed.replyOpen();
    tailCrSeen_ = false;
    const LineSettings l = line();
    drainQuietMs_ = std::max<qint64>(kQuietLineMs, wireTimeMs(20, l));
    lastByteAt_ = now();
    drainUntil_ = lastByteAt_ + failed.limits().lineEndMs;
    const bool reset = failed.needsPortReset();
    // The port is not reset from inside its own notification; the drain holds the link till
    // then.
    QMetaObject::invokeMethod(
        this,
        [this, reset] {
            if (!draining_)
                return;
            if (reset)
                port_->reset();
            checkDrain();
        },
        Qt::QueuedConnection);
}

void McaLink::checkDrain()
{
    if (!draining_)
        return;
    const qint64 t = now();
    const bool quiet = t - lastByteAt_ >= drainQuietMs_;
    if (!(tailEndsAtCr_ && tailCrSeen_) && !quiet && t < drainUntil_ && port_->isOpen()) {
        drainTimer_.start(int(std::clamp<qint64>(
            clock_->realMs(std::min(lastByteAt_ + drainQuietMs_, drainUntil_) - t), 1, INT_MAX)));
        return;
    }
    draining_ = false;
    drainTimer_.stop();
    port_->discardInput();
    emit linkFreed();
}

std::unique_ptr<McaLink::Pending> McaLink::begin(const Request &request, bool reportFailures)
{
    LinkState &link = station_.link;
    McaFrame f = request.presetSeconds
                     ? buildStartFrame(*request.presetSeconds, link.mcaAddress_)
                     : buildMcaFrame(request.command, link.mcaAddress_, station_.settings);
    link.replyBuffer_.clear();
    link.expectedReply_ = QString::fromLatin1(f.expectedReply);
    if (f.label)
        link.exchangeLabel_ = *f.label;
    if (f.acquisitionStateOnBuild)
        link.acquisitionState_ = AcquisitionState(*f.acquisitionStateOnBuild);

    // A device that went away may be back (a replugged adapter, a restarted simulator).
    if (!port_->isOpen())
        port_->reopen();
    port_->discardInput();

    // The limits follow the line: a slow line needs longer for the same reply.
    const ReplyLimits limits = replyLimits(f.frame.size(), longestReplyBytes(f.kind), line());
    const QByteArray frame = f.frame;
    auto p = std::make_unique<Pending>(std::move(f), link.mcaAddress_, reportFailures, now(),
                                       limits);
    QString why;
    const bool written = port_->write(frame, &why);
    link.lastCommandFrame_ = QString::fromLatin1(frame);
    if (!written) {
        link.replyBuffer_ = QStringLiteral("ERR");
        if (p->f.kind == McaReplyKind::Address)
            link.mcaAddress_ = QStringLiteral("00");
        if (reportFailures)
            dialogs_.messageBox(MessageIcon::Error, mcatext::communicationError(why),
                                mcatext::communicationErrorTitle());
        return nullptr;
    }
    Pending *raw = p.get();
    connect(&p->timer, &QTimer::timeout, this, [this, raw] {
        raw->collector.checkTime(now());
        settle();
    });
    active_ = raw;
    settle();  // arms the timer
    return p;
}

bool McaLink::exchange(const Request &request, bool reportFailures)
{
    if (closed_ || !waitForFreeLink()) {
        station_.link.replyBuffer_ = QStringLiteral("ERR");
        return false;
    }
    std::unique_ptr<Pending> p = begin(request, reportFailures);
    if (!p)
        return false;
    QEventLoop loop;
    p->loop = &loop;
    // The last exchange ends by its own time whatever the reply's limits.
    QTimer lastLimit;
    lastLimit.setSingleShot(true);
    if (endBy_ >= 0) {
        connect(&lastLimit, &QTimer::timeout, &loop, &QEventLoop::quit);
        lastLimit.start(int(std::clamp<qint64>(clock_->realMs(endBy_ - now()), 0, INT_MAX)));
    }
    if (active_ == p.get())
        loop.exec();
    p->loop = nullptr;
    if (active_ == p.get()) {
        // The loop was ended from outside (the program is ending): the exchange is given up,
        // and whatever the MCA still sends is waited out before the next frame.
        p->collector.abandon();
        active_ = nullptr;
        if (!closed_)
            startDrain(p->collector);
    }
    const bool ok = finish(*p);
    if (ok && request.spectrum)
        *request.spectrum = std::move(p->spectrum);
    return ok;
}

bool McaLink::finish(Pending &p)
{
    LinkState &link = station_.link;
    const McaFrame &f = p.f;
    const ReplyCollector &c = p.collector;
    auto fail = [&](const QByteArray &replyText) {
        link.replyBuffer_ = QString::fromLatin1(replyText);
        // A query given up because the program ends says nothing about the MCA.
        if (f.kind == McaReplyKind::Address && c.failure() != ReplyCollector::Failure::Abandoned)
            link.mcaAddress_ = QStringLiteral("00");
        return false;
    };

    const QByteArray reply = c.text();
    if (c.dataReceived())
        port_->reportEvent(2);  // "Stav: Data přijata."
    if (c.state() != ReplyCollector::State::Complete) {
        // The line went away while this exchange waited (adapter unplugged): the operator is
        // told now, not only when a later exchange cannot open the port again.
        if (p.reportFailures && c.failure() == ReplyCollector::Failure::LineLost)
            dialogs_.messageBox(MessageIcon::Error, mcatext::communicationError(lostReason_),
                                mcatext::communicationErrorTitle());
        return fail(reply);
    }
    link.replyBuffer_ = QString::fromLatin1(reply);

    auto rejected = [&] {
        // A reply that carries the expected text but not what the command asks for.
        return fail(QByteArrayLiteral("ERR") + reply);
    };

    switch (f.kind) {
    case McaReplyKind::Address: {
        const auto a = parseAddressReply(reply);
        if (!a)
            return rejected();
        link.mcaAddress_ = *a;
        answeredAddress_ = *a;
        return true;
    }
    case McaReplyKind::Status: {
        const StatusReply s = parseStatusReply(reply);
        link.statusBits_ = s.statusBits;
        if (!s.valid)
            return rejected();
        link.replyBuffer_ += QStringLiteral(" STAV : ") + s.statusBits;
        link.acquisitionState_ = s.counting ? AcquisitionState::Counting : AcquisitionState::Idle;
        return true;
    }
    case McaReplyKind::Start: {
        const StartReply s = parseStartReply(reply, f.expectedReply);
        if (s.outcome == StartReply::Error) {
            link.acquisitionState_ = AcquisitionState::Idle;
            dialogs_.showMessage(mcatext::startErrorTitle(), mcatext::startError(s.errorCode),
                                 false);
        } else if (s.outcome == StartReply::Busy) {
            link.acquisitionState_ = AcquisitionState::Idle;
            dialogs_.showMessage(mcatext::warningTitle(), mcatext::startBusy(), false);
        } else {
            link.acquisitionState_ = AcquisitionState::Counting;
        }
        return true;
    }
    case McaReplyKind::Stop:
        link.acquisitionState_ = AcquisitionState::Idle;
        if (stopReplyNotCounting(reply))
            dialogs_.showMessage(mcatext::warningTitle(), mcatext::stopNotCounting(), false);
        return true;
    case McaReplyKind::Spectrum: {
        const SpectrumParse s = parseSpectrumReply(reply, p.address.toLatin1());
        if (!s.matched)
            return rejected();
        if (!s.error.isEmpty())
            dialogs_.messageBox(MessageIcon::Error, mcatext::communicationError(s.error),
                                mcatext::communicationErrorTitle());
        p.spectrum = s;  // goes back to the one who asked for it
        return true;
    }
    case McaReplyKind::CalibrationState: {
        const CalibrationReply r = parseCalibrationReply(reply);
        if (r.valid) {
            link.calibrationStatus_ = r.status;
            link.calibrationFlag_ = r.flag;
            link.calibrationPeak_ = r.peak;
            if (r.gainChange)
                link.gainChange_ = *r.gainChange;
            dialogs_.showMessage(mcatext::informationTitle(),
                                 mcatext::calibrationState(r.status, r.flag, r.peak,
                                                           link.gainChange_),
                                 false);
        }
        return true;
    }
    case McaReplyKind::Hardware:
        // Every hardware reply names the MCA that gave it (the start-up asks for one, the
        // information window's "HW info" too): its serial number, or none when it gives none.
        // The results and trail rows made from now on carry it.
        link.mcaSerial_ = parseSerialNumber(reply);
        return true;
    case McaReplyKind::Plain:
        return true;
    }
    return true;
}

McaStartup openMcaPort(Station &station, McaLink &link,
                       const std::function<void()> &writeSettingsFile)
{
    McaStartup result;
    station.link.mcaConnected_ = false;
    InstrumentSettings &s = station.settings;
    const bool fallback = s.portNumber <= 0;
    if (fallback) {
        s.portNumber = 1;
        s.portSettings = QString::fromLatin1(kDefaultPortSettings);
    }
    result.portOpened = link.openPort(s.portNumber, s.portSettings, &result.portError);
    if (result.portOpened && fallback && writeSettingsFile)
        writeSettingsFile();
    return result;
}

void startMcaBringUp(Station &station, McaLink &link, std::function<void(bool connected)> done)
{
    station.link.mcaConnected_ = false;
    link.showConnection(false);
    // The address, a reset, the input, the settings and the serial number, one after the other.
    auto sent = std::make_shared<QString>(QStringLiteral("GA"));
    const auto next = [&station, &link, sent](bool ok) -> QString {
        const QString last = *sent;
        const auto warn = [&link] {
            link.dialogs().messageBox(MessageIcon::Error, mcatext::startupCommunicationError());
        };
        QString command;
        if (last == QLatin1String("GA")) {
            if (!ok)
                return {};  // no MCA: nothing said, the watch keeps asking
            station.link.mcaConnected_ = true;
            link.showConnection(true);
            command = QStringLiteral("RES");
        } else if (last == QLatin1String("RES")) {
            if (!ok) {
                warn();
                return {};
            }
            command = QStringLiteral("RINV1");
        } else if (last == QLatin1String("RINV1")) {
            if (!ok)
                warn();
            command = mcaSettingsCommand(station.settings);
        } else if (last != QLatin1String("GN;HW")) {  // the settings command
            if (!ok)
                warn();
            // The serial number names the instrument on printed reports and in every result and
            // trail row made with it (taken from the reply by the link itself). An MCA that does
            // not give one, or does not answer, is not a fault: it stays unknown.
            station.link.mcaSerial_.clear();
            command = QStringLiteral("GN;HW");
        } else {
            return {};
        }
        *sent = command;
        return command;
    };
    link.runReserved(*sent, next, [&station, done = std::move(done)] {
        if (done)
            done(station.link.mcaConnected());
    });
}

McaStartup connectMca(Station &station, McaLink &link,
                      const std::function<void()> &writeSettingsFile)
{
    McaStartup result = openMcaPort(station, link, writeSettingsFile);
    if (!result.portOpened)
        return result;
    // Waits here while the window's events run, until the bring-up has ended.
    QEventLoop loop;
    const auto ended = std::make_shared<bool>(false);
    startMcaBringUp(station, link, [ended, waiting = QPointer<QEventLoop>(&loop)](bool) {
        *ended = true;
        if (waiting)
            waiting->quit();
    });
    while (!*ended && !link.closedForGood())
        if (loop.exec() == -1)
            break;  // the program is ending
    result.connected = station.link.mcaConnected();
    return result;
}

}  // namespace tessaly
