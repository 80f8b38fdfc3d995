#include "mcalink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

#include "mcaprotocol.h"
#include "replycollector.h"
#include "serialline.h"

namespace tessaly {

// The exchange that waits for its reply: its own buffer, its loop and its timer.
struct McaLink::Pending {
    ReplyCollector collector;
    QEventLoop loop;
    QTimer timer;
    Pending(QByteArray expected, qint64 sentAt) : collector(std::move(expected), sentAt)
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
    }
};

McaLink::McaLink(Station &station, Dialogs &dialogs, QObject *parent)
    : QObject(parent), station_(station), dialogs_(dialogs), comm_(station.programFolder)
{
    clock_.start();
    connect(&comm_, &Comm1::readyRead, this, &McaLink::onReadyRead);
    connect(&comm_, &Comm1::lineLost, this, &McaLink::onLineLost);
    connect(&comm_, &Comm1::statusTextChanged, this, &McaLink::statusTextChanged);
}

McaLink::~McaLink()
{
    if (active_)
        active_->loop.quit();
    active_ = nullptr;
}

bool McaLink::openPort(int portNumber, const QString &settings, QString *error)
{
    return comm_.open(portNumber, settings, error);
}

void McaLink::closePort()
{
    comm_.close();
}

bool McaLink::sendMcaCommand(const QString &command)
{
    return exchange(command, true);
}

void McaLink::linkWatchTick()
{
    // The watch gives way to any exchange that waits, for its reply or for the link.
    if (station_.link.linkBusy || active_ || heldBack_ > 0)
        return;
    showConnection(exchange(QStringLiteral("GA"), false));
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
    timer.start(int(std::min(ms, double(INT_MAX))));
    loop.exec();
}

bool McaLink::waitForFreeLink()
{
    if (!active_)
        return true;
    // Held back until the waiting exchange has its outcome. That takes at most about 11 s;
    // the margin only guards against a wait that can never end.
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    connect(this, &McaLink::linkFreed, &loop, &QEventLoop::quit);
    connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(15000);
    ++heldBack_;
    while (active_ && guard.isActive())
        loop.exec();
    --heldBack_;
    return !active_;
}

void McaLink::onReadyRead()
{
    const QByteArray bytes = comm_.readAll();
    if (!active_)
        return;  // nobody asked: a late or unsolicited reply is dropped
    active_->collector.feed(bytes, now());
    settle();
}

void McaLink::onLineLost(const QString &why)
{
    lostReason_ = why;
    if (!active_)
        return;
    active_->collector.lineLost();
    settle();
}

void McaLink::settle()
{
    Pending *p = active_;
    if (!p)
        return;
    if (p->collector.finished()) {
        // The link is free from this moment: a held-back exchange may run even before the
        // finished one has taken its own reply apart.
        p->timer.stop();
        active_ = nullptr;
        p->loop.quit();
        emit linkFreed();
        return;
    }
    p->timer.start(int(std::clamp<qint64>(p->collector.deadline() - now(), 0, INT_MAX)));
}

