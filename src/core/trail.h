#pragma once
// The audit trail as the parts of the station see it: every change of a stored record (a kit,
// a result, the instrument settings, a calibration, a saved series) and every log-in is told to
// it. A change whose record lives in another file than the trail is written in three steps:
// the trail row first (not yet confirmed), then the change, then its confirmation. A trail row
// left without a confirmation is a change that may or may not have happened (the station was
// killed between the two); it is never a change that happened without a trail row.
//
// The real trail is a SQLite file of its own (store/audittrail.h); parts that run without one
// (tests of a single part) hold a null pointer and record nothing.

#include <QJsonObject>
#include <QString>
#include <functional>

namespace tessaly {

enum class TrailEvent {
    KitCreated,
    KitChanged,
    KitDeleted,
    KitExchanged,
    ResultStored,
    ResultDeleted,
    SettingsSaved,
    Calibration,
    SeriesSaved,
    Login,
    LoginFailed,
    OperatorLocked,
    StationCopied,  // an older station's own files copied onto the shared server
    BackupRestored, // the databases put back from a backup by the restore tool
    ResultSigned,   // a result approved or rejected by a second person's signature
};

// The code of an event as stored in the trail ("kit_changed") and its Czech name.
QString trailEventCode(TrailEvent event);
QString trailEventText(TrailEvent event);

struct TrailEntry {
    TrailEvent event = TrailEvent::Login;
    QString recordId;        // the record's ID (a kit or result number, a file name); may be empty
    QJsonObject oldValues;   // the record before the change (empty for a new record)
    QJsonObject newValues;   // the record after it (empty for a deletion)
    QString reason;          // the operator's reason where one is asked for
    QString operatorName;    // empty: the operator logged in now
};

class Trail {
public:
    virtual ~Trail() = default;

    // Writes `entry` as a row not yet confirmed and returns its number; 0 when the row could
    // not be written (errorText() tells why). A change must not go ahead without its row.
    virtual qint64 begin(const TrailEntry &entry) = 0;
    // The change of row `row` is done / was not done (the engine refused it). Both append a
    // row of their own: nothing written before is ever changed.
    virtual bool confirm(qint64 row) = 0;
    virtual bool abandon(qint64 row) = 0;
    // An event that changes no record (a log-in, a failed PIN): one row, final at once.
    virtual bool note(const TrailEntry &entry) = 0;

    virtual QString errorText() const = 0;
};

// Runs `change` between its trail row and that row's confirmation (with no trail: just runs
// it). Refused: the row could not be written, so the change was not run (`why` tells why).
enum class TrailedOutcome { Done, Failed, Refused };
TrailedOutcome runTrailed(Trail *trail, const TrailEntry &entry,
                          const std::function<bool()> &change, QString *why = nullptr);

// Czech sentence for a change refused because its trail row could not be written.
QString trailRefusedText(const QString &why);

}  // namespace tessaly
