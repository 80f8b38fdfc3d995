// Frames, reply parsers, the reply collector's rules and the line settings, without a port.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "instrument/frm_port.h"
#include "instrument/mcaprotocol.h"
#include "instrument/replycollector.h"
#include "instrument/serialline.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

// Builds one settings value whose fields show up in the frames: measureTime and the four peak
// fields make up the CSZ arguments, and highVoltage is doubled into the HV number (650.75 * 2 =
// 1301.5, sent as 1302).
InstrumentSettings sampleSettings()
{
    InstrumentSettings s;
    s.measureTime = 120;
    s.peakCentre = 512;
    s.peakLeft = 430;
    s.peakRight = 600;
    s.fwhm = 50;
    s.highVoltage = 650.75f;
    s.minCurrent = 5;
    s.gain = 1000;
    s.lld = 20;
    s.uld = 1000;
    return s;
}

// One row of the command table: the command word, the exact bytes sent, the reply prefix the
// collector waits for, the parser kind, the optional status label and the acquisition state the
// build reports.
struct FrameCase {
    const char *command;
    const char *frame;
    const char *expected;
    McaReplyKind kind;
    const char *label;  // nullptr: unchanged
    int stateOnBuild;   // -1: none
};

TEST(McaFrames, CommandTable)
{
    // Every frame starts with '#' and ends with CR, and every reply prefix starts with '!'. GA is
    // the only command sent without the address. The two GXT forms differ only in their arguments.
    // An unknown word such as lower-case "gs" is sent as typed, and the table expects it to wait
    // for "!01SN" as a plain reply.
    const FrameCase cases[] = {
        {"GA", "#GA\r", "!GA", McaReplyKind::Address, "Čtení adresy MCA", -1},
        {"RES", "#01CRES;0\r", "!01CRES", McaReplyKind::Plain, "RESET MCA", -1},
        {"GS", "#01GS\r", "!01GS", McaReplyKind::Status, "Stav MCA", -1},
        {"CST", "#01CST;0;120\r", "!01CST", McaReplyKind::Start, "START měření", 1},
        {"CSP", "#01CSP;0\r", "!01CSP", McaReplyKind::Stop, "STOP měření", 2},
        {"GXT0", "#01GXT;0\r", "!01GXT", McaReplyKind::Spectrum, "Čtení spektra ve formátu TXT", -1},
        {"GXT1", "#01GXT;2,-1\r", "!01GXT", McaReplyKind::Spectrum, "Čtení spektra ve formátu TXT", -1},
        {"GN;HW", "#01GN;HW\r", "!01GN", McaReplyKind::Hardware, "Aktuální nastavení MCA", -1},
        {"CSZ", "#01CSZ;120;512;430;600;50\r", "!01CSZ", McaReplyKind::Plain, nullptr, -1},
        {"GSZ", "#01GSZ\r", "!01GSZ", McaReplyKind::CalibrationState, nullptr, -1},
        {"VN", "#01SN;HV=1302\r", "!01SN", McaReplyKind::Plain, nullptr, -1},
        {"RINV1", "#01SN;RINV=1\r", "!01SN", McaReplyKind::Plain, nullptr, -1},
        {"DEMO1", "#01SN;DEMO=1\r", "!01SN", McaReplyKind::Plain, nullptr, -1},
        {"DEMO0", "#01SN;DEMO=0\r", "!01SN", McaReplyKind::Plain, nullptr, -1},
        {"SN;R50R=1", "#01SN;R50R=1\r", "!01SN", McaReplyKind::Plain, nullptr, -1},
        {"SN;HV=0", "#01SN;HV=0\r", "!01SN", McaReplyKind::Plain, nullptr, -1},
        {"gs", "#01gs\r", "!01SN", McaReplyKind::Plain, nullptr, -1},  // keywords are exact
    };
    const InstrumentSettings s = sampleSettings();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // The address "01" and the shared settings go into every build, so the CSZ and VN rows can
        // be checked against the numbers from sampleSettings.
        const McaFrame f = buildMcaFrame(QString::fromUtf8(c.command), QStringLiteral("01"), s);
        EXPECT_EQ(f.frame, QByteArray(c.frame));
        EXPECT_EQ(f.expectedReply, QByteArray(c.expected));
        EXPECT_EQ(f.kind, c.kind);
        if (c.label)
            EXPECT_EQ(f.label.value_or(QString()), QString::fromUtf8(c.label));
        else
            EXPECT_FALSE(f.label.has_value());
        // Only CST and CSP report a state when they are built (1 and 2); every other row must
        // report none, which is read here as -1.
        EXPECT_EQ(f.acquisitionStateOnBuild.value_or(-1), c.stateOnBuild);
    }
}

