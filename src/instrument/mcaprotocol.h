#pragma once
// The MCA's text protocol without a port: the command table, the frames, and the pure parsers
// that take a reply apart. The link (mcalink.h) writes the frames and feeds the replies here;
// tests call these directly.
//
// Frames: "#" + address + body + CR ("#GA" + CR has no address). Replies: "!" + address +
// keyword ... + CR. Bytes on the line are ASCII; they are carried as Latin-1.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

#include "core/station.h"

namespace tessaly {

// What the link takes from a reply after it was accepted.
enum class McaReplyKind {
    Address,          // "GA": the MCA's address
    Status,           // "GS": status word
    Start,            // "CST": start refusals
    Stop,             // "CSP": stop refusal
    Spectrum,         // "GXT0", "GXT1": header and channels
    CalibrationState, // "GSZ": calibration state
    Hardware,         // "GN;HW": the hardware settings, with the MCA's serial number
    Plain,            // everything else: only the expected text is looked for
};

// One exchange as the command table defines it.
struct McaFrame {
    QString command;            // what the caller passed
    QByteArray frame;           // "#", address, body, CR
    QByteArray expectedReply;   // "!" + address + keyword ("!GA" for "GA")
    McaReplyKind kind = McaReplyKind::Plain;
    std::optional<QString> label;            // new `exchangeLabel`, when the command sets one
    std::optional<int> acquisitionStateOnBuild;  // "CST" sets 1, "CSP" sets 2
};

// The longest spectrum reply the MCA can send: "!" + address + "GXT;", six header fields and
// the 1024 channel values, each at its widest (a signed 32-bit number, 11 characters) with its
// separator, and the CR.
inline constexpr qsizetype kWidestSpectrumReplyBytes = 1 + 2 + 4 + 6 * 12 + 1024 * 12 + 1;
// Any other reply is a line of a few dozen characters; this bounds it with room to spare.
inline constexpr qsizetype kLongestShortReplyBytes = 512;

// The longest reply an exchange of this kind can bring.
constexpr qsizetype longestReplyBytes(McaReplyKind kind)
{
    return kind == McaReplyKind::Spectrum ? kWidestSpectrumReplyBytes : kLongestShortReplyBytes;
}

// Builds the frame of `command` for the MCA at `address` (two characters). The keywords of the
// command table ("GA", "RES", "GS", "CST", "CSP", "GXT0", "GXT1", "GN;HW", "CSZ", "GSZ", "VN",
// "RINV1", "DEMO1", "DEMO0") select their fixed frame, filled from `settings` where the frame
// carries numbers; any other text is sent as it is and expects "SN".
McaFrame buildMcaFrame(const QString &command, const QString &address,
                       const InstrumentSettings &settings);
// The start of an acquisition ("CST") with its preset time in seconds.
McaFrame buildStartFrame(std::int32_t presetSeconds, const QString &address);

// A number as it is written into a frame: whole, halves rounded away from zero, no blank,
// a minus sign only for negative values.
QString mcaNumber(double value);

// The settings command: "SN;HV=" + 2 x high voltage + ";MI=" + minimum current + ";ZES=" +
// gain + ";LLD=" + lld + ";ULD=" + uld.
QString mcaSettingsCommand(const InstrumentSettings &settings);

// Decodes a hexadecimal status word into bits: "0"-"9" and "A"-"F" become four bits, most
// significant first, every other character is copied; the result is padded on the left with
// "0" to at least 8 characters. "1" -> "00000001", "a1" -> "000a0001".
QString hexToBits(const QString &text);

// The MCA's serial number from its hardware-settings reply ("GN;HW;...;SER=1234;..."): the
// value of the item "SER" (or "SN"), printable ASCII only and at most 32 characters; empty when
// the reply names none.
QString parseSerialNumber(QByteArrayView reply);

// --- Reply parsers. `reply` is the accepted reply, from any leading noise to its CR. -------

// "GA": the two characters after "!GA". Nothing when they are missing or not printable.
std::optional<QString> parseAddressReply(QByteArrayView reply);

// "GS": the status word after "GS;". `valid` is false when the reply holds no status word of
// four upper-case hexadecimal digits; then `statusBits` is "0000" and nothing else may be
// concluded. Bit 8 (0100 hex) set means the MCA is counting.
struct StatusReply {
    bool valid = false;
    QString statusBits = QStringLiteral("0000");
    bool counting = false;
};
StatusReply parseStatusReply(QByteArrayView reply);

// "CST": a start error ("CST;E", with its code), counting already running ("CST;busy"), or
// started. `expected` is the expected reply text ("!" + address + "CST").
struct StartReply {
    enum Outcome { Started, Error, Busy } outcome = Started;
    QString errorCode;  // from the 8th character after the reply's "!" to before its CR
};
StartReply parseStartReply(QByteArrayView reply, QByteArrayView expected);

// "CSP": true when the MCA reports that nothing was counting ("CSP;NA").
bool stopReplyNotCounting(QByteArrayView reply);

// "GSZ": calibration status, result flag, peak figure and gain change. `valid` is false when
// the reply does not contain "GSZ"; missing fields stay "?" (the gain change stays empty).
struct CalibrationReply {
    bool valid = false;
    QString status = QStringLiteral("?");
    QString flag = QStringLiteral("?");
    QString peak = QStringLiteral("?");
    std::optional<QString> gainChange;
};
CalibrationReply parseCalibrationReply(QByteArrayView reply);

// "GXT0"/"GXT1": takes the reply apart when it contains "!" + address + "GXT;": header field 3
// is the header count, field 5 the real time, field 6 / 1000 the live time, then the values of
// channels 1 to 1023, each ended by "|". Each number is the field's leading number; integer
// fields are rounded halves to even. `error` is empty, or a Czech description when a number does
// not fit its field; the fields taken before that one stand.
struct SpectrumParse {
    bool matched = false;     // the reply held the spectrum header
    int channels = 0;         // channels taken: 1 to `channels` of `counts`
    QString error;            // number out of range
    std::optional<std::int64_t> headerCounts;
    std::optional<double> realTime;   // s
    std::optional<double> liveTime;   // s
    Spectrum counts{};
};
SpectrumParse parseSpectrumReply(QByteArrayView reply, QByteArrayView address);

// The spectrum that the replies of one acquisition put together, read after read.
struct SpectrumBuffer {
    Spectrum counts{};
    double realTime = 0;  // s
    double liveTime = 0;  // s
    std::int64_t headerCounts = 0;
};

// Puts what a spectrum reply carried into `buffer`: `headerCounts`, `realTime`, `liveTime` and
// channels 1 to `channels` of `counts`. What the reply did not carry (channel 1024, channels for
// which no "|" followed, fields after a number out of range) keeps its value.
void applySpectrumReply(const SpectrumParse &parse, SpectrumBuffer &buffer);

// Texts of the information window that the link shows for device refusals and the
// calibration state.
namespace mcatext {
QString startErrorTitle();             // "Chyba"
QString startError(const QString &code);
QString warningTitle();                // "Pozor"
QString startBusy();
QString stopNotCounting();
QString informationTitle();            // "Informace"
QString calibrationState(const QString &status, const QString &flag, const QString &peak,
                         const QString &gainChange);
QString communicationErrorTitle();     // "Pozor..."
QString communicationError(const QString &description);  // "Chyba komunikace..." + description
QString startupCommunicationError();   // "POZOR, chyba při komunikaci s MCA !"
}  // namespace mcatext

}  // namespace tessaly
