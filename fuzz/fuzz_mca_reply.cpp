// The MCA's replies: the receive path that assembles one reply from the pieces the port hands
// over (ReplyCollector), and every keyword's reply parser.
//
// Input: the bytes on the line first; from the end, the command (keyword of the command table or
// a plain text command), the MCA address, whether the stream is a flood (repeated past the
// longest reply the MCA sends), and the cut points and arrival times of the pieces.
//
// Rules checked beyond "no crash":
//  - the collector never stays unfinished once every time limit has passed (no hang);
//  - an accepted reply ends with CR, holds the expected text, is what arrived (a prefix of the
//    stream) and is no longer than kMaxReplyBytes; a failed one reads "ERR" or "ERR" + text + CR;
//  - cutting the stream into pieces never changes an accepted reply: what is accepted in pieces
//    is accepted whole with the same text, and what is accepted whole is, in pieces, either the
//    same reply or refused for a line without the expected text before it;
//  - the status word gives 16 bits that encode back to the same four digits, "counting" is bit 8;
//  - a spectrum reply fills at most channels 1 to 1023, leaves channel 0, 1024 and every channel
//    after the last one taken as they were, gives finite times, and every value is the field's
//    leading number rounded halves to even (the fast path agrees with the general rule);
//  - the address is two printable characters that follow "!GA" in the reply.
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/numbers.h"
#include "fuzzsupport.h"
#include "instrument/mcaprotocol.h"
#include "instrument/replycollector.h"

using namespace tessaly;