TEST(McaFrames, AddressComesFromTheLastAddressReply)
{
    const InstrumentSettings s;
    // Whichever address is passed, even "00", is placed right after '#', except for GA, whose
    // frame and reply prefix never carry one.
    EXPECT_EQ(buildMcaFrame("GS", "00", s).frame, QByteArray("#00GS\r"));
    EXPECT_EQ(buildMcaFrame("GA", "07", s).frame, QByteArray("#GA\r"));
    EXPECT_EQ(buildMcaFrame("GA", "07", s).expectedReply, QByteArray("!GA"));
}

TEST(McaFrames, NumbersAreRoundedHalvesAwayFromZero)
{
    InstrumentSettings s = sampleSettings();
    s.highVoltage = 650.75f;  // 1301.5 -> 1302
    // HV is twice highVoltage, rounded with halves away from zero; MI, ZES, LLD and ULD are
    // rounded the same way, so 650.75 gives HV=1302.
    EXPECT_EQ(mcaSettingsCommand(s), QString("SN;HV=1302;MI=5;ZES=1000;LLD=20;ULD=1000"));
    s.highVoltage = 650.7f;   // 1301.4 -> 1301
    s.minCurrent = 2.5f;      // -> 3
    s.gain = 999.5f;          // -> 1000
    s.lld = -3;
    // 650.7 doubles to 1301.4 and rounds down to 1301; 2.5 goes up to 3, 999.5 to 1000, and a
    // negative LLD is written with its sign.
    EXPECT_EQ(mcaSettingsCommand(s), QString("SN;HV=1301;MI=3;ZES=1000;LLD=-3;ULD=1000"));
    s.minCurrent = -2.5f;     // -> -3
    s.highVoltage = 0;
    // Halves away from zero also hold below zero: -2.5 becomes -3, not -2. A zero high voltage is
    // written as HV=0.
    EXPECT_EQ(mcaSettingsCommand(s), QString("SN;HV=0;MI=-3;ZES=1000;LLD=-3;ULD=1000"));
    s.highVoltage = 650.7f;
    // VN sends only the HV part of the settings command, using the same doubling and rounding.
    EXPECT_EQ(buildMcaFrame("VN", "01", s).frame, QByteArray("#01SN;HV=1301\r"));
}

TEST(McaReplies, HexToBits)
{
    // Each hex digit becomes four bits, so the width grows with the text; an empty string still
    // gives eight zeros.
    EXPECT_EQ(hexToBits("1"), QString("00000001"));
    EXPECT_EQ(hexToBits("a1"), QString("000a0001"));
    EXPECT_EQ(hexToBits("0100"), QString("0000000100000000"));
    EXPECT_EQ(hexToBits("FEFF"), QString("1111111011111111"));
    EXPECT_EQ(hexToBits(""), QString("00000000"));
}

TEST(McaReplies, StatusWord)
{
    // Each row gives a raw reply, whether it counts as a status word, the bit text it yields and
    // the counting flag.
    struct Case {
        const char *reply;
        bool valid;
        const char *bits;
        bool counting;
    } cases[] = {
        {"!01GS;0100\r", true, "0000000100000000", true},
        {"!01GS;0000\r", true, "0000000000000000", false},
        {"!01GS;FEFF\r", true, "1111111011111111", false},
        {"!01GS;FFFF\r", true, "1111111111111111", true},
        {"xx!01GS;0100\r", true, "0000000100000000", true},  // noise in front
        {"!01GS;01\r", false, "0000", false},      // cut short: not a status word
        {"!01GS;01a0\r", false, "0000", false},    // the MCA writes upper case
        {"!01GS;ZZZZ\r", false, "0000", false},
        {"!01GS\r", false, "0000", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        // A valid word has exactly four upper-case hex digits after the semicolon. Bytes in front
        // of the '!' are skipped, but a short word, lower-case digits, non-hex characters or a
        // missing field all make it invalid.
        const StatusReply r = parseStatusReply(QByteArray(c.reply));
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.statusBits, QString(c.bits));
        EXPECT_EQ(r.counting, c.counting);
    }
}

