#pragma once
// The kit catalogue: table Kit of kit.db, read in ID order. The kit editor works on the rows
// held here; every change goes to the file at once and the rows are read again.

#include <QString>
#include <QVector>
#include <optional>

#include "core/station.h"
#include "core/trail.h"
#include "store/database.h"

namespace tessaly {

class KitCatalogue {
public:
    KitCatalogue() = default;

    // Opens kit.db at `path` (never creating it). On failure errorText() names the file.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return db_.isOpen(); }
    // Opens the file again when the last open() failed only because another program held it
    // (at the start); true when the catalogue is open afterwards.
    bool reopen() { return db_.isOpen() || (db_.heldAtOpen() && db_.open(db_.path(), false)); }
    bool heldAtOpen() const { return db_.heldAtOpen(); }
    // Why the last change failed: its trail row could not be written, or the engine's reason.
    QString errorText() const { return trailError_.isEmpty() ? db_.errorText() : trailError_; }
    QString engineError() const { return db_.engineError(); }

    // Reads the whole table again, ordered by ID ("Select * from Kit order by ID").
    // An empty number (a row from before the upgrade) reads as 0.
    bool refresh();
    const QVector<KitRecord> &rows() const { return rows_; }
    int count() const { return int(rows_.size()); }

    // The first row with this ID, read from the file.
    std::optional<KitRecord> find(int id);

    // ID for a new kit: one more than the highest in the table, 1 when it is empty.
    int nextId();

    // Where each change is traced (null: nowhere). With a trail, every change below writes its
    // trail row first and is not made when that row cannot be written.
    void setTrail(Trail *trail) { trail_ = trail; }

    // Stores a new row.
    bool insert(const KitRecord &kit);
    // Stores `kit` (its ID included) over the first row whose ID is `id`. False when there is
    // no such row or the engine fails. `reason`: the operator's, for the trail.
    bool update(int id, const KitRecord &kit, const QString &reason = {});
    // Deletes the first row whose ID is `id`.
    bool remove(int id, const QString &reason = {});
    // Exchanges the numbers of two kits, in one transaction: one is parked at its number plus
    // 10000 meanwhile, so a power cut never leaves a kit parked. Nothing changes when either
    // number is not in the table or both are the same.
    bool exchange(int firstId, int secondId);

private:
    bool insertRow(const KitRecord &kit);
    bool updateRow(int id, const KitRecord &kit);
    bool removeRow(int id);
    bool exchangeRows(int firstId, int secondId);
    bool trailed(const TrailEntry &entry, const std::function<bool()> &change);

    Trail *trail_ = nullptr;
    QString trailError_;
    DatabaseConnection db_;
    QVector<KitRecord> rows_;
};

}  // namespace tessaly
