#pragma once
// The two record sets the station keeps open for the whole run: the kit catalogue and the
// results table. Bound when the main window loads.

#include "store/kitcatalogue.h"
#include "store/resultstore.h"

namespace tessaly {

class Dialogs;
struct Station;

struct RecordSets {
    KitCatalogue kits;
    ResultStore results;
};

// Opens both files named by the station's database paths. A file that cannot be opened (or
// is damaged) is reported in an error box naming it; the other one is opened all the same and
// the lists that need the failed one stay empty. Returns true when both are open.
// A message that is the same as `alreadyTold` (a server out of reach, told once for the trail) is
// not shown again.
bool bindRecordSets(Station &station, Dialogs &dialogs, RecordSets &sets,
                    const QString &alreadyTold = {});

}  // namespace tessaly