TEST(McaReplies, Address)
{
    // The address is the two characters after "!GA", found even behind junk bytes. One character,
    // none, or a broken prefix gives no value.
    EXPECT_EQ(parseAddressReply("!GA01\r").value_or("none"), QString("01"));
    EXPECT_EQ(parseAddressReply("\x05junk!GA17\r").value_or("none"), QString("17"));
    EXPECT_FALSE(parseAddressReply("!GA\r").has_value());
    EXPECT_FALSE(parseAddressReply("!GA1\r").has_value());
    EXPECT_FALSE(parseAddressReply("!G01\r").has_value());
}

TEST(McaReplies, SerialNumberFromTheHardwareReply)
{
    // Each row pairs a hardware reply with the serial number it should yield; an empty expected
    // text means none.
    const struct {
        const char *reply;
        const char *serial;
    } cases[] = {
        {"!01GN;HW;HV=1302;MI=5;FW=mca-sim;SER=SIM-0001\r", "SIM-0001"},
        {"!01GN;HW;sn= 4711 ;ZES=1000", "4711"},
        {"!01GN;HW;HV=1302;MI=5", ""},                       // none given
        {"!01GN;HW;SER=", ""},                               // empty
        {"!01GN;HW;SER=AB CD", ""},                          // not one printable word
        {"!01GN;HW;SER=123456789012345678901234567890123", ""},  // longer than any serial
        {"ERR", ""},
    };
    // The serial key is found as SER or as lower-case sn, and spaces around the value are trimmed.
    // An empty value, one with inner spaces, an overlong one or a reply with no key all give an
    // empty string.
    for (const auto &c : cases)
        EXPECT_EQ(parseSerialNumber(QByteArrayView(c.reply)), QString::fromLatin1(c.serial)) << c.reply;
}

TEST(McaReplies, StartAndStop)
{
    // A field after the semicolon that starts with E is an error code; the error text built from
    // it ends with that code.
    StartReply r = parseStartReply("!00CST;E05\r", "!00CST");
    EXPECT_EQ(r.outcome, StartReply::Error);
    EXPECT_EQ(r.errorCode, QString("E05"));
    EXPECT_TRUE(mcatext::startError(r.errorCode).endsWith(QString::fromUtf8("Kód chyby : E05")));

    r = parseStartReply("@@!00CST;E12\r", "!00CST");
    EXPECT_EQ(r.errorCode, QString("E12"));
    // "busy" is reported as Busy, while a bare reply or any other field such as OK counts as
    // Started.
    EXPECT_EQ(parseStartReply("!01CST;busy\r", "!01CST").outcome, StartReply::Busy);
    EXPECT_EQ(parseStartReply("!01CST\r", "!01CST").outcome, StartReply::Started);
    EXPECT_EQ(parseStartReply("!01CST;OK\r", "!01CST").outcome, StartReply::Started);

    // Only an NA field after CSP says the MCA is not counting; a bare CSP reply does not.
    EXPECT_TRUE(stopReplyNotCounting("!01CSP;NA\r"));
    EXPECT_FALSE(stopReplyNotCounting("!01CSP\r"));
}

TEST(McaReplies, CalibrationState)
{
    // The four fields after GSZ are status, flag, peak and gain change in that order; the gain
    // change is optional.
    CalibrationReply r = parseCalibrationReply("!01GSZ;1;0;498;-12\r");
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.status, QString("1"));
    EXPECT_EQ(r.flag, QString("0"));
    EXPECT_EQ(r.peak, QString("498"));
    EXPECT_EQ(r.gainChange.value_or("none"), QString("-12"));
    // The built text is compared word for word, including the "Flaf" spelling it contains.
    EXPECT_EQ(mcatext::calibrationState(r.status, r.flag, r.peak, *r.gainChange),
              QString::fromUtf8("Stav kalibrace\nStatus = 1\nFlaf = 0\nPik_S = 498\n"
                                "Změna zesílení = -12"));

    // A reply with only a status field is still valid. Fields it lacks stay "?" and the gain
    // change has no value.
    r = parseCalibrationReply("!01GSZ;0\r");  // fields missing stay "?"
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.status, QString("0"));
    EXPECT_EQ(r.flag, QString("?"));
    EXPECT_EQ(r.peak, QString("?"));
    EXPECT_FALSE(r.gainChange.has_value());

    // A reply without the GSZ prefix is not a calibration reply.
    EXPECT_FALSE(parseCalibrationReply("!01SN\r").valid);
}

// "!01GXT;" + header + values each followed by "|" + CR.
// Takes a spectrum reply apart and puts it into the buffers, as the link does.
SpectrumParse parseInto(QByteArrayView reply, QByteArrayView address, SpectrumBuffer &sp)
{
    // Parsing yields a value without touching the buffer. Only applySpectrumReply writes into sp,
    // so a test can check both the parse and what reached the buffer.
    const SpectrumParse r = parseSpectrumReply(reply, address);
    applySpectrumReply(r, sp);
    return r;
}

