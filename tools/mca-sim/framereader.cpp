/*
 * feed splits the incoming bytes into CR-ended lines. Both a partial line in buf_ and the discard
 * state carry over between calls, so an overlong line is reported only once, at its CR. clear
 * drops both.
 */
#include "framereader.h"

namespace mcasim {

std::vector<ReceivedLine> FrameReader::feed(const char *data, qsizetype size)
{
    std::vector<ReceivedLine> lines;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        // An LF is skipped anywhere, even inside a line: "GA\r\n" and "G\nA\r" both give "GA".
        if (c == '\n')
            continue;
        if (c == '\r') {
            if (discarding_) {
                lines.push_back({discardedHead_, true, discarded_});
                discarding_ = false;
                discarded_ = 0;
                discardedHead_.clear();
            } else {
                lines.push_back({buf_, false, buf_.size()});
                buf_.clear();
            }
            continue;
        }
        if (discarding_) {
            ++discarded_;
            continue;
        }
        buf_.append(c);
        // The 4097th byte starts discarding with discarded_ = 4097. Later bytes add to that count
        // until the CR reports the first 64 bytes with the total length; squeeze frees the
        // buffer's memory.
        if (buf_.size() > kMaxLine) {
            discarding_ = true;
            discarded_ = buf_.size();
            discardedHead_ = buf_.left(64);
            buf_.clear();
            buf_.squeeze();
        }
    }
    return lines;
}

void FrameReader::clear()
{
    buf_.clear();
    discarding_ = false;
    discarded_ = 0;
    discardedHead_.clear();
}

} // namespace mcasim