bool McaLink::exchange(const QString &command, bool reportFailures)
{
    if (!waitForFreeLink())
        return false;

    LinkState &link = station_.link;
    const McaFrame f = buildMcaFrame(command, link.mcaAddress, station_.settings);
    const QString address = link.mcaAddress;
    link.replyBuffer.clear();
    link.expectedReply = QString::fromLatin1(f.expectedReply);
    if (f.label)
        link.exchangeLabel = *f.label;
    if (f.acquisitionStateOnBuild)
        link.acquisitionState = *f.acquisitionStateOnBuild;

    auto fail = [&](const QByteArray &replyText) {
        link.replyBuffer = QString::fromLatin1(replyText);
        if (f.kind == McaReplyKind::Address)
            link.mcaAddress = QStringLiteral("00");
        return false;
    };

    // A device that went away may be back (a replugged adapter, a restarted simulator).
    if (!comm_.isOpen())
        comm_.reopen();
    comm_.discardInput();

    Pending pending(f.expectedReply, now());
    QString why;
    const bool written = comm_.write(f.frame, &why);
    link.lastCommandFrame = QString::fromLatin1(f.frame);
    if (!written) {
        fail(QByteArrayLiteral("ERR"));
        if (reportFailures)
            dialogs_.messageBox(MessageIcon::Error, mcatext::communicationError(why),
                                mcatext::communicationErrorTitle());
        return false;
    }

    connect(&pending.timer, &QTimer::timeout, this, [this, &pending] {
        pending.collector.checkTime(now());
        settle();
    });
    active_ = &pending;
    settle();  // arms the timer
    if (active_ == &pending)
        pending.loop.exec();
    if (active_ == &pending)
        active_ = nullptr;  // only when the loop was ended from outside (destruction)

    const ReplyCollector &c = pending.collector;
    const QByteArray reply = c.text();
    if (c.dataReceived())
        comm_.reportEvent(2);  // "Stav: Data přijata."
    if (c.state() != ReplyCollector::State::Complete) {
        if (c.needsPortReset())
            comm_.reset();
        // The line went away while this exchange waited (adapter unplugged): the operator is
        // told now, not only when a later exchange cannot open the port again.
        if (reportFailures && c.failure() == ReplyCollector::Failure::LineLost)
            dialogs_.messageBox(MessageIcon::Error, mcatext::communicationError(lostReason_),
                                mcatext::communicationErrorTitle());
        return fail(reply);
    }
    link.replyBuffer = QString::fromLatin1(reply);

    auto rejected = [&] {
        // A reply that carries the expected text but not what the command asks for.
        return fail(QByteArrayLiteral("ERR") + reply);
    };

    switch (f.kind) {
    case McaReplyKind::Address: {
        const auto a = parseAddressReply(reply);
        if (!a)
            return rejected();
        link.mcaAddress = *a;
        return true;
    }
    case McaReplyKind::Status: {
        const StatusReply s = parseStatusReply(reply);
        link.statusBits = s.statusBits;
        if (!s.valid)
            return rejected();
        link.replyBuffer += QStringLiteral(" STAV : ") + s.statusBits;
        link.acquisitionState = s.counting ? 1 : 0;
        return true;
    }
    case McaReplyKind::Start: {
        const StartReply s = parseStartReply(reply, f.expectedReply);
        if (s.outcome == StartReply::Error) {
            link.acquisitionState = 0;
            dialogs_.showMessage(mcatext::startErrorTitle(), mcatext::startError(s.errorCode),
                                 false);
        } else if (s.outcome == StartReply::Busy) {
            link.acquisitionState = 0;
            dialogs_.showMessage(mcatext::warningTitle(), mcatext::startBusy(), false);
        } else {
            link.acquisitionState = 1;
        }
        return true;
    }
    case McaReplyKind::Stop:
        link.acquisitionState = 0;
        if (stopReplyNotCounting(reply))
            dialogs_.showMessage(mcatext::warningTitle(), mcatext::stopNotCounting(), false);
        return true;
    case McaReplyKind::Spectrum: {
        const SpectrumParse s = parseSpectrumReply(reply, address.toLatin1(), station_.spectra);
        if (!s.matched)
            return rejected();
        if (!s.error.isEmpty())
            dialogs_.messageBox(MessageIcon::Error, mcatext::communicationError(s.error),
                                mcatext::communicationErrorTitle());
        return true;
    }
    case McaReplyKind::CalibrationState: {
        const CalibrationReply r = parseCalibrationReply(reply);
        if (r.valid) {
            link.calibrationStatus = r.status;
            link.calibrationFlag = r.flag;
            link.calibrationPeak = r.peak;
            if (r.gainChange)
                link.gainChange = *r.gainChange;
            dialogs_.showMessage(mcatext::informationTitle(),
                                 mcatext::calibrationState(r.status, r.flag, r.peak,
                                                           link.gainChange),
                                 false);
        }
        return true;
    }
    case McaReplyKind::Plain:
        return true;
    }
    return true;
}

McaStartup connectMca(Station &station, McaLink &link,
                      const std::function<void()> &writeSettingsFile)
{
    McaStartup result;
    InstrumentSettings &s = station.settings;
    const bool fallback = s.portNumber <= 0;
    if (fallback) {
        s.portNumber = 1;
        s.portSettings = QString::fromLatin1(kDefaultPortSettings);
    }
    result.portOpened = link.openPort(s.portNumber, s.portSettings, &result.portError);
    if (!result.portOpened)
        return result;
    if (fallback && writeSettingsFile)
        writeSettingsFile();

    station.link.mcaConnected = false;
    link.showConnection(false);
    if (!link.sendMcaCommand(QStringLiteral("GA")))
        return result;

    station.link.mcaConnected = true;
    result.connected = true;
    link.showConnection(true);
    Dialogs &dialogs = link.dialogs();
    auto warn = [&] {
        dialogs.messageBox(MessageIcon::Error, mcatext::startupCommunicationError());
    };
    if (!link.sendMcaCommand(QStringLiteral("RES"))) {
        warn();
        return result;
    }
    if (!link.sendMcaCommand(QStringLiteral("RINV1")))
        warn();
    if (!link.sendMcaCommand(mcaSettingsCommand(s)))
        warn();
    return result;
}

}  // namespace tessaly