namespace {

const char *const kCommands[] = {"GA",  "RES", "GS",    "CST",   "CSP",   "GXT0",  "GXT1",
                                 "GN;HW", "CSZ", "GSZ", "VN", "RINV1", "DEMO1", "DEMO0",
                                 "SN;R50R=1", "SN;HV=0"};
constexpr int kCommandCount = int(sizeof kCommands / sizeof kCommands[0]);
constexpr std::int32_t kSentinel = 0x5A5A5A5A;

void checkCollector(const ReplyCollector &c, const QByteArray &stream, const QByteArray &expected)
{
    const QByteArray text = c.text();
    if (c.state() == ReplyCollector::State::Complete) {
        FUZZ_CHECK(text.endsWith('\r'));
        FUZZ_CHECK(stream.startsWith(text));
        FUZZ_CHECK(text.size() <= ReplyCollector::kMaxReplyBytes);
        const qsizetype at = text.indexOf(expected);
        FUZZ_CHECK(at >= 0);
        // The CR that ends the reply is the first one after the expected text.
        FUZZ_CHECK(text.indexOf('\r', at + expected.size()) == text.size() - 1);
        FUZZ_CHECK(!c.needsPortReset());
        FUZZ_CHECK(c.dataReceived());
    } else if (c.state() == ReplyCollector::State::Failed) {
        FUZZ_CHECK(text.startsWith("ERR"));
        FUZZ_CHECK(text.size() <= ReplyCollector::kMaxReplyBytes + 4);
        switch (c.failure()) {
        case ReplyCollector::Failure::NotExpected:
        case ReplyCollector::Failure::NoLineEnd:
        case ReplyCollector::Failure::TooLong:
            FUZZ_CHECK(text.endsWith('\r'));
            FUZZ_CHECK(stream.startsWith(text.mid(3, text.size() - 4)));
            break;
        default:
            FUZZ_CHECK(text == "ERR");
        }
        FUZZ_CHECK(c.needsPortReset() == (c.failure() != ReplyCollector::Failure::NoReply));
    }
}

bool timeFailure(const ReplyCollector &c)
{
    using F = ReplyCollector::Failure;
    return c.state() == ReplyCollector::State::Failed &&
           (c.failure() == F::NoReply || c.failure() == F::TooShort || c.failure() == F::NoLineEnd);
}

void checkStatus(QByteArrayView reply)
{
    const StatusReply s = parseStatusReply(reply);
    if (!s.valid) {
        FUZZ_CHECK(s.statusBits == QLatin1String("0000"));
        return;
    }
    FUZZ_CHECK(s.statusBits.size() == 16);
    int word = 0;
    for (const QChar b : s.statusBits) {
        FUZZ_CHECK(b == u'0' || b == u'1');
        word = word * 2 + (b == u'1');
    }
    const qsizetype p = reply.indexOf(QByteArrayView("GS;"));
    FUZZ_CHECK(p >= 0);
    const QByteArray digits = QByteArray::number(word, 16).toUpper().rightJustified(4, '0');
    FUZZ_CHECK(reply.sliced(p + 3, 4) == QByteArrayView(digits));
    FUZZ_CHECK(s.counting == bool(word & 0x0100));
}

void checkAddress(QByteArrayView reply)
{
    const auto a = parseAddressReply(reply);
    if (!a)
        return;
    FUZZ_CHECK(a->size() == 2);
    for (const QChar ch : *a)
        FUZZ_CHECK(ch.unicode() > 0x20 && ch.unicode() < 0x7F);
    FUZZ_CHECK(reply.indexOf(QByteArrayView(QByteArray("!GA") + a->toLatin1())) >= 0);
}

void checkStart(QByteArrayView reply, QByteArrayView expected)
{
    const StartReply s = parseStartReply(reply, expected);
    const bool error = reply.indexOf(QByteArrayView("CST;E")) >= 0;
    const bool busy = reply.indexOf(QByteArrayView("CST;busy")) >= 0;
    FUZZ_CHECK((s.outcome == StartReply::Error) == error);
    FUZZ_CHECK((s.outcome == StartReply::Busy) == (busy && !error));
    FUZZ_CHECK(s.errorCode.size() < reply.size() || reply.isEmpty());
    FUZZ_CHECK(stopReplyNotCounting(reply) == (reply.indexOf(QByteArrayView("CSP;NA")) >= 0));
}

void checkCalibration(QByteArrayView reply, QByteArrayView expected, bool accepted)
{
    const CalibrationReply r = parseCalibrationReply(reply);
    const qsizetype g = reply.indexOf(QByteArrayView("GSZ"));
    FUZZ_CHECK(r.valid == (g >= 0));
    FUZZ_CHECK(r.status.size() == 1 && r.flag.size() == 1);
    FUZZ_CHECK(!r.peak.contains(u';'));
    // In an accepted reply read from its own "GSZ" on, the final CR ends the gain change and is
    // not part of it. (Noise in front of the reply may hold a "GSZ" of its own: then the fields
    // are read from there, as the station always read the first "GSZ".)
    const qsizetype e = reply.indexOf(expected);
    if (accepted && r.gainChange && g >= e)
        FUZZ_CHECK(!r.gainChange->contains(u'\r'));
    // The window text is built from them whatever they hold.
    (void)mcatext::calibrationState(r.status, r.flag, r.peak, r.gainChange.value_or(QString()));
}

// The general rule for one integer field of a spectrum reply.
std::int64_t generalInteger(QByteArrayView field)
{
    // Short fields are widened on the stack: a spectrum has a thousand of them.
    char16_t wide[64];
    if (field.size() > qsizetype(std::size(wide)))
        return roundHalfEven(leadingNumber(QString::fromLatin1(field.data(), field.size())));
    for (qsizetype i = 0; i < field.size(); ++i)
        wide[i] = char16_t(static_cast<unsigned char>(field[i]));
    return roundHalfEven(leadingNumber(QStringView(wide, field.size())));
}

void checkSpectrum(QByteArrayView reply, const QByteArray &address)
{
    SpectrumBuffer spectra;
    spectra.counts.fill(kSentinel);
    spectra.headerCounts = kSentinel;
    spectra.realTime = -1.0f;
    spectra.liveTime = -1.0f;
    const SpectrumParse r = parseSpectrumReply(reply, address);
    applySpectrumReply(r, spectra);

    const QByteArray head = "!" + address + "GXT;";
    const qsizetype p = reply.indexOf(QByteArrayView(head));
    FUZZ_CHECK(r.matched == (p >= 0));
    FUZZ_CHECK(r.channels >= 0 && r.channels <= kChannels - 1);
    FUZZ_CHECK(spectra.counts[0] == kSentinel);
    FUZZ_CHECK(spectra.counts[kChannels] == kSentinel);
    FUZZ_CHECK(std::isfinite(spectra.realTime) && std::isfinite(spectra.liveTime));
    if (!r.matched) {
        FUZZ_CHECK(r.channels == 0 && r.error.isEmpty());
        return;
    }

    // Walk the reply the plain way: six header fields, then "|"-ended channel values.
    qsizetype pos = p + head.size();
    bool headerWhole = true;
    for (int field = 1; field <= 6; ++field) {
        const qsizetype semi = reply.indexOf(';', pos);
        if (semi < 0) {
            headerWhole = false;
            break;
        }
        const QByteArrayView text = reply.sliced(pos, semi - pos);
        if (field == 3 && r.error.isEmpty())
            FUZZ_CHECK(spectra.headerCounts == generalInteger(text));
        pos = semi + 1;
    }
    if (!headerWhole) {
        FUZZ_CHECK(r.channels == 0);
        return;
    }
    int ch = 1;
    for (; ch <= r.channels; ++ch) {
        const qsizetype bar = reply.indexOf('|', pos);
        FUZZ_CHECK(bar >= 0);
        FUZZ_CHECK(spectra.counts[std::size_t(ch)] == generalInteger(reply.sliced(pos, bar - pos)));
        pos = bar + 1;
    }
    for (; ch <= kChannels; ++ch)
        FUZZ_CHECK(spectra.counts[std::size_t(ch)] == kSentinel);
    if (r.error.isEmpty() && r.channels < kChannels - 1)
        FUZZ_CHECK(reply.indexOf('|', pos) < 0);  // stopped only because no "|" followed
}

// Every parser on any text: none may crash, each keeps its own rules.
void checkAllParsers(QByteArrayView reply, const QByteArray &address, const QByteArray &expected,
                     bool accepted)
{
    checkAddress(reply);
    checkStatus(reply);
    checkStart(reply, expected);
    checkCalibration(reply, expected, accepted);
    checkSpectrum(reply, address);
    const QString bits = hexToBits(QString::fromLatin1(reply.data(), reply.size()));
    FUZZ_CHECK(bits.size() >= 8 && bits.size() >= reply.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int which = in.ConsumeIntegralInRange<int>(0, kCommandCount);
    QByteArray address(2, '0');
    if (in.ConsumeBool()) {
        address[0] = char(in.ConsumeIntegralInRange<int>(0x21, 0x7E));
        address[1] = char(in.ConsumeIntegralInRange<int>(0x21, 0x7E));
    }
    const bool flood = in.ConsumeIntegralInRange<int>(0, 31) == 0;
    const int pieces = in.ConsumeIntegralInRange<int>(1, 12);
    struct Cut {
        std::size_t at;
        qint64 delayMs;
    };
    std::vector<Cut> cuts;
    for (int k = 1; k < pieces; ++k)
        cuts.push_back({in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegralInRange<qint64>(0, 4000)});
    const qint64 firstDelay = in.ConsumeIntegralInRange<qint64>(0, 6000);

    const QString command = which < kCommandCount ? QString::fromLatin1(kCommands[which])
                                                  : QStringLiteral("SN;MI=5");
    InstrumentSettings settings;
    const McaFrame f = buildMcaFrame(command, QString::fromLatin1(address), settings);
    FUZZ_CHECK(f.frame.startsWith('#') && f.frame.endsWith('\r'));
    FUZZ_CHECK(f.frame.count('\r') == 1);
    FUZZ_CHECK(f.expectedReply.startsWith('!'));
    if (f.kind != McaReplyKind::Address)
        FUZZ_CHECK(f.expectedReply.startsWith("!" + address) && f.frame.startsWith("#" + address));

    const std::string body = in.ConsumeRemainingBytesAsString();
    QByteArray stream(body.data(), qsizetype(body.size()));
    if (flood && !stream.isEmpty())
        while (stream.size() <= ReplyCollector::kMaxReplyBytes + 16)
            stream += QByteArray(body.data(), qsizetype(body.size()));

    // All at once, no time passing.
    ReplyCollector whole(f.expectedReply, 0);
    whole.feed(stream, 0);
    checkCollector(whole, stream, f.expectedReply);

    // In pieces, each at its own time; the station's timer checks the limits in between.
    std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.at < b.at; });
    ReplyCollector split(f.expectedReply, 0);
    qint64 now = firstDelay;
    qsizetype from = 0;
    auto deliver = [&](qsizetype to) {
        split.checkTime(now);
        if (!split.finished() && to > from)
            split.feed(QByteArrayView(stream).sliced(from, to - from), now);
        from = std::max(from, to);
    };
    for (const Cut &c : cuts) {
        deliver(std::min<qsizetype>(qsizetype(c.at), stream.size()));
        now += c.delayMs;
    }
    deliver(stream.size());
    // Once every limit has passed the exchange has its outcome.
    const qint64 later = std::max(now, split.deadline()) + 1;
    split.checkTime(later);
    FUZZ_CHECK(split.finished());
    FUZZ_CHECK(split.deadline() <= later);
    checkCollector(split, stream, f.expectedReply);

    // Pieces never change what is accepted.
    if (!timeFailure(split)) {
        if (split.state() == ReplyCollector::State::Complete) {
            FUZZ_CHECK(whole.state() == ReplyCollector::State::Complete);
            FUZZ_CHECK(whole.text() == split.text());
        }
        if (whole.state() == ReplyCollector::State::Complete)
            FUZZ_CHECK(split.state() == ReplyCollector::State::Complete ||
                       split.failure() == ReplyCollector::Failure::NotExpected);
    }

    // The parsers on the accepted reply, and on the raw bytes as any text.
    if (whole.state() == ReplyCollector::State::Complete)
        checkAllParsers(whole.text(), address, f.expectedReply, true);
    checkAllParsers(QByteArrayView(body.data(), qsizetype(body.size())), address, f.expectedReply,
                    false);
    return 0;
}
