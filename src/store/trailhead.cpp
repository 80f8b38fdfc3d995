/*
 * Reads and writes the audit trail's head, the single row with Place 1 in table Trail_Head, in a
 * station's record databases. readTrailHead reads it from an open connection, and readTrailHeads
 * opens each listed local file in turn and gathers the heads it finds. furthestHead picks the
 * highest row among them, and trailHeadText turns a head into the line printed on paper. Only
 * local files are written; a server connection is refused.
 */
#include "trailhead.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include "store/database.h"
#include "store/serverconfig.h"

namespace tessaly {

TrailHead readTrailHead(DatabaseConnection &db)
{
    TrailHead head;
    if (!db.isOpen())
        return head;
    QSqlQuery q;
    // The table is looked up first, so a file without Trail_Head gives no head instead of a failed
    // SELECT.
    if (!db.prepareAndExec(q, dialect::tableExists(db.engine()), {kTrailHeadTable}) || !q.next())
        return head;
    q = QSqlQuery();
    if (!db.prepareAndExec(q, QStringLiteral("SELECT Row_Number, Hash FROM Trail_Head WHERE Place = 1"))
        || !q.next())
        return head;
    head.row = q.value(0).toLongLong();
    head.hash = q.value(1).toString();
    // Only the file name is kept, e.g. "/stanice/kit.db" gives "kit.db".
    head.source = QFileInfo(db.path()).fileName();
    return head;
}

bool writeTrailHead(DatabaseConnection &db, const TrailHead &head)
{
    if (!db.isOpen() || db.isServer())
        return false;
    // The table is made before the insert. INSERT OR REPLACE on Place 1 keeps exactly one row,
    // overwriting the previous head.
    return db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Trail_Head (Place INTEGER PRIMARY KEY, "
                                  "Row_Number INTEGER NOT NULL, Hash TEXT NOT NULL)"))
           && db.exec(QStringLiteral("INSERT OR REPLACE INTO Trail_Head (Place, Row_Number, Hash) "
                                     "VALUES (1, ?, ?)"),
                      {head.row, head.hash});
}

QVector<TrailHead> readTrailHeads(const QStringList &paths, bool copies)
{
    QVector<TrailHead> heads;
    for (const QString &path : paths) {
        // Server locations and paths that are not existing files are skipped without an error.
        if (isServerLocation(path) || !QFileInfo(path).isFile())
            continue;
        DatabaseConnection db;
        if (!(copies ? db.openUnchanging(path) : db.open(path, false)))
            continue;
        const TrailHead head = readTrailHead(db);
        // Heads with row 0 or an empty hash are dropped.
        if (head.isSet())
            heads << head;
    }
    return heads;
}

QStringList trailHeadFiles(const QString &programFolder)
{
    if (hasServerSettings(programFolder))
        return {};
    return {databasePath(programFolder, kKitDatabaseFile),
            databasePath(programFolder, kResultDatabaseFile)};
}

TrailHead furthestHead(const QVector<TrailHead> &heads)
{
    TrailHead best;
    for (const TrailHead &h : heads)
        if (h.isSet() && h.row > best.row)
            best = h;
    return best;
}

QString trailHeadText(const TrailHead &head)
{
    if (!head.isSet())
        return {};
    // Only the first kPrintedHashLength (16) characters of the hash are printed.
    return QStringLiteral("Záznam auditu č. %1, kontrolní součet %2")
        .arg(head.row)
        .arg(head.hash.left(kPrintedHashLength));
}

}  // namespace tessaly