QByteArray spectrumReply(const QList<QByteArray> &values,
                         const QByteArray &header = "1;0;5000;0;12.5;11750;")
{
    // The default header has six fields: the third is the header count (5000), the fifth the real
    // time (12.5) and the sixth the live time in thousandths (11750 becomes 11.75).
    QByteArray r = "!01GXT;" + header;
    for (const auto &v : values)
        r += v + '|';
    return r + '\r';
}

TEST(McaReplies, FullSpectrumFillsChannels1To1023)
{
    QList<QByteArray> values;
    // 1024 values are sent (3, 6, ... 3072), one more than the buffer takes, so the last one,
    // 3072, must be dropped.
    for (int i = 1; i <= 1024; ++i)
        values << QByteArray::number(i * 3);
    SpectrumBuffer sp;
    // Channel 1024 is set to zero by hand, so the check below shows the reply never wrote it.
    sp.counts[1024] = 0;
    const SpectrumParse r = parseInto(spectrumReply(values), "01", sp);
    // The parse itself is a value; the buffers get only what the reply carried.
    EXPECT_EQ(r.headerCounts.value_or(-1), 5000);
    EXPECT_EQ(r.counts[1023], 3069);
    EXPECT_EQ(r.counts[1024], 0);
    EXPECT_TRUE(r.matched);
    EXPECT_TRUE(r.error.isEmpty());
    // Values go to channels 1 to 1023 and channel 0 is never filled, so at most 1023 channels are
    // taken: channel 1023 gets the 1023rd value, 3069.
    EXPECT_EQ(r.channels, 1023);
    EXPECT_EQ(sp.headerCounts, 5000);
    EXPECT_FLOAT_EQ(float(sp.realTime), 12.5f);
    EXPECT_FLOAT_EQ(float(sp.liveTime), 11.75f);
    EXPECT_EQ(sp.counts[0], 0);
    EXPECT_EQ(sp.counts[1], 3);
    EXPECT_EQ(sp.counts[1023], 3069);
    EXPECT_EQ(sp.counts[1024], 0);  // not taken from the reply
}

TEST(McaReplies, SpectrumFieldsFollowTheNumberRules)
{
    SpectrumBuffer sp;
    // Filling every channel with -7 shows which channels the reply overwrote and which it left
    // alone.
    sp.counts.fill(-7);
    const SpectrumParse r = parseInto(
        spectrumReply({" 12", "2.5", "3.5", "abc", "", "-4", "17xyz", "1e3"},
                      "1;0;7.5;x;3;2500;"),
        "01", sp);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.channels, 8);
    EXPECT_EQ(sp.headerCounts, 8);  // 7.5 -> 8, halves to even
    EXPECT_FLOAT_EQ(float(sp.liveTime), 2.5f);
    // A field is read as a number with leading spaces allowed and halves rounded to even (2.5
    // gives 2, 3.5 gives 4). Text or an empty field gives 0. A number followed by letters keeps
    // its leading number (17xyz gives 17), and exponent form is read (1e3 gives 1000).
    const int expected[] = {12, 2, 4, 0, 0, -4, 17, 1000};
    for (int ch = 1; ch <= 8; ++ch)
        EXPECT_EQ(sp.counts[ch], expected[ch - 1]) << "channel " << ch;
    // A value is only taken when a bar follows it, and there are only eight bars here.
    EXPECT_EQ(sp.counts[9], -7);  // no "|" follows: keeps its value
}

TEST(McaReplies, SpectrumNumberOutOfRangeKeepsWhatCameBefore)
{
    SpectrumBuffer sp;
    const SpectrumParse r =
        parseInto(spectrumReply({"5", "6", "99999999999", "8"}), "01", sp);
    EXPECT_TRUE(r.matched);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(sp.counts[2], 6);
    EXPECT_EQ(sp.counts[3], 0);
    EXPECT_EQ(sp.headerCounts, 5000);

    SpectrumBuffer sp2;
    const SpectrumParse h = parseInto(
        spectrumReply({"5"}, "1;0;3000000000;0;1;1;"), "01", sp2);
    EXPECT_FALSE(h.error.isEmpty());
    EXPECT_EQ(h.channels, 0);
    EXPECT_EQ(sp2.counts[1], 0);
}

