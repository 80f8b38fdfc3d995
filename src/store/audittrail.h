#pragma once
// The audit trail file audit.db in the program folder beside kit.db and Results.db: one table
// Trail that rows are only ever appended to (triggers refuse UPDATE and DELETE). Each row holds
// the time, the operator, the event, the record's ID, the record's old and new values as JSON,
// the operator's reason, its state and the hash of the previous row, and its own hash over all
// of that: a row changed or removed afterwards breaks the chain at that row.
//
// The hash is keyed: HMAC-SHA-256 with the station's key (audit.key in the program folder, made
// with random bytes at the first start, readable by the station's owner and group only), so a
// chain recomputed by anybody without the key does not pass. Trails written before the key
// was kept used plain SHA-256: their rows stay as they are and are checked by that rule; the
// station then writes a row "trail_keyed" and every row from it on is keyed. On a database
// server (shared by several stations) the rows stay unkeyed: the server's rights guard them.
//
// After every row its number and hash are written beside the records (store/trailhead.h); a
// trail shorter than that head, or with another row under its number, is refused at the start
// like a damaged file.
//
// A change is written as a row in state "pending" before the change, and confirmed afterwards
// by a row of its own in state "confirmed" (or "not_done" when the change failed) naming it.

#include <QHash>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/recordorigin.h"
#include "core/station.h"
#include "core/trail.h"
#include "store/database.h"
#include "store/trailhead.h"

namespace tessaly {

struct TrailRow {
    qint64 id = 0;
    QString time;       // ISO 8601 with the UTC offset
    QString operatorName;
    QString event;      // trailEventCode()
    QString recordId;
    QString oldValues;  // JSON text
    QString newValues;
    QString reason;
    QString state;      // "pending", "confirmed", "not_done", "final"
    qint64 refersTo = 0;
    QString prevHash;
    QString hash;
};

// What a change row came to: "potvrzeno", "nepotvrzeno", "neprovedeno" (a final row: empty).
enum class TrailOutcome { Final, Confirmed, NotConfirmed, NotDone };
QString trailOutcomeText(TrailOutcome outcome);

struct TrailCheck {
    bool readable = false;   // the file could be read at all
    bool intact = false;
    qint64 rows = 0;         // rows checked
    qint64 firstBroken = 0;  // the first row that does not follow from the one before
    QString why;             // engine error or what is wrong with that row
    bool cancelled = false;  // the check was stopped before its end
    qint64 keyedFrom = 0;    // the first row keyed with the station's key (0: none)
    TrailHead last;          // the last row of the trail
};

// The station's key file in the program folder and its length.
inline const QString kTrailKeyFile = QStringLiteral("audit.key");
constexpr int kTrailKeyBytes = 32;
// The event of the row from which on the trail is keyed (an older trail switched over).
inline const QString kTrailKeyedEvent = QStringLiteral("trail_keyed");
// The folder whose audit.key and record files go with the trail at `trailPath` (empty for a
// trail on a server).
QString trailFolder(const QString &trailPath);
// The key kept in `folder`; empty when there is none (`why` says what is wrong with a file
// that is there but is no key).
QByteArray readTrailKey(const QString &folder, QString *why = nullptr);
// Makes a new key in `folder` (random bytes, mode 0640); empty with `why` on failure.
QByteArray makeTrailKey(const QString &folder, QString *why = nullptr);

// What a check holds the trail against, and how far it goes.
struct TrailCheckOptions {
    QVector<TrailHead> heads;    // the heads the records (or a backup's manifest) carry
    QByteArray key;              // the station's key (empty: only unkeyed rows can be checked)
    bool keyedExpected = false;  // the trail must end in a keyed row
    qint64 tailRows = 0;         // 0: the whole chain; otherwise only the last rows
    // Called now and then from the thread that checks: rows done of all.
    std::function<void(qint64 done, qint64 total)> progress;
    const std::atomic<bool> *cancel = nullptr;
};
// "Auditní záznam je neporušený (N řádků)." or the first broken row, in Czech.
QString trailCheckText(const TrailCheck &check);

// The hash a row must carry: HMAC-SHA-256 with `key` (hex) over its fields and the previous
// row's hash; plain SHA-256 where `key` is empty (the rule of trails kept before the key).
QString trailRowHash(const TrailRow &row, const QByteArray &key = {});

class AuditTrail : public Trail {
public:
    // `ops` names the operator of each row (its operatorName when the entry names none).
    explicit AuditTrail(const OperatorState *ops = nullptr) : ops_(ops) {}

    // Where each row is written (the station and the MCA's serial), kept beside it in table
    // Trail_Origin in the row's own transaction. Without a source: the station named by
    // STANICE.CFG beside the trail (the computer's name for a trail on a server), no MCA.
    void setOrigin(OriginSource source) { origin_ = std::move(source); }
    // The origin of every row that has one, by row number (rows written before origins were
    // kept have none). False when they cannot be read.
    bool readOrigins(QHash<qint64, RecordOrigin> *origins);

