/*
 * Names where a record was made: the station name from its settings file, falling back to the host
 * name, plus the MCA serial the link reports. It also turns an origin into the Czech texts shown
 * on screens and papers.
 */
#include "recordorigin.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>

#include "core/station.h"

namespace tessaly {

QString stationName(const QString &programFolder)
{
    if (!programFolder.isEmpty()) {
        QFile f(QDir(programFolder).filePath(kStationNameFile));
        if (f.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(f.read(4096)).split(u'\n');
            if (lines.size() >= 2) {
                QString name = lines[1].trimmed();
                name.remove(QChar(0xFEFF));
                name.erase(std::remove_if(name.begin(), name.end(),
                                          [](QChar c) { return c.category() == QChar::Other_Control; }),
                           name.end());
                // A line left empty after cleaning falls back to the host name, the same as a
                // missing file.
                if (!name.isEmpty())
                    return name.left(80);
            }
        }
    }
    return QSysInfo::machineHostName();
}

// The name is captured by value and the station by reference, so the station must outlive the
// returned source.
OriginSource stationOriginSource(const Station &station)
{
    // The name is the station's for the whole run (read at its start, as the other settings
    // files); the MCA is whichever answered last.
    return [&station, name = stationName(station.programFolder)] {
        return RecordOrigin{name, station.link.mcaSerial()};
    };
}

QString originUnknownText()
{
    return QStringLiteral("neuvedeno");
}

QString originMcaText(const RecordOrigin &origin)
{
    return origin.mcaSerial.isEmpty() ? originUnknownText() : QStringLiteral("v. č. ") + origin.mcaSerial;
}

QString originLine(const std::optional<RecordOrigin> &origin)
{
    if (!origin)
        return originUnknownText();
    return origin->station + QStringLiteral(" · MCA ") + originMcaText(*origin);
}

}  // namespace tessaly