TEST(McaReplies, SpectrumOfAnotherAddressOrCutHeader)
{
    SpectrumBuffer sp;
    // A reply for address 01 checked against address 02 does not match and leaves the buffer
    // untouched.
    EXPECT_FALSE(parseInto(spectrumReply({"5"}), "02", sp).matched);
    EXPECT_EQ(sp.counts[1], 0);
    // A header cut off after its fourth field still matches and gives its count, 44, but no
    // channels.
    const SpectrumParse r = parseInto("!01GXT;1;0;44;0\r", "01", sp);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(r.channels, 0);
    EXPECT_EQ(sp.headerCounts, 44);
}

// --- Reply collector ---------------------------------------------------------------------

using State = ReplyCollector::State;
using Failure = ReplyCollector::Failure;

TEST(ReplyCollector, PiecesAreJoinedAndNoiseInFrontKept)
{
    // The collector is given the reply prefix it waits for and the time in milliseconds when the
    // exchange began.
    ReplyCollector c("!01GS", 0);
    c.feed("\x7f", 10);
    c.feed("!0", 20);
    EXPECT_EQ(c.state(), State::Collecting);
    c.feed("1GS;01", 30);
    c.feed("00", 40);
    EXPECT_FALSE(c.finished());
    // Collection stops at the first CR that ends a line holding the expected prefix; the second
    // reply in the same piece is dropped.
    c.feed("\r!01GS;0000\r", 50);  // what follows the CR is not part of the reply
    ASSERT_EQ(c.state(), State::Complete);
    // The stray byte received before the '!' stays at the front of the text, for the parsers to
    // skip.
    EXPECT_EQ(c.text(), QByteArray("\x7f!01GS;0100\r"));
    EXPECT_FALSE(c.needsPortReset());
    EXPECT_TRUE(c.dataReceived());
}

TEST(ReplyCollector, TimeLimits)
{
    {   // nothing at all: "ERR" at 5 s, no reset
        ReplyCollector c("!GA", 1000);
        // With nothing received, the deadline is 5000 ms after the start time of 1000.
        EXPECT_EQ(c.deadline(), 6000);
        c.checkTime(5999);
        EXPECT_FALSE(c.finished());
        c.checkTime(6000);
        EXPECT_EQ(c.failure(), Failure::NoReply);
        EXPECT_EQ(c.text(), QByteArray("ERR"));
        EXPECT_FALSE(c.needsPortReset());
    }
    {   // exactly 2 characters: "ERR" 3 s after the first, with a reset
        ReplyCollector c("!GA", 0);
        // Once the first characters arrive at 4000, the deadline moves to 3000 ms after them,
        // 7000. When it passes with only two characters, the result is TooShort and the port must
        // be reset.
        c.feed("!G", 4000);
        EXPECT_EQ(c.deadline(), 7000);
        c.checkTime(7000);
        EXPECT_EQ(c.failure(), Failure::TooShort);
        EXPECT_EQ(c.text(), QByteArray("ERR"));
        EXPECT_TRUE(c.needsPortReset());
    }
    {   // no CR within 3 s of the first characters: "ERR" + text + CR
        ReplyCollector c("!01GS", 0);
        // The first characters arrive at 100, so the line end is due by 3100. More characters at
        // 2000 do not move that deadline.
        c.feed("!01GS;01", 100);
        c.feed("00", 2000);
        c.checkTime(3099);
        EXPECT_FALSE(c.finished());
        c.checkTime(3100);
        EXPECT_EQ(c.failure(), Failure::NoLineEnd);
        // On NoLineEnd the text is "ERR", then what was received, then a CR, so callers can tell a
        // failed reply by its prefix.
        EXPECT_EQ(c.text(), QByteArray("ERR!01GS;0100\r"));
        EXPECT_TRUE(c.needsPortReset());
        EXPECT_TRUE(c.dataReceived());
        // Once a collector has finished, later input is ignored.
        c.feed("\r", 3200);  // a late CR changes nothing
        EXPECT_EQ(c.failure(), Failure::NoLineEnd);
    }
}

TEST(ReplyCollector, RejectsALineThatIsNotOurs)
{
    // A line ended by CR that lacks the expected prefix fails as NotExpected. This holds for
    // another address, another command, or plain garbage.
    const char *lines[] = {"!02GS;0000\r", "!01GXT;1;2\r", "garbage\r"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        ReplyCollector c("!01GS", 0);
        c.feed(line, 5);
        EXPECT_EQ(c.failure(), Failure::NotExpected);
        EXPECT_EQ(c.text(), "ERR" + QByteArray(line) + '\r');
        EXPECT_TRUE(c.needsPortReset());
    }
}

