#pragma once
// Splits the bytes that arrive from the station into lines ended by CR. LF bytes are dropped.
// Memory stays bounded: a line that grows past kMaxLine bytes without a CR is thrown away up
// to its CR and reported once as an overlong line.

#include <QByteArray>
#include <vector>

namespace mcasim {

struct ReceivedLine {
    QByteArray text;       // without its CR; for an overlong line its first 64 bytes
    bool overlong = false;
    qsizetype length = 0;  // bytes the line had (overlong lines: counted up to their CR)
};

class FrameReader {
public:
    static constexpr qsizetype kMaxLine = 4096;

    std::vector<ReceivedLine> feed(const char *data, qsizetype size);
    qsizetype buffered() const { return buf_.size(); }
    void clear();

private:
    QByteArray buf_;
    bool discarding_ = false;
    qsizetype discarded_ = 0;
    QByteArray discardedHead_;
};

} // namespace mcasim
