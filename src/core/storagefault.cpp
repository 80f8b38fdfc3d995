/*
 * Explains a failed write to the operator in Czech. probeStorage checks the nearest existing
 * folder for a read-only mount, missing write permission on the folder or the file, too few free
 * blocks or no free inodes, in that order. storageFailureReason first looks for a system error
 * text inside the given message and probes the disk only when none matches. It falls back to a
 * generic line carrying the system text.
 */
#include "storagefault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tessaly {

namespace {

// The nearest existing folder at or above `path`.
QString existingFolder(const QString &path)
{
    QFileInfo info(path);
    QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // A file or folder not yet created is judged by the closest ancestor that exists.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        // At the root absolutePath returns the same folder, which ends the climb.
        if (up == folder)
            break;
        folder = up;
    }
    return folder;
}

bool mentions(const QString &text, int errorCode)
{
    // Matches the system's text for an errno value inside the message, ignoring case.
    const QString sys = qt_error_string(errorCode);
    return !text.isEmpty() && !sys.isEmpty() && text.contains(sys, Qt::CaseInsensitive);
}

}  // namespace

StorageFault probeStorage(const QString &path, qint64 neededBytes)
{
    const QString folder = existingFolder(path);
    if (folder.isEmpty())
        return StorageFault::None;
    const QByteArray native = QFile::encodeName(folder);
    struct statvfs vfs {};
    const bool haveVfs = ::statvfs(native.constData(), &vfs) == 0;
    // A read-only mount is reported as such even when permissions alone would also refuse the
    // write.
    if (haveVfs && (vfs.f_flag & ST_RDONLY))
        return StorageFault::ReadOnly;
    if (::access(native.constData(), W_OK) != 0)
        return errno == EROFS ? StorageFault::ReadOnly : StorageFault::NoPermission;
    const QFileInfo file(path);
    if (file.exists() && !file.isDir()
        && ::access(QFile::encodeName(file.absoluteFilePath()).constData(), W_OK) != 0)
        return errno == EROFS ? StorageFault::ReadOnly : StorageFault::NoPermission;
    if (haveVfs) {
        // f_frsize is the unit of f_bavail; f_bsize is used only when it is 0.
        const qint64 block = qint64(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
        const qint64 freeBytes = qint64(vfs.f_bavail) * block;
        // A file takes whole blocks, and its folder entry may need one more.
        if (freeBytes < std::max<qint64>(neededBytes, 0) + 4 * block)
            return StorageFault::DiskFull;
        // Free blocks are useless when no inode is left; file systems reporting no inodes (f_files
        // 0) are skipped.
        if (vfs.f_files > 0 && vfs.f_favail == 0)
            return StorageFault::DiskFull;
    }
    return StorageFault::None;
}

QString storageFaultText(StorageFault fault)
{
    switch (fault) {
    case StorageFault::DiskFull:
        return QStringLiteral("Disk je plný: na disku nezbylo volné místo.");
    case StorageFault::ReadOnly:
        return QStringLiteral("Složka je jen pro čtení: disk je připojen pouze pro čtení.");
    case StorageFault::NoPermission:
        return QStringLiteral("Do složky nelze zapisovat: chybí oprávnění k zápisu.");
    case StorageFault::None:
        break;
    }
    return {};
}

QString storageFailureReason(const QString &path, const QString &systemText, qint64 neededBytes)
{
    StorageFault fault = StorageFault::None;
    // The message itself decides first, so a full disk or a quota named in it wins over what a
    // probe finds now.
    if (mentions(systemText, ENOSPC) || mentions(systemText, EDQUOT))
        fault = StorageFault::DiskFull;
    else if (mentions(systemText, EROFS))
        fault = StorageFault::ReadOnly;
    else
        fault = probeStorage(path, neededBytes);
    if (fault != StorageFault::None)
        return storageFaultText(fault);
    const QString sys = systemText.trimmed();
    return sys.isEmpty() ? QStringLiteral("Zápis na disk se nezdařil.")
                         : QStringLiteral("Zápis na disk se nezdařil: %1").arg(sys);
}

}  // namespace tessaly
