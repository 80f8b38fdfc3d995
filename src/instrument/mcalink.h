#pragma once
// The station's link to the MCA: its port (`McaPort`: the serial port `SerialMcaPort`, or in
// tests the simulated MCA in the same process) and the one command executor
// `sendMcaCommand`, with `waitSeconds`, the once-a-second link watch and the start-up
// connection (`connectMca`).
//
// Exchanges. One at a time: the executor writes a frame, collects that exchange's reply in its
// own buffer (ReplyCollector) and takes it apart there, so a reply can only ever be read by the
// exchange that asked for it. Characters that arrive while no exchange waits (a late reply of
// an exchange that already gave up) are dropped, and whatever waits in the port is discarded
// before each frame is written. While the executor waits it runs a local event loop ended by
// the reply or by a timer, so STOP, timer ticks and repaints go on and an idle wait costs no CPU.
// A second exchange asked for while one waits (a click, a timer) is held back until the first
// has its reply, then runs; it never interleaves with it.
//
// Time limits follow the line: each exchange waits at least 5 s for the first characters and
// 3 s for the CR, longer by the wire time of its frame and of the longest reply it can bring
// (a spectrum of 1024 values at their widest), so every offered line speed reads a spectrum.
// After a reply that failed or was cut, the MCA may still be sending its rest: the next frame
// waits (bounded by that rest's wire time) until the tail's CR has come or the line has been
// quiet, and the tail is dropped, so it can never be taken for the next exchange's reply.
//
// The link owns the shared LinkState of the Station (nobody else writes it; the acquisition
// owns its busy token and acquisition state). After every exchange it holds `lastCommandFrame`,
// `expectedReply`, `replyBuffer` (the reply, or "ERR..." after a failure), `exchangeLabel`,
// `mcaAddress`, `statusBits`, `acquisitionState` and the calibration fields. A spectrum reply
// is handed back to the one who asked for it (readSpectrum); the link keeps none of it.
//
// Messages: device refusals ("CST;E", "CST;busy", "CSP;NA") and the calibration state ("GSZ")
// are shown in the information window through Dialogs::showMessage(title, text, false), which
// does not wait; a failure of the executor itself (the port cannot be written, a number in a
// reply out of range) through Dialogs::messageBox(Error, "Chyba komunikace..." ..., "Pozor...").
// A reply that does not come or is rejected is not reported: the caller decides.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/dialogs.h"
#include "core/linkclock.h"
#include "core/station.h"
#include "mcaprotocol.h"
#include "serialline.h"
#include "serialmcaport.h"

class QEventLoop;

namespace tessaly {

class ReplyCollector;

class McaLink : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

public:
    // The serial port (SerialMcaPort) lives in the station's program folder
    // (Station::programFolder).
    McaLink(Station &station, Dialogs &dialogs, QObject *parent = nullptr);
    // The link on another port (the tests' simulated MCA in the same process); `port` outlives
    // the link.
    McaLink(Station &station, Dialogs &dialogs, McaPort &port, QObject *parent = nullptr);
    ~McaLink() override;

    Station &station() { return station_; }
    McaPort &port() { return *port_; }
    const McaPort &port() const { return *port_; }
    Dialogs &dialogs() { return dialogs_; }

    // Opens the port with a number and line settings (closing it first when it is open).
    // Used by the start-up and by the serial settings dialog. False with a Czech description
    // in `error` when the port cannot be opened or the settings cannot be applied.
    bool openPort(int portNumber, const QString &settings, QString *error = nullptr);
    void closePort();

    // One exchange with the MCA. `command` is a keyword of the command table ("GA", "RES",
    // "GS", "CST", "CSP", "GXT0", "GXT1", "GN;HW", "CSZ", "GSZ", "VN", "RINV1", "DEMO1",
    // "DEMO0") or any other text, which is sent as it is (e.g. the settings command,
    // "SN;HV=0", "SN;R50R=1"). True when a reply came and was accepted; false after no reply in
    // time, a rejected reply (another address, garbage, no CR), or a port that cannot be written.
    // Device refusals ("CST;E", "CST;busy", "CSP;NA") are successful exchanges.
    // Worst case it returns after about 11 s at 115200 baud (5 s for the first characters, then
    // 3 s + 3 s); for a spectrum on a slow line the last limit grows with the reply's wire time.
    // After closeForGood() it fails at once and writes nothing.
    bool sendMcaCommand(const QString &command);
    // The start of an acquisition ("CST") with its preset time in seconds; otherwise as
    // sendMcaCommand("CST"), which starts with the stored `measureTime` of MCA.CFG.
    bool startCounting(std::int32_t presetSeconds);
    // A spectrum read ("GXT0" while counting, "GXT1" the final one): what the accepted reply
    // carried, taken apart; nothing when no reply came in time or it was rejected. A number out
    // of range in the reply is reported as sendMcaCommand does, and the fields before it stand.
    std::optional<SpectrumParse> readSpectrum(const QString &command);