TEST(ReplyCollector, FloodWithoutCrStaysBounded)
{
    ReplyCollector c("!01GXT", 0);
    // The 4 KiB chunks never contain a CR, so only the size limit can end the loop; the 100 KiB
    // cap only keeps the loop from running on forever.
    const QByteArray chunk(4096, 'x');
    int fed = 0;
    while (!c.finished() && fed < 100 * 1024) {
        c.feed(chunk, 1);
        fed += chunk.size();
    }
    EXPECT_EQ(c.failure(), Failure::TooLong);
    EXPECT_LE(fed, ReplyCollector::kMaxReplyBytes + chunk.size());
    // The text that is kept is cut at kMaxReplyBytes, plus three bytes for "ERR" and one for the
    // trailing CR.
    EXPECT_EQ(c.text().size(), ReplyCollector::kMaxReplyBytes + 4);  // "ERR" + text + CR
    EXPECT_TRUE(c.needsPortReset());

    // The same length as a real spectrum that carries the expected text is fine.
    ReplyCollector ok("!01GXT", 0);
    // A 12000-character spectrum line stays under the limit and completes in a single piece.
    QByteArray big = "!01GXT;" + QByteArray(12000, '1') + '\r';
    ok.feed(big, 1);
    EXPECT_EQ(ok.state(), State::Complete);
}

TEST(ReplyCollector, LostLineFailsAtOnce)
{
    ReplyCollector c("!01GS", 0);
    c.feed("!01", 1);
    // When the line is lost, the collector fails at once, without waiting for a deadline, and
    // keeps only "ERR".
    c.lineLost();
    EXPECT_EQ(c.failure(), Failure::LineLost);
    EXPECT_EQ(c.text(), QByteArray("ERR"));
}

// Random replies made of the protocol's own characters: the parsers and the collector never
// read out of bounds, never take channel 1024 and never hold more than their limit.
TEST(McaReplies, RandomRepliesAreTakenApartSafely)
{
    // A fixed seed makes every run produce the same replies; next is a linear congruential step
    // that drops the low eight bits.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // The length 30 is given explicitly so that the NUL byte inside the literal is kept in the
    // alphabet.
    const QByteArray alphabet("0123456789;|!GXTSACEZ01.-e \r\x00\xff", 30);
    for (int round = 0; round < 3000; ++round) {
        // Two rounds in three start with a valid spectrum prefix so the parser gets past the
        // header. Every 50th round can reach 40000 bytes, more than the collector holds.
        QByteArray reply = round % 3 ? QByteArray("!01GXT;") : QByteArray();
        const int length = int(next() % (round % 50 == 0 ? 40000 : 300));
        for (int i = 0; i < length; ++i)
            reply += alphabet[int(next() % alphabet.size())];

        SpectrumBuffer sp;
        // Channel kChannels is seeded with 77 to show no reply ever writes past the last usable
        // channel.
        sp.counts[kChannels] = 77;
        const SpectrumParse r = parseInto(reply, "01", sp);
        ASSERT_LE(r.channels, kChannels - 1);
        ASSERT_EQ(sp.counts[kChannels], 77);
        ASSERT_EQ(sp.counts[0], 0);
        // The other parsers' results are not checked; they only have to run over the same bytes.
        parseStatusReply(reply);
        parseAddressReply(reply);
        parseCalibrationReply(reply);
        parseStartReply(reply, "!01CST");

        ReplyCollector c("!01GXT", 0);
        for (qsizetype at = 0; at < reply.size() && !c.finished();) {
            const qsizetype piece = std::min<qsizetype>(reply.size() - at, 1 + next() % 700);
            // Random piece sizes of 1 to 700 bytes split the reply at arbitrary points. The byte
            // offset is used as the arrival time.
            c.feed(QByteArrayView(reply).sliced(at, piece), at);
            at += piece;
        }
        // A time far past every deadline forces any collector still collecting to finish.
        c.checkTime(100000);
        ASSERT_TRUE(c.finished());
        ASSERT_LE(c.text().size(), ReplyCollector::kMaxReplyBytes + 4);
        if (c.state() == ReplyCollector::State::Complete) {
            ASSERT_TRUE(c.text().endsWith('\r'));
            ASSERT_TRUE(c.text().contains("!01GXT"));
        }
    }
}

