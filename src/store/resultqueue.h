#pragma once
// The local queue of measured results that the database server could not take when they were
// measured (the network or the server down): the SQLite file fronta.db in the program folder.
// Each queued result keeps a token of its own; the server records the token with the result in
// the same transaction, so a result sent twice (the answer to its first sending lost) is stored
// once. The queue is sent in the order it was filled.

#include <QString>
#include <optional>

#include "core/recordorigin.h"
#include "core/station.h"
#include "store/database.h"
#include "store/resultrawdata.h"

namespace tessaly {

inline const QString kResultQueueFile = QStringLiteral("fronta.db");

struct QueuedResult {
    qint64 seq = 0;
    QString token;
    ResultRecord result;
    std::optional<StoredRawData> raw;
    // Where it was measured; nothing for a result queued before origins were kept.
    std::optional<RecordOrigin> origin;
};

class ResultQueue {
public:
    // The queue file at `path`; made when the first result is queued.
    void setPath(const QString &path) { path_ = path; }
    QString path() const { return path_; }

    // Keeps `result` (and its counts) at the end of the queue. False (errorText()) when the file
    // cannot be written.
    bool push(const ResultRecord &result, const StoredRawData *raw, const RecordOrigin &origin);
    // The number waiting (0 without a file; -1 when it cannot be read).
    int count();
    // The first waiting result.
    std::optional<QueuedResult> first();
    // Removes an entry once the server has it.
    bool drop(qint64 seq);
    QString errorText() const { return db_.errorText(); }

private:
    bool ready(bool create);

    QString path_;
    DatabaseConnection db_;
};

}  // namespace tessaly
