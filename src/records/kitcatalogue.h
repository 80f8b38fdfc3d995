#pragma once
// The kit catalogue: table Kit of kit.db, read in ID order. The kit editor works on the rows
// held here; every change goes to the file at once and the rows are read again.

#include <QString>
#include <QVector>
#include <optional>

#include "core/station.h"
#include "records/database.h"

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
    QString errorText() const { return db_.errorText(); }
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

    // Stores a new row.
    bool insert(const KitRecord &kit);
    // Stores `kit` (its ID included) over the first row whose ID is `id`. False when there is
    // no such row or the engine fails.
    bool update(int id, const KitRecord &kit);
    // Deletes the first row whose ID is `id`.
    bool remove(int id);
    // Exchanges the numbers of two kits, in one transaction: one is parked at its number plus
    // 10000 meanwhile, so a power cut never leaves a kit parked. Nothing changes when either
    // number is not in the table or both are the same.
    bool exchange(int firstId, int secondId);

private:
    DatabaseConnection db_;
    QVector<KitRecord> rows_;
};

}  // namespace tessaly