TEST(ReplyCollector, LimitsFollowTheLineAndTheLongestReply)
{
    // The helper dereferences the parse result directly, so every text passed to it must be a
    // valid setting.
    const auto line = [](const char *text) { return *parseLineSettings(QString::fromLatin1(text)); };
    // Wire time: start bit, data bits, parity, stop bits.
    EXPECT_EQ(bitsPerCharacter(line("9600,n,8,1")), 10.0);
    EXPECT_EQ(bitsPerCharacter(line("9600,e,7,2")), 11.0);
    EXPECT_EQ(bitsPerCharacter(line("9600,o,8,1.5")), 11.5);
    // 960 characters of 10 bits at 9600 baud take exactly one second.
    EXPECT_EQ(wireTimeMs(960, line("9600,n,8,1")), 1000);
    // One character at 115200 baud takes about 0.09 ms, which is rounded up to 1 ms.
    EXPECT_EQ(wireTimeMs(1, line("115200,n,8,1")), 1);  // rounded up

    // The widest spectrum: 1024 values of 11 characters with their bars, header and CR.
    QByteArray widest = "!01GXT;1024;1;-2147483648;-2147483648;-2147483648;-2147483648;";
    for (int ch = 0; ch < 1024; ++ch)
        widest += "-2147483648|";
    widest += '\r';
    EXPECT_GE(kWidestSpectrumReplyBytes, widest.size());
    EXPECT_LE(kWidestSpectrumReplyBytes, ReplyCollector::kMaxReplyBytes);

    // At every speed the serial dialog offers, in its slowest and fastest framing, a spectrum
    // reply paced at the line's speed fits its limits, and no limit is ever shorter than the
    // fixed 5 s and 3 s.
    const QStringList speeds = portSpeedEntries();
    ASSERT_FALSE(speeds.isEmpty());
    // At 2400 baud those roughly 12350 characters of 10 bits would take about 52 s, so that speed
    // must not be offered.
    EXPECT_FALSE(speeds.contains("2400")) << "a widest spectrum takes 52 s at 2400 baud";
    for (const QString &speed : speeds) {
        // Even parity with 8 data and 2 stop bits gives 12 bits per character, the slowest
        // framing; no parity with 7 and 1 gives 9, the fastest.
        for (const char *framing : {",e,8,2", ",n,7,1"}) {
            const QByteArray text = speed.toLatin1() + framing;
            SCOPED_TRACE(text.constData());
            const LineSettings l = line(text.constData());
            const ReplyLimits spectrum =
                replyLimits(16, longestReplyBytes(McaReplyKind::Spectrum), l);
            const ReplyLimits status = replyLimits(6, longestReplyBytes(McaReplyKind::Status), l);
            for (const ReplyLimits &r : {spectrum, status}) {
                EXPECT_GE(r.exchangeMs, ReplyCollector::kExchangeLimitMs);
                EXPECT_GE(r.firstCharactersMs, ReplyCollector::kFirstCharactersLimitMs);
                EXPECT_GE(r.lineEndMs, ReplyCollector::kLineEndLimitMs);
            }
            // The line-end limit must exceed the widest reply's wire time plus the fixed 3 s
            // margin.
            EXPECT_GT(spectrum.lineEndMs,
                      wireTimeMs(widest.size(), l) + ReplyCollector::kLineEndLimitMs);

            // The widest reply comes 1000 characters at a time at the line's pace.
            ReplyCollector c("!01GXT", 0, spectrum);
            // Each 1000-character chunk is followed by a time check one chunk's wire time later.
            // This is how a reply paced by the line would reach the collector.
            const qint64 perChunk = wireTimeMs(1000, l);
            qint64 t = 50;
            for (qsizetype at = 0; at < widest.size(); at += 1000) {
                c.feed(QByteArrayView(widest).sliced(
                           at, std::min<qsizetype>(1000, widest.size() - at)),
                       t);
                t += perChunk;
                c.checkTime(t);
            }
            EXPECT_EQ(c.state(), State::Complete);
        }
    }
    // At the station's usual speed the limits stay the fixed ones within a few milliseconds.
    const ReplyLimits usual = replyLimits(8, kLongestShortReplyBytes, line("115200,n,8,1"));
    EXPECT_LE(usual.exchangeMs, ReplyCollector::kExchangeLimitMs + 2);
    EXPECT_LE(usual.lineEndMs, ReplyCollector::kLineEndLimitMs + 60);
}

// --- Line settings, port path, status texts ----------------------------------------------

