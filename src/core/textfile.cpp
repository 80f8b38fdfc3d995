#include "textfile.h"

#include <QSaveFile>
#include <QStringDecoder>

#include "storagefault.h"

namespace tessaly {

namespace {
// Windows-1250, bytes 0x80 to 0xFF (0 where the code page leaves a byte undefined).
const char16_t kCp1250[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
}  // namespace

QString decodeStationText(const QByteArray &bytes)
{
    // A file saved as "Unicode" by Notepad is UTF-16 with its byte-order mark: read it as such,
    // never byte by byte (every other byte would come out as a NUL).
    const bool utf16le = bytes.startsWith("\xFF\xFE");
    if (utf16le || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(utf16le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Stateless);
        QString s = utf16.decode(QByteArrayView(bytes).sliced(2));
        // Only whole, well-formed UTF-16 is taken as such: an odd byte or a half of a surrogate
        // pair means the two bytes in front only looked like a mark, and the file is read as
        // the station's other files are (a text that is written back reads again the same).
        bool wellFormed = (bytes.size() % 2) == 0;
        for (qsizetype i = 0; wellFormed && i < s.size(); ++i) {
            if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
                ++i;
            else if (s[i].isSurrogate())
                wellFormed = false;
        }
        if (wellFormed && !utf16.hasError()) {
            while (s.startsWith(QChar(0xFEFF)))
                s.remove(0, 1);
            return s;
        }
    }
    QByteArray body = bytes;
    // Every byte-order mark in front goes (a file written by tools that each added one); a
    // mark left at the start of the text would be saved again and lost at the next read.
    while (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(body);
    if (!utf8.hasError())
        return s;
    QString out;
    out.reserve(body.size());
    for (const char c : body) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += QChar(b);
        else
            out += QChar(kCp1250[b - 0x80] ? kCp1250[b - 0x80] : 0xFFFD);
    }
    return out;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString cur;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << cur;
            cur.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        lines << cur;
    return lines;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    // The operator is told in Czech why nothing was written (full disk, read-only folder ...).
    const auto reason = [&](const QString &systemText) {
        if (error)
            *error = storageFailureReason(path, systemText, data.size());
    };
    QSaveFile f(path);
    // Unbuffered, so a write refused by the system (a full disk) is seen by QSaveFile itself:
    // an error that shows only when a buffer is flushed at commit would be missed there, and the
    // old file replaced by a short or empty one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        reason(f.errorString());
        return false;
    }
    if (f.write(data) != data.size()) {
        const QString why = f.errorString();
        f.cancelWriting();
        reason(why);
        return false;
    }
    if (!f.commit()) {
        reason(f.errorString());
        return false;
    }
    return true;
}

}  // namespace tessaly
