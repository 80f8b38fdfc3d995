#pragma once
// The restore of a backup as a row of the trail it leaves behind: where the files came from,
// where the replaced ones were kept and how long the replaced trail was. A trail that steps
// back to an older copy says so itself.

#include <QString>

#include "store/backup.h"

namespace tessaly {

// Writes the row into the trail of `programFolder` after `restored` succeeded (a folder with
// no trail: nothing to write, true). `account` is the system account that ran the restore.
// False when the row cannot be written; `why` in Czech.
bool noteRestore(const QString &programFolder, const QString &backupFolder,
                 const RestoreReport &restored, const QString &account, QString *why = nullptr);

}  // namespace tessaly
