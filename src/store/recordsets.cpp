#include "recordsets.h"

#include "core/dialogs.h"
#include "core/station.h"

namespace tessaly {

bool bindRecordSets(Station &station, Dialogs &dialogs, RecordSets &sets, const QString &alreadyTold)
{
    // The same reason for both (a server out of reach) is told once.
    QStringList told;
    if (!alreadyTold.isEmpty())
        told << alreadyTold;
    const auto tell = [&](const QString &text) {
        if (told.contains(text))
            return;
        told << text;
        dialogs.messageBox(MessageIcon::Error, text);
    };
    const QString kitPath = station.kitDatabasePath.isEmpty()
                                ? databasePath(station.programFolder, kKitDatabaseFile)
                                : station.kitDatabasePath;
    const QString resultPath = station.resultsDatabasePath.isEmpty()
                                   ? databasePath(station.programFolder, kResultDatabaseFile)
                                   : station.resultsDatabasePath;
    sets.kits.setTrail(station.trail);
    sets.results.setTrail(station.trail);
    // Each result names this station and the MCA it was measured with.
    sets.results.setOrigin(stationOriginSource(station));
    bool ok = true;
    if (!sets.kits.open(kitPath) || !sets.kits.refresh()) {
        tell(sets.kits.errorText());
        // A file only held by another program for now is opened when the list is next filled.
        if (!sets.kits.heldAtOpen())
            sets.kits.close();
        ok = false;
    }
    if (!sets.results.open(resultPath) || !sets.results.readable()) {
        tell(sets.results.errorText());
        // A file only held by another program for now is opened when it is next needed.
        if (!sets.results.heldAtOpen())
            sets.results.close();
        ok = false;
    }
    return ok;
}

}  // namespace tessaly
