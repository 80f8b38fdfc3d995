#pragma once
// Why a file of the station could not be written, told to the operator in Czech: the disk is
// full, the folder is read-only, or the system refused it for another reason (its own words).

#include <QString>

namespace tessaly {

enum class StorageFault { None, DiskFull, ReadOnly, NoPermission };

// Looks at the folder that holds `path` (or `path` itself when it is a folder; a missing folder
// is looked at through its nearest existing parent): a read-only mount, a folder or file that
// may not be written, or less free space than `neededBytes` plus a few blocks.
StorageFault probeStorage(const QString &path, qint64 neededBytes = 0);

// One Czech sentence for the operator, e.g. "Disk je plný: na disku nezbylo volné místo.";
// empty for StorageFault::None.
QString storageFaultText(StorageFault fault);

// The reason a write to `path` failed, for the operator. `systemText` is the system's own
// description of the failure (errno text); it decides where it names a full disk or a read-only
// file system, otherwise the folder is looked at. Where nothing explains it, the system's text
// is given as it is.
QString storageFailureReason(const QString &path, const QString &systemText,
                             qint64 neededBytes = 0);

}  // namespace tessaly
