/*
 * Provides the Station's file-path helper, the table of method names and the version line.
 */
#include "station.h"

#include <QDir>

namespace tessaly {

QString Station::path(const QString &name) const
{
    // Names are resolved against programFolder; QDir::filePath returns an absolute name unchanged.
    return QDir(programFolder).filePath(name);
}

void fillMethodTable(MethodTable &table)
{
    static const char *const names[] = {
        "?",
        "CHROMATOGRAFIE I",
        "CHROMATOGRAFIE II",
        "CHROMATOGRAFIE III",
        "CHROMATOGRAFIE IV",
        "CHROMATOGRAFIE V",
        "CHROMATOGRAFIE VI",
        "CENTRIFUGACE",
        "EXTRAKCE",
        "FILTRACE",
        "CHROMATOGRAFIE VII",
        "CHROMATOGRAFIE VIII",
        "EXTRAKCE V P.FÁZI I",
        "EXTRAKCE V P.FÁZI II",
    };
    // Clearing first leaves slots 14 and 15 empty whatever the table held before.
    for (auto &s : table)
        s.clear();
    for (int i = 0; i < 14; ++i)
        table[std::size_t(i)] = QString::fromUtf8(names[i]);
}

QString versionLine()
{
    return QStringLiteral("Tessaly ver.%1.%2.%3")
        .arg(TESSALY_VERSION_MAJOR)
        .arg(TESSALY_VERSION_MINOR)
        .arg(TESSALY_VERSION_PATCH);
}

}  // namespace tessaly
