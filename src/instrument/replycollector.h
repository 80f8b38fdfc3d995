#pragma once
// Collects the one reply line of one exchange, with the receive time limits, and nothing else:
// no port, no clock of its own (the caller passes the time in milliseconds), so the rules can be
// tested byte by byte.
//
// The rules, from the moment the frame was written:
//  - nothing arrives within 5 s: the exchange fails with "ERR";
//  - from the first characters, more than 2 must arrive within 3 s, else "ERR" and a port reset;
//  - from then, the reply must contain the expected text and end with a CR after it within 3 s;
//    a line ended by CR that does not contain the expected text (another command's reply,
//    another address, line noise), or no CR in time, fails with "ERR" + received text + CR and
//    a port reset. Noise in front of the expected text is kept in the reply.
//  - a reply longer than any the MCA sends (kMaxReplyBytes) fails at once the same way, so a
//    stream of garbage never grows memory.
// Characters after the CR that ends the reply are not part of it.

#include <QByteArray>
#include <QByteArrayView>

namespace tessaly {

class ReplyCollector {
public:
    static constexpr qint64 kExchangeLimitMs = 5000;
    static constexpr qint64 kFirstCharactersLimitMs = 3000;
    static constexpr qint64 kLineEndLimitMs = 3000;
    // A full spectrum with ten-digit counts is about 11.5 kB.
    static constexpr qsizetype kMaxReplyBytes = 32 * 1024;

    enum class State { Waiting, Starting, Collecting, Complete, Failed };
    enum class Failure { None, NoReply, TooShort, NotExpected, NoLineEnd, TooLong, LineLost };

    ReplyCollector(QByteArray expectedReply, qint64 sentAtMs);

    // Characters received at `nowMs`.
    void feed(QByteArrayView bytes, qint64 nowMs);
    // Applies the time limits at `nowMs` (call it when `deadline()` has come).
    void checkTime(qint64 nowMs);
    // The port was lost (device gone, read error): fails at once with "ERR".
    void lineLost();

    bool finished() const { return state_ == State::Complete || state_ == State::Failed; }
    State state() const { return state_; }
    Failure failure() const { return failure_; }
    // Time (ms) at which the running limit ends.
    qint64 deadline() const;
    // The accepted reply (noise in front, up to and including its CR), or on failure the
    // reply buffer text: "ERR" or "ERR" + received text + CR.
    QByteArray text() const;
    // The failure asks for the port to be closed and opened again.
    bool needsPortReset() const;
    // Characters were collected to the end of the reply phase ("Data přijata."): a complete
    // reply, or one that failed for want of a CR or for its length.
    bool dataReceived() const;

private:
    void fail(Failure why);

    QByteArray expected_;
    QByteArray buffer_;
    State state_ = State::Waiting;
    Failure failure_ = Failure::None;
    qint64 sentAt_ = 0;
    qint64 firstAt_ = 0;
    qint64 collectAt_ = 0;
    qsizetype expectedAt_ = -1;   // where the expected text starts, once seen
    qsizetype scanned_ = 0;       // bytes already looked at for a CR
    qsizetype replyEnd_ = 0;      // length of the accepted reply
};

}  // namespace tessaly
