/*
 * Runs the reply state machine of one exchange. It starts Waiting, moves to Starting on the first
 * bytes, to Collecting once more than two bytes have arrived, and ends Complete at a CR after the
 * expected text, or Failed. feed() advances it on bytes, checkTime() on the clock through
 * deadline(), and lineLost() and abandon() end it from outside. Once finished, every one of these
 * calls does nothing, and the query methods tell the caller what to do with the buffer.
 */
#include "replycollector.h"

#include <algorithm>

namespace tessaly {

ReplyLimits replyLimits(qsizetype frameBytes, qsizetype longestReplyBytes,
                        const LineSettings &line)
{
    ReplyLimits l;
    // Wire times are added on top of the default limits, never replacing them.
    l.exchangeMs += wireTimeMs(frameBytes, line);
    l.firstCharactersMs += wireTimeMs(3, line);
    // (x*5+3)/4 is x times 1.25 rounded up: a wire time of 101 ms gives 127 ms.
    l.lineEndMs += (wireTimeMs(longestReplyBytes, line) * 5 + 3) / 4;
    return l;
}

ReplyCollector::ReplyCollector(QByteArray expectedReply, qint64 sentAtMs, ReplyLimits limits)
    : expected_(std::move(expectedReply)), limits_(limits), sentAt_(sentAtMs)
{
}

void ReplyCollector::feed(QByteArrayView bytes, qint64 nowMs)
{
    if (finished() || bytes.isEmpty())
        return;
    if (state_ == State::Waiting) {
        state_ = State::Starting;
        firstAt_ = nowMs;
    }
    // Never hold more than one byte past the limit: the rest of a flood is dropped.
    const qsizetype room = kMaxReplyBytes + 1 - buffer_.size();
    // Once the buffer holds kMaxReplyBytes+1 bytes, room is zero and further bytes are discarded.
    buffer_.append(bytes.first(std::min(room, bytes.size())));

    if (state_ == State::Starting) {
        // Two bytes or fewer keep waiting under the first-characters limit.
        if (buffer_.size() <= 2)
            return;
        state_ = State::Collecting;
        collectAt_ = nowMs;
    }

    if (expectedAt_ < 0) {
        // Searching again from expected_.size()-1 bytes before the old end finds an expected text
        // split across two reads.
        const qsizetype from = std::max<qsizetype>(0, scanned_ - expected_.size() + 1);
        expectedAt_ = buffer_.indexOf(expected_, from);
    }
    if (expectedAt_ >= 0) {
        // The CR must follow the expected text; a CR arriving before that text was seen fails
        // below instead.
        const qsizetype from = std::max(scanned_, expectedAt_ + expected_.size());
        const qsizetype cr = buffer_.indexOf('\r', from);
        // A CR at or past the limit does not count, and the size check below then fails with
        // TooLong.
        if (cr >= 0 && cr < kMaxReplyBytes) {
            replyEnd_ = cr + 1;
            state_ = State::Complete;
            return;
        }
    } else if (buffer_.indexOf('\r', scanned_) >= 0) {
        // A line ended before the expected text appeared is treated as someone else's reply.
        fail(Failure::NotExpected);
        return;
    }
    scanned_ = buffer_.size();
    if (buffer_.size() > kMaxReplyBytes)
        fail(Failure::TooLong);
}

void ReplyCollector::checkTime(qint64 nowMs)
{
    if (finished() || nowMs < deadline())
        return;
    switch (state_) {
    case State::Waiting: fail(Failure::NoReply); break;
    case State::Starting: fail(Failure::TooShort); break;
    case State::Collecting: fail(Failure::NoLineEnd); break;
    default: break;
    }
}

void ReplyCollector::lineLost()
{
    if (!finished())
        fail(Failure::LineLost);
}

void ReplyCollector::abandon()
{
    if (!finished())
        fail(Failure::Abandoned);
}

qint64 ReplyCollector::deadline() const
{
    switch (state_) {
    case State::Waiting: return sentAt_ + limits_.exchangeMs;
    case State::Starting: return firstAt_ + limits_.firstCharactersMs;
    case State::Collecting: return collectAt_ + limits_.lineEndMs;
    // A finished collector reports its send time, which has already passed.
    default: return sentAt_;
    }
}

void ReplyCollector::fail(Failure why)
{
    failure_ = why;
    state_ = State::Failed;
}

QByteArray ReplyCollector::text() const
{
    if (state_ == State::Complete)
        return buffer_.left(replyEnd_);
    if (state_ != State::Failed)
        return buffer_;
    switch (failure_) {
    case Failure::NotExpected:
    case Failure::NoLineEnd:
    case Failure::TooLong:
        // The text keeps "ERR", then up to the limit of what arrived, closed by a CR.
        return QByteArrayLiteral("ERR") + buffer_.left(kMaxReplyBytes) + '\r';
    default:
        return QByteArrayLiteral("ERR");
    }
}

bool ReplyCollector::needsPortReset() const
{
    // NoReply and Abandoned leave the port as it is.
    return state_ == State::Failed && failure_ != Failure::NoReply
           && failure_ != Failure::Abandoned;
}

bool ReplyCollector::replyOpen() const
{
    if (state_ == State::Complete)
        return false;
    // A NotExpected failure already saw its CR, so that line is over.
    return state_ != State::Failed || failure_ != Failure::NotExpected;
}

bool ReplyCollector::dataReceived() const
{
    return state_ == State::Complete ||
           (state_ == State::Failed &&
            (failure_ == Failure::NoLineEnd || failure_ == Failure::TooLong));
}

}  // namespace tessaly
