#pragma once
// The results database: table Result of Results.db. The measurement appends a row after each
// pass; the results browser lists, reads and deletes rows.

#include <QHash>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "core/recordorigin.h"
#include "core/station.h"
#include "core/trail.h"
#include "store/database.h"
#include "store/resultqueue.h"
#include "store/resultrawdata.h"
#include "store/resultsignature.h"

namespace tessaly {

// Which results to list.
struct ResultFilter {
    enum class Order { ByDate, ById };
    // No range: every result. With a range: from the start of the day of `from` up to `to`
    // (both ends included).
    bool dateRange = false;
    QDateTime from, to;
    // A result is listed when its kit name contains any of these names (taken literally:
    // "%", "_", "*" and quotes in a name are plain characters). Empty: no condition on names.
    QStringList kitNames;
    Order order = Order::ByDate;
};

class ResultStore {
public:
    ResultStore() = default;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return db_.isOpen(); }
    // Why the last change failed: its trail row could not be written, or the engine's reason.
    QString errorText() const { return trailError_.isEmpty() ? db_.errorText() : trailError_; }

    // Where each stored or deleted result is traced (null: nowhere). With a trail, a result is
    // neither stored nor deleted when its trail row cannot be written.
    void setTrail(Trail *trail) { trail_ = trail; }
    // Where each stored result was measured (the station and its MCA), asked when the result is
    // stored or queued and kept beside it in table Result_Origin, in the same transaction. Without
    // a source: the station named by STANICE.CFG beside the records, with no MCA serial.
    void setOrigin(OriginSource source) { origin_ = std::move(source); }
    QString engineError() const { return db_.engineError(); }

    // Appends `result` as a new row numbered one above the highest ID of the whole table
    // (1 when empty); the number is chosen and the row stored in one transaction. Sets
    // `result.id` and returns it; on failure returns nothing and errorText() tells why.
    // An empty `datumMereni` is stored as the current time.
    // With `raw`, the counts behind the result go into table Result_Data under the same ID in
    // the same transaction: both rows are stored, or neither.
    // On a server, results waiting in the local queue are sent first (they were measured
    // first); while they cannot be sent, neither is this one.
    std::optional<int> append(ResultRecord &result, const StoredRawData *raw = nullptr);
    // append() for a measured result: while another program holds the file the row is tried
    // again for up to `patienceMs`, the window staying alive between tries. A refusal then
    // still says why (errorText(), inUse()); the row stays with the caller to try once more.
    std::optional<int> appendWhenFree(ResultRecord &result, const StoredRawData *raw = nullptr,
                                      int patienceMs = kStorePatienceMs);
    static constexpr int kStorePatienceMs = 3000;
    // Whether the last failure was another program holding the file.
    bool inUse() const { return db_.inUse(); }
    // Whether the last failure was the database server out of reach (network or server down).
    bool serverUnreachable() const { return db_.serverUnreachable(); }
    bool onServer() const { return db_.isServer(); }

    // The local queue (fronta.db in the program folder) of results the server could not take.
    // queueResult keeps one there; false when even that file cannot be written (errorText()).
    bool queueResult(const ResultRecord &result, const StoredRawData *raw);
    // Results waiting to be sent (0 when none or not on a server).
    int waitingCount();
    // Sends the waiting results in order, each once; stops at the first the server refuses.
    // The number sent.
    int sendWaiting();
    // Opens the file named at the last open() again when that open failed only because another
    // program held the file (at the start): a later list or store is not refused for a reason
    // gone by. True when the store is open afterwards.
    bool reopen();
    bool heldAtOpen() const { return db_.heldAtOpen(); }

    // The counts kept with result `id`; nothing for a result stored without them. Without
    // `withSpectra` the spectra are left unread (zero): the counts alone are quicker to read.
    std::optional<StoredRawData> readRaw(int id, bool withSpectra = true);

    // SHA-256 of the counts kept with result `id` as they are stored (store/resultverdict.h:
    // countsHash); empty when there are none.
    QString countsHashOf(int id);

    // Where result `id` was measured; nothing for a result stored before origins were kept.
    std::optional<RecordOrigin> readOrigin(int id);
    // The same for a chunk of results, read together; in their order.
    QVector<std::optional<RecordOrigin>> originsFor(const QVector<ResultRecord> &results);

    // The verdict result `id` was released with; nothing for a result stored without one.
    std::optional<ReleasedVerdict> readVerdict(int id);
    // The verdict every window, paper and export shows for `result`: the one it was released
    // with, or for a result stored before verdicts were kept, its verdict judged once by the
    // result window's rule from the row and its counts (judgedLater).
    ReleasedVerdict verdictFor(const ResultRecord &result);
    // The same for a chunk of results, read together; in their order.
    QVector<ReleasedVerdict> verdictsFor(const QVector<ResultRecord> &results);

    // The content hash a signature binds (store/resultsignature.h): `result`'s row with the
    // counts and the verdict the table keeps under its ID now.
    QString contentHashOf(const ResultRecord &result);
    // Where each of `results` stands in its review: its last signature, void where the content
    // changed after it; in their order. Nothing signed (or no table yet): "measured".
    QVector<ResultReview> reviewsFor(const QVector<ResultRecord> &results);
    ResultReview reviewFor(const ResultRecord &result) { return reviewsFor({result}).front(); }
    // Stores `signature` on result `shown` (the row as the approver saw it, with the content
    // hash `shownHash` it had then) and its trail row, in one transaction. Refused, with
    // errorText() in Czech, when the row was changed or deleted meanwhile, when a signature
    // that still holds was given meanwhile, or when the signer measured the result. Fills in
    // the signature's result, time (now, with its UTC offset) and hash.
    bool sign(const ResultRecord &shown, const QString &shownHash, ResultSignature &signature);

    // Rows matching `filter`, in its order. False on an engine failure.
    bool select(const ResultFilter &filter, QVector<ResultRecord> *rows);

    // The first row with this ID; nothing when there is none (or on failure, see errorText()).
    std::optional<ResultRecord> read(int id);

    // Deletes the first row with this ID (and the counts kept with it). False when there was
    // none or on failure.
    // `reason`: the operator's, for the trail.
    bool remove(int id, const QString &reason = {});

    // Highest ID in the table (0 when empty, -1 on failure); the number of rows.
    int highestId();
    int count();
    // True when table Result can be read (one row is looked at, not counted over the table).
    bool readable();

private:
    bool removeRow(int id);
    // Stores one row; with `token` (a queued result) a row already stored under that token is
    // not stored again and its ID is returned.
    std::optional<int> appendRow(ResultRecord &result, const StoredRawData *raw, const QString &token,
                                 const RecordOrigin &origin);
    RecordOrigin originNow() const;
    OriginSource origin_;
    QString folder_;  // the folder of the records (of the settings file, for a server)
    ResultQueue queue_;

    Trail *trail_ = nullptr;
    QString trailError_;
    QString idMark_;  // the file of the result number mark (empty on a server)
    // Trail rows of stores whose commit lost its answer, by token (confirmed or abandoned by
    // the next try with the same token).
    QHash<QString, qint64> uncertain_;
    DatabaseConnection db_;
};

}  // namespace tessaly