    // The program ends: a waiting exchange is given up, the port is closed and no exchange
    // runs any more (a click or a timer still running cannot write to the MCA).
    void closeForGood();

    // The program's last exchange, by which every way out switches the high voltage off: an
    // exchange that waits is given up, the rest of a reply the MCA is still sending is waited
    // out (at most that reply's time on the line: 4.3 s for a spectrum at 115200 baud),
    // `command` goes out with its own limits (a silent MCA: about 5 s), then the link is closed
    // for good. `withinMs` (0 or more) bounds the whole of it: the rest of a reply is waited out
    // for at most two thirds of that time, then the command goes out and its reply is waited
    // for until the time is up (the system ending the program waits for nobody). It shows
    // nothing: the caller says what a failure means (an unplugged adapter is one message, not
    // two). After a silence that left the address "00" the command goes to the address the MCA
    // last answered to. True when the MCA took the command.
    static constexpr qint64 kLastExchangeMs = 3000;
    bool lastExchange(const QString &command, qint64 withinMs = -1);
    // The same when the program is being ended without its event loop (the display connection
    // broke and the toolkit ends the process): the frame is written straight to the open port
    // and its reply waited for at most `waitMs`, without events or messages. True when a reply
    // line came.
    bool lastFrameWithoutEvents(const QString &command, int waitMs);
    bool closedForGood() const { return closed_; }

    // Waits `seconds` while the user interface keeps processing events. Zero or less processes
    // the pending events once.
    void waitSeconds(float seconds);

    // The clock the link's limits and waits run by (core/linkclock.h), and the acquisitions on
    // this link with them; real time unless a test gives another, which outlives the link. Set
    // while no exchange waits and no measurement runs.
    void setClock(const LinkClock &clock) { clock_ = &clock; }
    const LinkClock &clock() const { return *clock_; }

    // The link watch, called once a second by the main window's timer: when `linkBusy` is clear
    // and the link is free (no exchange waits for its reply or for the link, no tail of a failed
    // reply is being waited out), sends the address query ("GA") and returns at once; when the
    // reply or its time limit comes, the outcome shows through `connectedChanged`. The watch
    // never pops up a message and never holds the clock or the windows.
    void linkWatchTick();

    // A run of exchanges that belong together (the MCA's bring-up after the start): `first` is
    // sent at once and each next command when the one before has its outcome, from the event
    // loop, so nobody waits in a loop of its own for them. `next` is told each outcome and
    // returns the next command, empty when the run is over; `finished` is called at its end.
    // Until then every other exchange (an action's) is held back as behind a waiting exchange,
    // and the link watch keeps quiet. The program's last exchange ends the run at once.
    void runReserved(const QString &first, std::function<QString(bool ok)> next,
                     std::function<void()> finished);
    bool reserved() const { return bool(reservedNext_); }
    // A reserved run holds the link for its own exchanges until it ends, or until the way out
    // cancels it: from then on it sends nothing more, even while one of its steps still shows
    // a message (the bring-up's warning waiting for Ok), so the last command may go out.
    bool holdsLink() const { return reserved() && !reservedCancelled_; }

    // True while an exchange (the watch's too) waits for its reply.
    bool exchangeWaiting() const { return active_ != nullptr; }
    // No exchange waits and no tail of a failed reply is being waited out.
    bool linkFree() const { return active_ == nullptr && !draining_; }
    // The line settings of the port (the default line when none were given).
    LineSettings line() const;

    // The connection icon: the outcome it shows (none before the first), and a way to set it;
    // `connectedChanged` is emitted only when the shown outcome changes.
    std::optional<bool> connectionShown() const { return connectionShown_; }
    void showConnection(bool connected);