    // Opens (creating where missing) the trail file and its table, checks the newest rows
    // against the heads the records carry (a quick check, done at the start) and makes the key
    // where the folder has none yet. A trail missing, shorter or otherwise than the records'
    // head is refused (false, errorText() says why) and never made anew. Without `create` an
    // existing file is opened as it is, to be read or checked.
    bool open(const QString &path, bool create = true);
    ~AuditTrail() override;
    // Opens a copy of a trail (a backup) to be read and checked without a byte of it changed.
    // The key of its folder is read (the rows are checked with it), nothing is made.
    bool openCopy(const QString &path);
    void close();
    bool isOpen() const { return db_.isOpen(); }
    QString path() const { return db_.path(); }

    qint64 begin(const TrailEntry &entry) override;
    bool confirm(qint64 row) override;
    bool abandon(qint64 row) override;
    bool note(const TrailEntry &entry) override;
    QString errorText() const override
    {
        return openError_.isEmpty() || db_.isOpen() ? db_.errorText() : openError_;
    }

    // Rows of one record (event codes starting with `eventPrefix`, e.g. "result_"), in order,
    // each with what became of it. Confirmation rows themselves are not listed.
    QVector<QPair<TrailRow, TrailOutcome>> history(const QString &eventPrefix,
                                                   const QString &recordId);
    // Every row in order (for the check and the tests).
    bool readAll(QVector<TrailRow> *rows);
    // Every row in order, handed to `visit` one at a time (read a part at a time: memory stays
    // flat however long the trail). False when the trail cannot be read.
    bool forEachRow(const std::function<void(const TrailRow &)> &visit);

    // Walks the whole chain, against the heads the records beside the file carry and with the
    // station's key.
    TrailCheck verify();
    // The check as `options` say, rows read a part at a time (memory stays flat however long
    // the trail is).
    TrailCheck check(const TrailCheckOptions &options);
    // The last row written or found at the open.
    TrailHead head() const { return head_; }
    // The last row as the file holds it now.
    TrailHead lastRow();
    // Whether the rows this trail appends are keyed.
    bool keyed() const { return !key_.isEmpty(); }

    // Called after a pending row has been written and before the change goes on (a test kills
    // the station here).
    void setAfterBegin(std::function<void(qint64)> hook) { afterBegin_ = std::move(hook); }

private:
    qint64 append(TrailRow row);
    qint64 appendOnce(TrailRow row);
    static constexpr int kTrailPatienceMs = 3000;
    qint64 closeRow(qint64 row, const QString &state);
    bool makeTable();
    // Table Trail_Origin and its guards, where missing.
    bool makeOriginTable();
    RecordOrigin originNow() const;
    // Checks the file just opened for writing (nothing written to it yet). False (and
    // openError_ set) when it is refused.
    bool checkBeforeWriting(const QString &path);
    // Makes the key where there is none, switches an older trail to the keyed sum and writes
    // the head beside the records.
    bool prepareForWriting(const QString &path);
    // Writes head_ into the record files beside the trail.
    void writeHeads();

    const OperatorState *ops_;
    QString folder_;
    QByteArray key_;
    bool keyExisted_ = false;
    bool copy_ = false;
    qint64 keyedFrom_ = 0;
    bool headsThere_ = false;
    bool headsOpened_ = false;
    TrailHead head_;
    std::vector<std::unique_ptr<DatabaseConnection>> headDbs_;
    QStringList headPaths_;
    DatabaseConnection db_;
    QString openError_;
    bool tableMade_ = false;
    bool originMade_ = false;
    OriginSource origin_;
    std::function<void(qint64)> afterBegin_;
};

// Checks the whole chain of the trail file at `path` against the heads of the records beside it
// and with the key of its folder (nothing is created or added to it). `progress` and `cancel`
// as TrailCheckOptions takes them: the check may run on a thread of its own.
TrailCheck verifyTrailFile(const QString &path,
                           std::function<void(qint64, qint64)> progress = {},
                           const std::atomic<bool> *cancel = nullptr);
// The same for a copy of the trail (a backup), read without a byte of it changed, against the
// heads the backup carries and with `key` (the station's).
TrailCheck verifyTrailCopy(const QString &path, const QVector<TrailHead> &heads = {},
                           const QByteArray &key = {});
// The check of a copy as one line in Czech: empty when the chain is whole, else what is broken.
QString trailChainProblem(const QString &path, const QVector<TrailHead> &heads = {},
                          const QByteArray &key = {});

// The trail lines of stored result `result` in the trail file at `path`, for its certificate:
// from the row that stored it on (a number freed by a deletion is used again: rows of an
// earlier result under the same number are left out), each "time, event, operator, outcome,
// reason". Empty when the file has none (a result stored before the trail was kept).
QStringList resultTrailLines(const QString &path, const ResultRecord &result);

// The last row of the trail at `path` (row 0 when there is none or it cannot be read): what a
// paper prints on its foot.
TrailHead trailFileHead(const QString &path);

// Czech name of an event code ("result_stored" to "Výsledek uložen").
QString trailEventTextOfCode(const QString &code);

// JSON of a kit and a result as the trail keeps them.
QJsonObject kitJson(const KitRecord &kit);
QJsonObject resultJson(const ResultRecord &result);

}  // namespace tessaly
