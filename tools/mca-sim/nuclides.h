#pragma once
// Nuclides that a radiopharmacy puts in front of the detector: their gamma and X-ray lines and
// the usual energy window of each (the window a station's NUKLIDY.DAT gives for it).

#include <QString>
#include <vector>

namespace mcasim {

struct GammaLine {
    double keV;       // line energy
    double intensity; // photons per decay
};

struct Nuclide {
    QString name;               // as written in scripts and NUKLIDY.DAT, e.g. "Tc-99m"
    std::vector<GammaLine> lines;
    double windowLowKeV;        // usual counting window
    double windowHighKeV;
};

// The built-in table, in a stable order (also the order of the NUKLIDY.DAT that
// nuklidyDatText() writes).
const std::vector<Nuclide> &nuclideTable();

// Looks a nuclide up by name, ignoring case, blanks and "-" ("tc99m", "TC-99M", "Tc-99m").
// Also accepts the mass-first spelling "99mTc". nullptr when unknown.
const Nuclide *findNuclide(const QString &name);

// The whole table as a NUKLIDY.DAT: four lines a nuclide (number, name, lower and upper window
// limit in keV), each ended by CR LF.
QByteArray nuklidyDatText();

} // namespace mcasim