TEST(SerialLine, SettingsText)
{
    // Each row gives a settings text, whether it parses and the fields expected. Failed rows only
    // require an error message.
    struct Case {
        const char *text;
        bool ok;
        qint32 baud;
        char parity;
        int data;
        const char *stop;
    } cases[] = {
        {"115200,n,8,1", true, 115200, 'n', 8, "1"},
        {"9600,e,7,2", true, 9600, 'e', 7, "2"},
        {"19200,m,5,1.5", true, 19200, 'm', 5, "1.5"},
        {"300,o,4,1", true, 300, 'o', 4, "1"},
        {" 2400 , S , 6 , 1 ", true, 2400, 's', 6, "1"},
        {"115200,x,8,1", false, 0, 0, 0, ""},
        {"115200,n,9,1", false, 0, 0, 0, ""},
        {"115200,n,3,1", false, 0, 0, 0, ""},
        {"115200,n,8,3", false, 0, 0, 0, ""},
        {"115200,n,8", false, 0, 0, 0, ""},
        {"abc,n,8,1", false, 0, 0, 0, ""},
        {"0,n,8,1", false, 0, 0, 0, ""},
        {"-9600,n,8,1", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        // Data bits from 4 to 8 and stop bits of 1, 1.5 or 2 are accepted. A missing field, an
        // unknown parity letter or a baud rate that is zero, negative or not a number is rejected.
        const auto s = parseLineSettings(QString::fromLatin1(c.text), &error);
        ASSERT_EQ(s.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(s->baudRate, c.baud);
        EXPECT_EQ(s->parity, c.parity);
        EXPECT_EQ(s->dataBits, c.data);
        EXPECT_EQ(s->stopBits, QString(c.stop));
    }
}

TEST(SerialLine, WhatThePcCannotDoIsNamed)
{
    EXPECT_TRUE(unsupportedLineSettings(*parseLineSettings("115200,n,8,1")).isEmpty());
    EXPECT_TRUE(unsupportedLineSettings(*parseLineSettings("9600,m,5,2")).isEmpty());
    // 4 data bits, and 1.5 stop bits with 8 data bits, parse as valid settings but are named as
    // unsupported by the PC.
    EXPECT_FALSE(unsupportedLineSettings(*parseLineSettings("9600,n,4,1")).isEmpty());
    EXPECT_FALSE(unsupportedLineSettings(*parseLineSettings("9600,n,8,1.5")).isEmpty());
}

TEST(SerialLine, PortPath)
{
    test::TempFolder folder;
    // When the folder has no COMn entry, port n maps to /dev/ttyS with n minus one.
    EXPECT_EQ(serialPortPath(folder.path(), 1), QString("/dev/ttyS0"));
    EXPECT_EQ(serialPortPath(folder.path(), 4), QString("/dev/ttyS3"));
    folder.write("COM2", "");
    // An entry named COMn in the folder is used instead, even when it is an empty file.
    EXPECT_EQ(serialPortPath(folder.path(), 2), folder.file("COM2"));
    ASSERT_TRUE(QFile::link(folder.file("gone"), folder.file("COM3")));  // dangling link
    // A link counts as present even when its target does not exist, so the link's own name is
    // checked.
    EXPECT_EQ(serialPortPath(folder.path(), 3), folder.file("COM3"));
}

TEST(SerialLine, StatusTexts)
{
    // Codes 1 to 7 are events shown with "Stav:". Codes from 1001 are errors shown with "Chyba:".
    // 1005, 0 and any other code get the unknown text.
    const std::pair<int, const char *> cases[] = {
        {1, "Stav: Poslání dat."},
        {2, "Stav: Data přijata."},
        {3, "Stav: Change in CTS Detected"},
        {4, "Stav: Change in DSR Detected"},
        {5, "Stav: Change in CD Detected"},
        {6, "Stav: The Phone is Ringing"},
        {7, "Stav: End of File Detected"},
        {1001, "Chyba: Break Received"},
        {1002, "Chyba: CTS Timeout"},
        {1003, "Chyba: DSR Timeout"},
        {1004, "Chyba: Framing Error"},
        {1006, "Chyba: Overrun Error"},
        {1007, "Chyba: Carrier Detect Timeout"},
        {1008, "Chyba: Receive Buffer Overflow"},
        {1009, "Chyba: Parity Error"},
        {1010, "Chyba: Transmit Buffer Full"},
        {1011, "Chyba: Error retrieving DCB"},
        {1005, "Chyba: Unknown error or event"},
        {0, "Chyba: Unknown error or event"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(portEventStatus(code), QString::fromUtf8(text)) << code;
}

}  // namespace
}  // namespace tessaly
