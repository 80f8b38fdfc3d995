/*
 * Holds the built-in nuclide table and two uses of it: a lookup that compares normalised names, so
 * spellings that differ in case, blanks, hyphens or mass-first order still meet, and a writer that
 * turns the whole table into NUKLIDY.DAT text. Both walk the same static table, so NUKLIDY.DAT
 * numbers follow the table's order.
 */
#include "nuclides.h"

#include <QRegularExpression>

namespace mcasim {

const std::vector<Nuclide> &nuclideTable()
{
    // Line data: principal gamma and X-ray emissions (rounded); windows: about +-10 % around
    // the main photopeak, +-15 % for the low-energy Tl-201 X-rays.
    static const std::vector<Nuclide> table = {
        {"Tc-99m", {{140.51, 0.89}}, 126.6, 153.4},
        {"I-131", {{364.49, 0.815}, {636.99, 0.0716}, {284.31, 0.0612}, {80.19, 0.0262}, {722.91, 0.0177}}, 328.0, 401.0},
        {"F-18", {{511.0, 1.935}}, 460.0, 562.0},
        {"Ga-68", {{511.0, 1.78}, {1077.3, 0.0322}}, 460.0, 562.0},
        {"In-111", {{171.28, 0.906}, {245.35, 0.941}}, 154.0, 188.0},
        {"I-123", {{158.97, 0.833}, {528.96, 0.0139}}, 143.0, 175.0},
        {"Lu-177", {{208.37, 0.104}, {112.95, 0.062}}, 187.0, 229.0},
        {"Tl-201", {{70.8, 0.73}, {167.43, 0.100}, {135.34, 0.026}}, 60.0, 82.0},
        {"Co-57", {{122.06, 0.856}, {136.47, 0.107}}, 110.0, 134.0},
        {"Cs-137", {{661.66, 0.851}, {32.0, 0.07}}, 595.0, 728.0},
        {"Ba-133", {{356.01, 0.62}, {81.0, 0.34}, {302.85, 0.183}, {383.85, 0.089}, {276.4, 0.072}}, 320.0, 392.0},
        {"Ga-67", {{93.31, 0.39}, {184.58, 0.21}, {300.22, 0.166}, {393.53, 0.046}}, 84.0, 103.0},
        {"Cr-51", {{320.08, 0.099}}, 288.0, 352.0},
        {"Sm-153", {{103.18, 0.29}, {69.67, 0.047}}, 93.0, 114.0},
        {"Am-241", {{59.54, 0.359}}, 53.0, 66.0},
    };
    return table;
}

// Lower-cases and strips every hyphen and blank: "Tc-99m" and "TC 99M" both become "tc99m". Table
// names go through the same step, so any of these spellings matches.
static QString nuclideKey(const QString &name)
{
    QString k = name.toLower();
    k.remove(QLatin1Char('-'));
    k.remove(QLatin1Char(' '));
    return k;
}

const Nuclide *findNuclide(const QString &name)
{
    QString key = nuclideKey(name);
    // "99mTc" -> "tc99m"
    static const QRegularExpression massFirst(QStringLiteral("^(\\d+m?)([a-z]+)$"));
    const auto m = massFirst.match(key);
    if (m.hasMatch())
        key = m.captured(2) + m.captured(1);
    // First match wins; the pointer leads into the static table and stays valid for the program's
    // life.
    for (const Nuclide &n : nuclideTable()) {
        if (nuclideKey(n.name) == key)
            return &n;
    }
    return nullptr;
}

QByteArray nuklidyDatText()
{
    QByteArray out;
    int number = 1;
    for (const Nuclide &n : nuclideTable()) {
        // Numbering starts at 1; window limits get one decimal, so 460.0 is written "460.0".
        out += QByteArray::number(number++) + "\r\n";
        out += n.name.toLatin1() + "\r\n";
        out += QByteArray::number(n.windowLowKeV, 'f', 1) + "\r\n";
        out += QByteArray::number(n.windowHighKeV, 'f', 1) + "\r\n";
    }
    return out;
}

} // namespace mcasim