    // The port's status line ("MCA", "Stav: Data přijata.", "Chyba: ...").
    QString statusText() const { return port_->statusText(); }

signals:
    void connectedChanged(bool connected);
    void statusTextChanged(const QString &text);
    // The waiting exchange has its outcome; the link is free for the next one.
    void linkFreed();

private:
    struct Pending;
    McaLink(Station &station, Dialogs &dialogs, std::unique_ptr<SerialMcaPort> own,
            McaPort *port, QObject *parent);
    // A line with no character for this long has no tail of a reply left on it (longer on a
    // line so slow that 20 characters take more).
    static constexpr qint64 kQuietLineMs = 150;

    // What an exchange gives back besides its outcome.
    struct Request {
        QString command;
        std::optional<std::int32_t> presetSeconds;   // "CST" with this preset
        std::optional<SpectrumParse> *spectrum = nullptr;  // receives a spectrum reply
    };
    bool exchange(const Request &request, bool reportFailures);
    std::unique_ptr<Pending> begin(const Request &request, bool reportFailures);
    bool finish(Pending &pending);
    bool waitForFreeLink();
    void reservedStep(const QString &command);
    void reservedOutcome(bool ok);
    void endReserved();
    void onReadyRead();
    void onLineLost(const QString &why);
    void settle();
    void startDrain(const ReplyCollector &failed);
    void checkDrain();
    qint64 now() const { return clock_->nowMs(); }

    Station &station_;
    Dialogs &dialogs_;
    std::unique_ptr<SerialMcaPort> ownPort_;  // the serial port, unless another was given
    McaPort *port_;
    LinkClock ownClock_;  // real time, unless another clock was given
    const LinkClock *clock_ = &ownClock_;
    QString lostReason_;  // the system's text of the last loss of the line
    QString answeredAddress_;  // the address of the last answered "GA"
    Pending *active_ = nullptr;
    std::unique_ptr<Pending> watch_;  // the link watch's exchange
    std::unique_ptr<Pending> reservedExchange_;  // the reserved run's exchange
    std::function<QString(bool)> reservedNext_;
    std::function<void()> reservedFinished_;
    bool reservedCancelled_ = false;
    int heldBack_ = 0;  // exchanges waiting for the link
    bool closed_ = false;
    bool everOpened_ = false;  // the port opened at least once
    qint64 endBy_ = -1;        // the bounded last exchange's end (now()), -1 when unbounded
    qint64 lastMs_ = 0;        // the bounded last exchange's whole time
    std::optional<bool> connectionShown_;
    // Waiting out the tail of a failed reply.
    bool draining_ = false;
    bool tailEndsAtCr_ = false;
    bool tailCrSeen_ = false;
    qint64 lastByteAt_ = 0;
    qint64 drainQuietMs_ = kQuietLineMs;
    qint64 drainUntil_ = 0;
    QTimer drainTimer_;
};

// Start-up of the link (opening the port, then address, reset and configuration of the MCA).
struct McaStartup {
    bool portOpened = false;
    QString portError;       // why the port could not be opened (Czech, with the system's text)
    bool connected = false;  // the MCA answered the address query (`mcaConnected`)
};

// Opens the port: `portNumber` > 0: the port and line settings as read from MCA.CFG; otherwise
// COM1 with "115200,n,8,1", stored into the settings, and `writeSettingsFile` is called at once
// after the port opened. Sends nothing.
McaStartup openMcaPort(Station &station, McaLink &link,
                       const std::function<void()> &writeSettingsFile);

// Brings up the MCA on the open port as connectMca() does, as a reserved run of the link
// (McaLink::runReserved): returns at once, `done` is called with `mcaConnected` at the end.
void startMcaBringUp(Station &station, McaLink &link, std::function<void(bool connected)> done);

// Opens the port and brings the MCA up:
//  - clears `mcaConnected` first;
//  - `portNumber` > 0: the port and line settings as read from MCA.CFG; otherwise COM1 with
//    "115200,n,8,1", stored into the settings, and `writeSettingsFile` is called at once after
//    the port opened (it writes MCA.CFG);
//  - a port that cannot be opened returns with `portOpened` false and nothing sent (the
//    start-up ends the program with its message);
//  - shows the not-connected icon; sends "GA": no answer returns
//    without a message;
//  - sets `mcaConnected`, shows the connected icon, sends "RES"; failing, shows
//    "POZOR, chyba při komunikaci s MCA !" and sends nothing more;
//  - sends "RINV1" and the settings command, each failure with the same message.
// `linkBusy` is left as the caller set it.
McaStartup connectMca(Station &station, McaLink &link,
                      const std::function<void()> &writeSettingsFile);

}  // namespace tessaly
