#pragma once
// The head of the audit trail kept beside the records: after every row appended to audit.db its
// number and hash are written into table Trail_Head of kit.db and Results.db (and into the
// manifest of every backup, and on the foot of every report and certificate). A trail file
// that is shorter than a head, or whose row under that number carries another hash, is not the
// trail the records were written with (rows cut off, an older copy, a file made anew).
//
// Only the station's own files carry a head: on a database server the trail and the records
// are tables of one database, guarded by the server's own rights.

#include <QString>
#include <QVector>

namespace tessaly {

class DatabaseConnection;

inline const QString kTrailHeadTable = QStringLiteral("Trail_Head");

struct TrailHead {
    qint64 row = 0;    // 0: no head
    QString hash;
    QString source;    // where it was read ("kit.db", "Results.db", "zaloha.txt")
    bool isSet() const { return row > 0 && !hash.isEmpty(); }
};

// The head kept in an open record database; no head (row 0) where it has none.
TrailHead readTrailHead(DatabaseConnection &db);
// Writes `head` into an open record database (table Trail_Head made where missing). Waits for
// nobody: a file held by another writer at this moment (the result being stored) is given the
// head with the next row. False when not written.
bool writeTrailHead(DatabaseConnection &db, const TrailHead &head);

// The heads of the record files at `paths` (missing files and files without a head left out).
// `copies`: the files are a backup's, opened without a byte of them changed.
QVector<TrailHead> readTrailHeads(const QStringList &paths, bool copies = false);
// The record files of a program folder that carry the trail's head (kit.db, Results.db); empty
// for a folder whose records are on a server.
QStringList trailHeadFiles(const QString &programFolder);

// The furthest of `heads` (the highest row), or no head.
TrailHead furthestHead(const QVector<TrailHead> &heads);

// How many characters of a hash are printed on a paper.
constexpr int kPrintedHashLength = 16;
// "Záznam auditu č. N, kontrolní součet 0123456789abcdef" (empty for no head).
QString trailHeadText(const TrailHead &head);

}  // namespace tessaly
