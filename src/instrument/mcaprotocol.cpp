/*
 * Builds the MCA's command frames and takes its replies apart with parsers that hold no state and
 * use no port. buildMcaFrame pairs each outgoing frame with the reply prefix to wait for and a
 * reply kind, which tells the caller which parser to run on the accepted reply. buildStartFrame
 * and mcaSettingsCommand feed it. Spectrum replies go through parseSpectrumReply into a
 * SpectrumParse, and applySpectrumReply then merges that into a SpectrumBuffer kept across reads,
 * overwriting only what the reply carried. Numeric fields try a fast plain-integer path before the
 * general leading-number rule.
 */
#include "mcaprotocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/numbers.h"

namespace tessaly {

namespace {

struct TableRow {
    const char *keyword;
    McaReplyKind kind;
    const char *label;  // nullptr: label unchanged
};

QString fixedLabel(const char *utf8) { return QString::fromUtf8(utf8); }

// Lower-case a to f are refused, so a status word written with them makes the status reply
// invalid.
bool isHexUpper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The leading number of a field in the way the station reads every number.
double fieldNumber(QByteArrayView field)
{
    // fromLatin1 maps each byte to one character, so any byte value reaches leadingNumber without
    // a decoding failure.
    return leadingNumber(QString::fromLatin1(field.data(), field.size()));
}

// Fast path for the common case of a plain whole number ("  12345"): returns false when the
// field needs the general rule (sign, decimals, exponent, trailing text, too many digits).
bool plainInteger(QByteArrayView field, std::int64_t &out)
{
    qsizetype i = 0;
    const qsizetype n = field.size();
    while (i < n && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    // An empty or all-blank field falls back to the general rule. The ten-digit bound keeps v at
    // most 9999999999, so the accumulation below never overflows int64.
    if (i == n || n - i > 10)
        return false;
    std::int64_t v = 0;
    for (; i < n; ++i) {
        const char c = field[i];
        // Any sign, decimal point or trailing blank ends the fast path; for example "12 " falls
        // back to fieldNumber.
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// A 32-bit integer field: leading number rounded halves to even. False when out of range.
bool integerField(QByteArrayView field, std::int32_t &out)
{
    std::int64_t v = 0;
    if (plainInteger(field, v)) {
        // Plain digits are never negative, so only the upper bound matters; "3000000000" passes
        // the ten-digit test but is refused here.
        if (v > std::numeric_limits<std::int32_t>::max())
            return false;
        out = std::int32_t(v);
        return true;
    }
    // The general rule covers text such as "-12.5", which reads as -12.5 and, when fitsInt32
    // accepts it, rounds half to even to -12.
    const double d = fieldNumber(field);
    if (!fitsInt32(d))
        return false;
    out = std::int32_t(roundHalfEven(d));
    return true;
}

bool singleField(QByteArrayView field, float &out)
{
    const double d = fieldNumber(field);
    // Only the magnitude is compared with the largest finite float, so an accepted value converts
    // to a finite float, losing digits beyond float precision.
    if (std::fabs(d) > double(std::numeric_limits<float>::max()))
        return false;
    out = float(d);
    return true;
}

QString outOfRange(QByteArrayView field, const QString &what)
{
    // At most 24 bytes of the offending field are quoted, so a flooded field cannot make the
    // message huge.
    QByteArray shown = field.first(std::min<qsizetype>(24, field.size())).toByteArray();
    return QStringLiteral("Číslo \"%1\" v odpovědi MCA (%2) je mimo rozsah.")
        .arg(QString::fromLatin1(shown), what);
}

}  // namespace

QString mcaNumber(double value)
{
    return QString::number(roundHalfAway(value));
}

QString mcaSettingsCommand(const InstrumentSettings &s)
{
    // The doubling happens before rounding: a high voltage of 750.25 becomes 1500.5 and is sent as
    // "HV=1501".
    return QStringLiteral("SN;HV=") + mcaNumber(double(s.highVoltage) * 2.0) +
           QStringLiteral(";MI=") + mcaNumber(double(s.minCurrent)) +
           QStringLiteral(";ZES=") + mcaNumber(double(s.gain)) +
           QStringLiteral(";LLD=") + mcaNumber(s.lld) +
           QStringLiteral(";ULD=") + mcaNumber(s.uld);
}

QString parseSerialNumber(QByteArrayView reply)
{
    // trimmed also drops a trailing CR before the items are split on ';'.
    const QByteArray text = reply.toByteArray().trimmed();
    for (const QByteArray &item : text.split(';')) {
        const int eq = item.indexOf('=');
        // Items without '=' (such as "GN" or "HW") and items with an empty key before '=' are
        // skipped.
        if (eq <= 0)
            continue;
        // Keys match after trimming and upper-casing, so " ser = 12" is found with value "12".
        const QByteArray key = item.left(eq).trimmed().toUpper();
        if (key != "SER" && key != "SN")
            continue;
        const QByteArray value = item.mid(eq + 1).trimmed();
        // The first SER or SN item decides: a bad value returns empty at once rather than looking
        // at later items.
        if (value.isEmpty() || value.size() > 32)
            return {};
        for (char c : value)
            if (c < 0x21 || c > 0x7e)
                return {};
        return QString::fromLatin1(value);
    }
    return {};
}

McaFrame buildMcaFrame(const QString &command, const QString &address,
                       const InstrumentSettings &s)
{
    McaFrame f;
    f.command = command;
    QString body;
    QString keyword;
    const char *label = nullptr;
    McaReplyKind kind = McaReplyKind::Plain;

    // GA is the only frame sent without an address. parseAddressReply reads the two characters
    // that follow its "!GA".
    if (command == QLatin1String("GA")) {
        f.frame = QByteArrayLiteral("#GA\r");
        f.expectedReply = QByteArrayLiteral("!GA");
        f.kind = McaReplyKind::Address;
        f.label = fixedLabel("Čtení adresy MCA");
        return f;
    }
    if (command == QLatin1String("RES")) {
        // The comma operator keeps each command's assignments in one statement. body follows the
        // address in the frame, and keyword follows "!" + address in the expected reply.
        body = QStringLiteral("CRES;0"), keyword = QStringLiteral("CRES"), label = "RESET MCA";
    } else if (command == QLatin1String("GS")) {
        body = keyword = QStringLiteral("GS"), label = "Stav MCA", kind = McaReplyKind::Status;
    } else if (command == QLatin1String("CST")) {
        body = QStringLiteral("CST;0;") + mcaNumber(s.measureTime);
        keyword = QStringLiteral("CST"), label = "START měření", kind = McaReplyKind::Start;
        f.acquisitionStateOnBuild = 1;
    } else if (command == QLatin1String("CSP")) {
        body = QStringLiteral("CSP;0"), keyword = QStringLiteral("CSP");
        label = "STOP měření", kind = McaReplyKind::Stop;
        f.acquisitionStateOnBuild = 2;
    } else if (command == QLatin1String("GXT0")) {
        body = QStringLiteral("GXT;0"), keyword = QStringLiteral("GXT");
        label = "Čtení spektra ve formátu TXT", kind = McaReplyKind::Spectrum;
    } else if (command == QLatin1String("GXT1")) {
        // GXT0 and GXT1 differ only in the body's arguments; both wait for "GXT" and use the
        // Spectrum kind.
        body = QStringLiteral("GXT;2,-1"), keyword = QStringLiteral("GXT");
        label = "Čtení spektra ve formátu TXT", kind = McaReplyKind::Spectrum;
    } else if (command == QLatin1String("GN;HW")) {
        body = QStringLiteral("GN;HW"), keyword = QStringLiteral("GN");
        label = "Aktuální nastavení MCA", kind = McaReplyKind::Hardware;
    } else if (command == QLatin1String("CSZ")) {
        // Each of the five numbers is rounded on its own: time 300, peaks 662, 640 and 690 with
        // fwhm 45.5 give "CSZ;300;662;640;690;46". CSZ keeps the Plain kind and sets no label.
        body = QStringLiteral("CSZ;") + mcaNumber(s.measureTime) + u';' + mcaNumber(s.peakCentre) +
               u';' + mcaNumber(s.peakLeft) + u';' + mcaNumber(s.peakRight) + u';' +
               mcaNumber(s.fwhm);
        keyword = QStringLiteral("CSZ");
    } else if (command == QLatin1String("GSZ")) {
        body = keyword = QStringLiteral("GSZ"), kind = McaReplyKind::CalibrationState;
    } else if (command == QLatin1String("VN")) {
        // VN sends only the HV item of the full settings command.
        body = QStringLiteral("SN;HV=") + mcaNumber(double(s.highVoltage) * 2.0);
        keyword = QStringLiteral("SN");
    } else if (command == QLatin1String("RINV1")) {
        body = QStringLiteral("SN;RINV=1"), keyword = QStringLiteral("SN");
    } else if (command == QLatin1String("DEMO1")) {
        body = QStringLiteral("SN;DEMO=1"), keyword = QStringLiteral("SN");
    } else if (command == QLatin1String("DEMO0")) {
        body = QStringLiteral("SN;DEMO=0"), keyword = QStringLiteral("SN");
    } else {
        // Text outside the table, such as the output of mcaSettingsCommand, is sent verbatim and
        // counts as answered only by "!" + address + "SN".
        body = command, keyword = QStringLiteral("SN");
    }
    // toLatin1 turns characters outside Latin-1 into '?'. The address length is not checked here.
    f.frame = QByteArrayLiteral("#") + address.toLatin1() + body.toLatin1() + '\r';
    f.expectedReply = QByteArrayLiteral("!") + address.toLatin1() + keyword.toLatin1();
    f.kind = kind;
    // Without a label, f.label stays empty and the caller's current exchange label is kept.
    if (label)
        f.label = fixedLabel(label);
    return f;
}

McaFrame buildStartFrame(std::int32_t presetSeconds, const QString &address)
{
    // CST reads only measureTime, so the remaining settings keep their default values.
    InstrumentSettings preset;
    preset.measureTime = presetSeconds;
    return buildMcaFrame(QStringLiteral("CST"), address, preset);
}

QString hexToBits(const QString &text)
{
    static const char *const nibbles[16] = {"0000", "0001", "0010", "0011", "0100", "0101",
                                            "0110", "0111", "1000", "1001", "1010", "1011",
                                            "1100", "1101", "1110", "1111"};
    QString out;
    out.reserve(text.size() * 4 + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            out += QLatin1String(nibbles[u - u'0']);
        else if (u >= u'A' && u <= u'F')
            out += QLatin1String(nibbles[u - u'A' + 10]);
        else
            out += c;
    }
    // Padding counts characters of the result: one hex digit (4 bits) gets four zeros in front,
    // while a four-digit status word (16 bits) is not padded.
    if (out.size() < 8)
        out.prepend(QString(8 - out.size(), u'0'));
    return out;
}

std::optional<QString> parseAddressReply(QByteArrayView reply)
{
    const qsizetype p = reply.indexOf(QByteArrayView("!GA"));
    // The check p + 5 requires both address characters after the three-character "!GA"; "!GA0" is
    // refused.
    if (p < 0 || p + 5 > reply.size())
        return std::nullopt;
    const char a = reply[p + 3], b = reply[p + 4];
    // Only '!' to '~' pass. Any other byte is refused whether char is signed or not.
    auto printable = [](char c) { return c > ' ' && c < 127; };
    if (!printable(a) || !printable(b))
        return std::nullopt;
    return QString::fromLatin1(reply.data() + p + 3, 2);
}

StatusReply parseStatusReply(QByteArrayView reply)
{
    StatusReply r;
    const qsizetype p = reply.indexOf(QByteArrayView("GS;"));
    // The check p + 7 requires "GS;" plus four status characters.
    if (p < 0 || p + 7 > reply.size())
        return r;
    // Exactly four characters are taken; anything after them up to the CR is ignored.
    const QByteArrayView word = reply.sliced(p + 3, 4);
    for (const char c : word)
        if (!isHexUpper(c))
            return r;
    r.valid = true;
    r.statusBits = hexToBits(QString::fromLatin1(word.data(), word.size()));
    // Sixteen bits are stored most significant first, so index 7 is bit 8: "0100" gives
    // "0000000100000000", which means counting.
    r.counting = r.statusBits.size() >= 8 && r.statusBits[7] == u'1';
    return r;
}

StartReply parseStartReply(QByteArrayView reply, QByteArrayView expected)
{
    StartReply r;
    // The error marker is searched anywhere in the reply, not only right after the expected
    // prefix.
    if (reply.indexOf(QByteArrayView("CST;E")) >= 0) {
        r.outcome = StartReply::Error;
        // The code runs from the 8th character of the reply proper ("!00CST;E05": "E05") to
        // the character before the final CR.
        qsizetype start = reply.indexOf(expected);
        // With expected "!00CST" at index 0, start is 7, which is the 'E' of "!00CST;E05". When
        // expected is absent, 7 counts from the reply's first byte.
        start = start < 0 ? 7 : start + 7;
        // The last byte is dropped as the CR, so "!00CST;E05\r" yields "E05". An "E" with no code
        // after it leaves errorCode empty.
        const qsizetype end = reply.size() - 1;
        if (start < end)
            r.errorCode = QString::fromLatin1(reply.data() + start, end - start);
    } else if (reply.indexOf(QByteArrayView("CST;busy")) >= 0) {
        // Busy is looked for only when no error marker was found.
        r.outcome = StartReply::Busy;
    }
    return r;
}

bool stopReplyNotCounting(QByteArrayView reply)
{
    // Any other stop reply counts as a normal stop.
    return reply.indexOf(QByteArrayView("CSP;NA")) >= 0;
}

CalibrationReply parseCalibrationReply(QByteArrayView reply)
{
    CalibrationReply r;
    const qsizetype g = reply.indexOf(QByteArrayView("GSZ"));
    if (g < 0)
        return r;
    r.valid = true;
    qsizetype end = reply.size();
    if (end > g && reply[end - 1] == '\r')
        --end;  // the CR ends the reply; it is not part of the gain change
    // Semicolons are searched only from "GSZ" on, so noise in front of it cannot shift the fields.
    const QByteArrayView body = reply.sliced(0, end);
    qsizetype semi[4];
    qsizetype from = g;
    int found = 0;
    // For example, "!00GSZ;1;0;512;+3\r" gives status "1", flag "0", peak "512" and gain change
    // "+3".
    for (; found < 4; ++found) {
        const qsizetype s = body.indexOf(';', from);
        if (s < 0)
            break;
        semi[found] = s;
        from = s + 1;
    }
    auto charAfter = [&](qsizetype s) -> QString {
        // Status and flag are single characters each, or "?" when their semicolon is the last
        // byte.
        return s + 1 < body.size() ? QString(QChar::fromLatin1(body[s + 1])) : QStringLiteral("?");
    };
    if (found >= 1)
        r.status = charAfter(semi[0]);
    if (found >= 2)
        r.flag = charAfter(semi[1]);
    if (found >= 4) {
        r.peak = QString::fromLatin1(body.sliced(semi[2] + 1, semi[3] - semi[2] - 1).toByteArray());
        r.gainChange = QString::fromLatin1(body.sliced(semi[3] + 1).toByteArray());
    } else if (found == 3) {
        r.peak = QString::fromLatin1(body.sliced(semi[2] + 1).toByteArray());
    }
    return r;
}

SpectrumParse parseSpectrumReply(QByteArrayView reply, QByteArrayView address)
{
    SpectrumParse r;
    // Including the address means a spectrum from another address never matches.
    QByteArray head = QByteArrayLiteral("!") + address.toByteArray() + QByteArrayLiteral("GXT;");
    const qsizetype p = reply.indexOf(head);
    if (p < 0)
        return r;
    r.matched = true;
    qsizetype pos = p + head.size();  // just after the ";" that follows "GXT"
    // Fields 1 and 2 are skipped without parsing; field 4 is range-checked but not stored.
    for (int field = 1; field <= 6; ++field) {
        const qsizetype semi = reply.indexOf(';', pos);
        if (semi < 0)
            return r;  // header cut short: nothing further to take
        const QByteArrayView text = reply.sliced(pos, semi - pos);
        pos = semi + 1;
        if (field == 3 || field == 4) {
            std::int32_t v = 0;
            if (!integerField(text, v)) {
                r.error = outOfRange(text, QStringLiteral("pole hlavičky %1").arg(field));
                return r;
            }
            if (field == 3)
                r.headerCounts = v;
        } else if (field == 5 || field == 6) {
            float v = 0;
            if (!singleField(text, v)) {
                r.error = outOfRange(text, QStringLiteral("pole hlavičky %1").arg(field));
                return r;
            }
            // Field 6 is divided by 1000 in float before it is widened to double.
            if (field == 5)
                r.realTime = v;
            else
                r.liveTime = v / 1000.0f;
        }
    }
    const char *data = reply.data();
    const qsizetype n = reply.size();
    // Index ch of counts is channel ch, and index 0 is never written. Values start right after the
    // sixth header ';'.
    for (int ch = 1; ch <= kChannels - 1; ++ch) {
        // A final value not followed by '|', such as the tail ended by the CR, is not taken.
        const void *hit = std::memchr(data + pos, '|', std::size_t(n - pos));
        if (!hit)
            break;
        const qsizetype bar = static_cast<const char *>(hit) - data;
        std::int32_t v = 0;
        if (!integerField(QByteArrayView(data + pos, bar - pos), v)) {
            r.error = outOfRange(QByteArrayView(data + pos, bar - pos),
                                 QStringLiteral("kanál %1").arg(ch));
            return r;
        }
        r.counts[std::size_t(ch)] = v;
        // channels tracks the last channel stored, so after a later range error the earlier
        // channels still apply.
        r.channels = ch;
        pos = bar + 1;
    }
    return r;
}

void applySpectrumReply(const SpectrumParse &parse, SpectrumBuffer &buffer)
{
    // Each optional is copied only when set, so a reply cut short keeps the previous read's values
    // in the buffer.
    if (parse.headerCounts)
        buffer.headerCounts = *parse.headerCounts;
    if (parse.realTime)
        buffer.realTime = *parse.realTime;
    if (parse.liveTime)
        buffer.liveTime = *parse.liveTime;
    // Copies indices 1 to channels; when channels is 0 nothing is copied.
    std::copy(parse.counts.begin() + 1, parse.counts.begin() + 1 + parse.channels,
              buffer.counts.begin() + 1);
}

namespace mcatext {
QString startErrorTitle() { return QStringLiteral("Chyba"); }
QString startError(const QString &code)
{
    // The code is appended as parsed, and it may be empty.
    return QStringLiteral("Nastala chyba při startu měření.\nKód chyby : ") + code;
}
QString warningTitle() { return QStringLiteral("Pozor"); }
QString startBusy()
{
    return QStringLiteral("Měření již probíhá.\nMusíte nejdříve provézt STOP měření. ");
}
QString stopNotCounting() { return QStringLiteral("Měření již NEprobíhá."); }
QString informationTitle() { return QStringLiteral("Informace"); }
QString calibrationState(const QString &status, const QString &flag, const QString &peak,
                         const QString &gainChange)
{
    return QStringLiteral("Stav kalibrace\nStatus = ") + status + QStringLiteral("\nFlaf = ") +
           flag + QStringLiteral("\nPik_S = ") + peak + QStringLiteral("\nZměna zesílení = ") +
           gainChange;
}
QString communicationErrorTitle() { return QStringLiteral("Pozor..."); }
QString communicationError(const QString &description)
{
    return QStringLiteral("Chyba komunikace...\n") + description;
}
QString startupCommunicationError() { return QStringLiteral("POZOR, chyba při komunikaci s MCA !"); }
}  // namespace mcatext

}  // namespace tessaly
