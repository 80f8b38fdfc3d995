/*
 * Turns the text of NUKLIDY.DAT into a NuclideList. readNuclideFile opens and decodes the file,
 * parseNuclideFile walks it four lines to a record, and readEnergy checks each energy line. The
 * first bad record stops the parse with ok false and a Czech message naming the 1-based file line;
 * the records before it stay in the result.
 */
#include "nuclidefile.h"

#include <QFile>
#include <cfloat>
#include <cmath>

#include "core/numbers.h"
#include "core/textfile.h"

namespace tessaly {

namespace {

// Accepts a line only when parseDecimal finds a number and the same text, commas turned to dots,
// also reads as a finite double whose size fits a float; otherwise `value` is left untouched.
bool readEnergy(const QString &line, float &value)
{
    bool found = false;
    const float v = parseDecimal(line, &found);
    QString dotted = line;
    dotted.replace(u',', u'.');
    const double wide = leadingNumber(dotted);
    if (!found || !std::isfinite(v) || !std::isfinite(wide) || std::fabs(wide) > double(FLT_MAX))
        return false;
    value = v;
    return true;
}

}  // namespace

NuclideFileParse parseNuclideFile(const QString &text)
{
    NuclideFileParse r;
    const QStringList lines = splitLines(text);
    // Returns a copy of r marked failed, so each check below can end the parse with a single
    // return.
    const auto fail = [&r](const QString &why) {
        r.ok = false;
        r.error = why;
        return r;
    };

    // `at` is the first line of a record: 0, 4, 8 and so on.
    for (qsizetype at = 0; at < lines.size(); at += 4) {
        const int record = int(at / 4) + 1;
        // Checked before the length test, so a cut-short record past the limit reports too many
        // nuclides.
        if (record > kMaxNuclides)
            return fail(QStringLiteral("soubor NUKLIDY.DAT obsahuje více než %1 nuklidů")
                            .arg(kMaxNuclides));
        if (at + 4 > lines.size())
            return fail(QStringLiteral("soubor NUKLIDY.DAT končí uprostřed záznamu %1 (řádek %2)")
                            .arg(record)
                            .arg(lines.size() + 1));
        Nuclide n;
        const double number = leadingNumber(lines[at]);
        if (!fitsInt16(number))
            return fail(QStringLiteral("číslo nuklidu na řádku %1 souboru NUKLIDY.DAT je mimo rozsah")
                            .arg(at + 1));
        // fitsInt16 guards the range first, so the rounded value cannot overflow the cast.
        n.number = static_cast<std::int16_t>(roundHalfEven(number));
        n.name = lines[at + 1];
        // A control character is no part of a nuclide's name; stored with a result it would
        // corrupt every list and report that shows it.
        for (const QChar c : n.name)
            if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
                return fail(QStringLiteral("název nuklidu na řádku %1 souboru NUKLIDY.DAT "
                                           "obsahuje řídicí znak")
                                .arg(at + 2));
        if (!readEnergy(lines[at + 2], n.windowLowKeV))
            return fail(QStringLiteral("chybná energie na řádku %1 souboru NUKLIDY.DAT").arg(at + 3));
        if (!readEnergy(lines[at + 3], n.windowHighKeV))
            return fail(QStringLiteral("chybná energie na řádku %1 souboru NUKLIDY.DAT").arg(at + 4));
        r.nuclides.append(n);
    }
    r.ok = true;
    return r;
}

NuclideFileParse readNuclideFile(const QString &path)
{
    QFile f(path);
    // r keeps ok false from its default, so the caller sees a failure with only the open error
    // set.
    if (!f.open(QIODevice::ReadOnly)) {
        NuclideFileParse r;
        r.error = QStringLiteral("soubor NUKLIDY.DAT nelze otevřít: %1").arg(f.errorString());
        return r;
    }
    return parseNuclideFile(decodeStationText(f.readAll()));
}

}  // namespace tessaly
