#pragma once
// NUKLIDY.DAT: the nuclides the station knows, four lines a nuclide (number, name, lower and
// upper energy limit of its peak window in keV), nothing else in the file.

#include <QString>

#include "core/station.h"

namespace tessaly {

inline constexpr char kNuclideFileName[] = "NUKLIDY.DAT";

struct NuclideFileParse {
    NuclideList nuclides;  // the records read, in file order
    bool ok = false;
    QString error;  // why reading failed, in the operator's language
};

// Reads the whole file's text record by record until its end. A record cut short (a blank line
// after the last record starts a further record), more than 100 records, a number that does
// not fit its field or an energy line without a number make the reading fail.
NuclideFileParse parseNuclideFile(const QString &text);

// Reads NUKLIDY.DAT from `path` (UTF-8, else Windows-1250). A missing file fails too.
NuclideFileParse readNuclideFile(const QString &path);

}  // namespace tessaly
