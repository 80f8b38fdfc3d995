/*
 * Converts SeriesSettings to the text of OPAK.CFG and back. parseOpakConfig walks the split lines
 * with one cursor, `next`: valueAfterHeader skips a header line and takes the line after it, while
 * value takes the line at the cursor, so the minutes and seconds lines follow the hours line
 * without headers of their own. readInt16 and readSingle check each value before storing it.
 * formatOpakConfig writes the same headers and values in the same order through numberLine.
 * readOpakConfig and writeOpakConfig wrap these with file access and report every failure through
 * Dialogs with one message.
 */
#include "opakconfig.h"

#include <QFile>
#include <cmath>

#include "core/dialogs.h"
#include "core/numbers.h"
#include "core/textfile.h"

namespace tessaly {

namespace {

// One value line: its leading number as a 16-bit integer (halves to even).
bool readInt16(const QString &line, std::int16_t &out)
{
    // When the check fails, `out` is left untouched, so the setting keeps the value it had before
    // the parse.
    const double v = leadingNumber(line);
    if (!fitsInt16(v))
        return false;
    out = std::int16_t(roundHalfEven(v));
    return true;
}

bool readSingle(const QString &line, float &out)
{
    const float v = float(leadingNumber(line));
    // A NaN or infinite rate is refused, and `out` keeps its old value.
    if (!std::isfinite(v))
        return false;
    out = v;
    return true;
}

// A number between one blank (or its minus sign) and one blank.
QByteArray numberLine(const QString &digits, bool negative)
{
    // For example, numberLine("12", false) gives " 12 \r\n" and numberLine("-3", true) gives "-3
    // \r\n": the minus sign takes the place of the leading blank.
    return ((negative ? QString() : QStringLiteral(" ")) + digits + QStringLiteral(" \r\n"))
        .toLatin1();
}

QByteArray intLine(int v)
{
    return numberLine(QString::number(v), v < 0);
}

}  // namespace

bool parseOpakConfig(const QString &text, SeriesSettings &settings)
{
    const QStringList lines = splitLines(text);
    int next = 0;
    // Skips the header line and gives the value line after it.
    auto valueAfterHeader = [&](const QString **line) {
        // Both the header at `next` and the value line after it must exist; when only the header
        // is left, this fails without moving the cursor.
        if (next + 1 >= lines.size())
            return false;
        *line = &lines[next + 1];
        next += 2;
        return true;
    };
    auto value = [&](const QString **line) {
        if (next >= lines.size())
            return false;
        *line = &lines[next];
        ++next;
        return true;
    };

    const QString *line = nullptr;
    // Each step runs only if the one before it succeeded, so a bad or missing line stops the parse
    // before any later setting is touched.
    if (!valueAfterHeader(&line) || !readInt16(*line, settings.measureTime))
        return false;
    if (!valueAfterHeader(&line) || !readInt16(*line, settings.waitHours))
        return false;
    if (!value(&line) || !readInt16(*line, settings.waitMinutes))
        return false;
    if (!value(&line) || !readInt16(*line, settings.waitSeconds))
        return false;
    if (!valueAfterHeader(&line) || !readInt16(*line, settings.nuclideIndex))
        return false;
    if (!valueAfterHeader(&line) || !readSingle(*line, settings.stopRate))
        return false;
    return true;
}

QByteArray formatOpakConfig(const SeriesSettings &s)
{
    QByteArray out;
    out += "[Cas mereni]\r\n";
    out += intLine(s.measureTime);
    out += "[Cas cekani]\r\n";
    out += intLine(s.waitHours);
    out += intLine(s.waitMinutes);
    out += intLine(s.waitSeconds);
    out += "[Nuklid]\r\n";
    out += intLine(s.nuclideIndex);
    out += "[STOP cetnost]\r\n";
    const QString rate = formatGeneral(s.stopRate);
    // The sign is tested on the formatted text, so a negative rate gets no leading blank, just as
    // intLine does for integers.
    const bool negative = rate.startsWith(u'-');
    out += numberLine(rate, negative);
    return out;
}

QString opakConfigError()
{
    return QString::fromUtf8("Nastala chyba při čtení souboru OPAK.CFG.");
}

bool readOpakConfig(const QString &path, SeriesSettings &settings, Dialogs &dialogs)
{
    QFile f(path);
    // A file that cannot be opened and a file that fails to parse give the same message; after a
    // parse failure, the settings read before the bad line keep their new values.
    if (!f.open(QIODevice::ReadOnly) || !parseOpakConfig(decodeStationText(f.readAll()), settings)) {
        dialogs.messageBox(MessageIcon::Error, opakConfigError());
        return false;
    }
    return true;
}

bool writeOpakConfig(const QString &path, const SeriesSettings &settings, Dialogs &dialogs)
{
    if (!writeFileAtomically(path, formatOpakConfig(settings))) {
        dialogs.messageBox(MessageIcon::Error, opakConfigError());
        return false;
    }
    return true;
}

}  // namespace tessaly
