#pragma once
// The records held against the audit trail. Every stored result and every kit has its image in
// the trail row that stored or changed it: the result's row with the hash of the counts kept
// with it and the verdict it was released with, the kit's row. The check replays the trail
// (the last confirmed image of each record; a change the station could not confirm before it
// stopped counts where the record matches it), then names every record that differs from its
// image or has none, and every result whose stored rates do not follow from its own counts.
// A result stored before the trail was kept (dated before the trail's first row) has no image
// and is counted apart, not named.

#include <QString>
#include <QVector>
#include <functional>

#include "store/audittrail.h"

namespace tessaly {

class KitCatalogue;
class ResultStore;

struct RecordFinding {
    QString record;  // "výsledek č. 4", "kit č. 2"
    QString what;    // what differs, in Czech
};

struct RecordCheck {
    bool readable = false;     // the records and the trail could be read
    qint64 results = 0;        // results checked
    qint64 kits = 0;           // kits checked
    qint64 olderThanTrail = 0; // results stored before the trail was kept
    QVector<RecordFinding> findings;
    QString why;               // what could not be read
};

// Holds the records against `trail` (every row of the trail, in order).
RecordCheck checkRecords(const QVector<TrailRow> &trail, ResultStore &results, KitCatalogue &kits);
// The same with the trail walked row by row in order (AuditTrail::forEachRow; walked twice),
// so that no more than the images of the records is held. A walk that fails: not readable.
using TrailWalk = std::function<bool(const std::function<void(const TrailRow &)> &visit)>;
RecordCheck checkRecords(const TrailWalk &walk, ResultStore &results, KitCatalogue &kits);

// The check in Czech, one line a finding (at most `listed` of them named).
QString recordCheckText(const RecordCheck &check, int listed = 12);

}  // namespace tessaly
