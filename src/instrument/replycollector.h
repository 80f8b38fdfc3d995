#pragma once
// Collects the one reply line of one exchange, with the receive time limits, and nothing else:
// no port, no clock of its own (the caller passes the time in milliseconds), so the rules can be
// tested byte by byte.
//
// The rules, from the moment the frame was written (the limits of ReplyLimits; at least 5 s and
// 3 s, longer on a slow line and for a long reply, see replyLimits()):
//  - nothing arrives within the exchange limit: the exchange fails with "ERR";
//  - from the first characters, more than 2 must arrive within the next limit, else "ERR" and a
//    port reset;
//  - from then, the reply must contain the expected text and end with a CR after it within the
//    line-end limit;
//    a line ended by CR that does not contain the expected text (another command's reply,
//    another address, line noise), or no CR in time, fails with "ERR" + received text + CR and
//    a port reset. Noise in front of the expected text is kept in the reply.
//  - a reply longer than any the MCA sends (kMaxReplyBytes) fails at once the same way, so a
//    stream of garbage never grows memory.
// Characters after the CR that ends the reply are not part of it.

#include <QByteArray>
#include <QByteArrayView>

#include "serialline.h"

namespace tessaly {

// The time limits of one reply, in milliseconds.
struct ReplyLimits {
    qint64 exchangeMs = 5000;         // from the frame written to the first characters
    qint64 firstCharactersMs = 3000;  // from the first characters to more than 2
    qint64 lineEndMs = 3000;          // from then to the CR that ends the reply
};

// Limits for one exchange on a line: the frame of `frameBytes` characters must reach the MCA
// before it can answer, and a reply of up to `longestReplyBytes` characters must have time to
// come whole. Each limit is its fixed value (5 s, 3 s, 3 s) plus the wire time of what it
// waits for; the line-end limit takes the longest reply's wire time with a quarter more for
// pauses between the MCA's characters. So a spectrum at its widest is read at every speed, and
// at 115200 baud the limits stay within a few milliseconds of 5 s and 3 s.
ReplyLimits replyLimits(qsizetype frameBytes, qsizetype longestReplyBytes,
                        const LineSettings &line);

class ReplyCollector {
public:
    static constexpr qint64 kExchangeLimitMs = ReplyLimits{}.exchangeMs;
    static constexpr qint64 kFirstCharactersLimitMs = ReplyLimits{}.firstCharactersMs;
    static constexpr qint64 kLineEndLimitMs = ReplyLimits{}.lineEndMs;
    // A full spectrum at its widest (1024 values of 11 characters) is about 12.4 kB.
    static constexpr qsizetype kMaxReplyBytes = 32 * 1024;

    enum class State { Waiting, Starting, Collecting, Complete, Failed };
    enum class Failure { None, NoReply, TooShort, NotExpected, NoLineEnd, TooLong, LineLost, Abandoned };

    ReplyCollector(QByteArray expectedReply, qint64 sentAtMs, ReplyLimits limits = {});

    // Characters received at `nowMs`.
    void feed(QByteArrayView bytes, qint64 nowMs);
    // Applies the time limits at `nowMs` (call it when `deadline()` has come).
    void checkTime(qint64 nowMs);
    // The port was lost (device gone, read error): fails at once with "ERR".
    void lineLost();
    // The exchange is given up from outside (the program is ending): fails at once with "ERR".
    void abandon();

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
    // The reply's CR has not come: the rest of it may still be on its way.
    bool replyOpen() const;
    const ReplyLimits &limits() const { return limits_; }

private:
    void fail(Failure why);

    QByteArray expected_;
    ReplyLimits limits_;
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
