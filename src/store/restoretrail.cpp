/*
 * Records a completed backup restore as one BackupRestored row in the restored trail, naming the
 * source folder, where the replaced files were kept and which files came back. When the kept copy
 * of the old trail can be opened, the row also notes that copy's last row number.
 */
#include "store/restoretrail.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include "store/audittrail.h"
#include "store/database.h"

namespace tessaly {

bool noteRestore(const QString &programFolder, const QString &backupFolder,
                 const RestoreReport &restored, const QString &account, QString *why)
{
    const QString trailPath = databasePath(programFolder, kAuditDatabaseFile);
    // A folder without a trail file has nothing to record, which counts as success.
    if (!QFileInfo::exists(trailPath))
        return true;
    // The length of the trail that was replaced: the number of its last row, in its kept copy.
    qint64 replacedRows = -1;
    const QString kept = QDir(restored.savedTo).filePath(kAuditDatabaseFile);
    if (QFileInfo::exists(kept)) {
        AuditTrail old;
        // replacedRows stays -1 when the kept copy is absent or cannot be opened, and its key is
        // then left out of the row.
        if (old.openCopy(kept))
            replacedRows = old.lastRow().row;
    }
    AuditTrail trail;
    if (!trail.open(trailPath, false)) {
        if (why)
            *why = trail.errorText();
        return false;
    }
    TrailEntry entry;
    entry.event = TrailEvent::BackupRestored;
    // The backup folder's last path component stands as the record ID.
    entry.recordId = QFileInfo(backupFolder).fileName();
    entry.operatorName = account;
    entry.newValues.insert(QStringLiteral("from"), QFileInfo(backupFolder).absoluteFilePath());
    entry.newValues.insert(QStringLiteral("kept"), QFileInfo(restored.savedTo).absoluteFilePath());
    entry.newValues.insert(QStringLiteral("files"), QJsonArray::fromStringList(restored.restored));
    if (replacedRows >= 0)
        entry.newValues.insert(QStringLiteral("replaced_trail_rows"), replacedRows);
    if (!trail.note(entry)) {
        if (why)
            *why = trail.errorText();
        return false;
    }
    return true;
}

}  // namespace tessaly
