/*
 * Wraps a QLockFile at tessaly.lock in the program folder. acquire tries once without waiting and,
 * when another process holds the file, reads who holds it. busyText turns that holder information
 * into a Czech message. The lock stays held for as long as this object and its QLockFile live.
 */
#include "core/stationlock.h"

#include <QDir>
#include <QLockFile>

namespace tessaly {

StationLock::StationLock(const QString &programFolder)
    : folder_(programFolder), path_(QDir(programFolder).filePath(kStationLockFile)),
      lock_(std::make_unique<QLockFile>(path_))
{
    // A station runs for days: the lock never grows stale with age, only when the process
    // that wrote it is gone.
    lock_->setStaleLockTime(0);
}

StationLock::~StationLock() = default;

StationLock::Outcome StationLock::acquire()
{
    // Calling acquire again after success does not lock a second time.
    if (held_)
        return Outcome::Held;
    if (lock_->tryLock(0)) {
        held_ = true;
        return Outcome::Held;
    }
    // Only LockFailedError means a live holder. Any other error, such as a folder that cannot be
    // written, is NotPossible and leaves the holder fields at their defaults.
    if (lock_->error() == QLockFile::LockFailedError) {
        lock_->getLockInfo(&holderPid_, &holderHost_, &holderProgram_);
        return Outcome::Busy;
    }
    return Outcome::NotPossible;
}

QString StationLock::busyText() const
{
    QString who = QStringLiteral("proces %1").arg(holderPid_);
    if (!holderHost_.isEmpty())
        who += QStringLiteral(" na počítači %1").arg(holderHost_);
    // The restore tool is recognised by "restore" in the program name it wrote into the lock file.
    const QString what = holderProgram_.contains(QLatin1String("restore"))
                             ? QStringLiteral("obnova záznamů ze zálohy")
                             : QStringLiteral("stanice Tessaly");
    return QStringLiteral("Nad složkou programu %1 už běží %2 (%3).")
        .arg(QDir::toNativeSeparators(folder_), what, who);
}

}  // namespace tessaly
