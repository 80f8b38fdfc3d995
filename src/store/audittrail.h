#pragma once
// The audit trail file audit.db in the program folder beside kit.db and Results.db: one table
// Trail that rows are only ever appended to (triggers refuse UPDATE and DELETE). Each row holds
// the time, the operator, the event, the record's ID, the record's old and new values as JSON,
// the operator's reason, its state and the SHA-256 hash of the previous row, and its own hash
// over all of that: a row changed or removed afterwards breaks the chain at that row.
//
// A change is written as a row in state "pending" before the change, and confirmed afterwards
// by a row of its own in state "confirmed" (or "not_done" when the change failed) naming it.

#include <QString>
#include <QVector>
#include <functional>

#include "core/station.h"
#include "core/trail.h"
#include "store/database.h"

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
    qint64 rows = 0;
    qint64 firstBroken = 0;  // the first row that does not follow from the one before
    QString why;             // engine error or what is wrong with that row
};
// "Auditní záznam je neporušený (N řádků)." or the first broken row, in Czech.
QString trailCheckText(const TrailCheck &check);

// The hash a row must carry: SHA-256 (hex) over its fields and the previous row's hash.
QString trailRowHash(const TrailRow &row);

class AuditTrail : public Trail {
public:
    // `ops` names the operator of each row (its operatorName when the entry names none).
    explicit AuditTrail(const OperatorState *ops = nullptr) : ops_(ops) {}

    // Opens (creating where missing) the trail file and its table. Without `create` an
    // existing file is opened as it is, to be read or checked.
    bool open(const QString &path, bool create = true);
    // Opens a copy of a trail (a backup) to be read and checked without a byte of it changed.
    bool openCopy(const QString &path) { openError_.clear(); return db_.openUnchanging(path); }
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

    // Walks the whole chain.
    TrailCheck verify();

    // Called after a pending row has been written and before the change goes on (a test kills
    // the station here).
    void setAfterBegin(std::function<void(qint64)> hook) { afterBegin_ = std::move(hook); }

private:
    qint64 append(TrailRow row);
    qint64 appendOnce(TrailRow row);
    static constexpr int kTrailPatienceMs = 3000;
    qint64 closeRow(qint64 row, const QString &state);
    bool makeTable();

    const OperatorState *ops_;
    DatabaseConnection db_;
    QString openError_;
    bool tableMade_ = false;
    std::function<void(qint64)> afterBegin_;
};

// Checks the chain of the trail file at `path` (nothing is created or added to it).
TrailCheck verifyTrailFile(const QString &path);
// The same for a copy of the trail (a backup), read without a byte of it changed.
TrailCheck verifyTrailCopy(const QString &path);
// The check of a copy as one line in Czech: empty when the chain is whole, else what is broken.
QString trailChainProblem(const QString &path);

// The trail lines of stored result `result` in the trail file at `path`, for its certificate:
// from the row that stored it on (a number freed by a deletion is used again: rows of an
// earlier result under the same number are left out), each "time, event, operator, outcome,
// reason". Empty when the file has none (a result stored before the trail was kept).
QStringList resultTrailLines(const QString &path, const ResultRecord &result);

// Czech name of an event code ("result_stored" to "Výsledek uložen").
QString trailEventTextOfCode(const QString &code);

// JSON of a kit and a result as the trail keeps them.
QJsonObject kitJson(const KitRecord &kit);
QJsonObject resultJson(const ResultRecord &result);

}  // namespace tessaly
