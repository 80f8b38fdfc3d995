#pragma once
// One station per program folder. The running station holds the lock file tessaly.lock in its
// program folder for as long as it runs; a second start on the same folder, and the restore
// tool, find it held and stop before touching anything. A station that was killed leaves the
// file behind with the number of a process that no longer exists: the next start takes it over.

#include <QString>
#include <memory>

class QLockFile;

namespace tessaly {

inline const QString kStationLockFile = QStringLiteral("tessaly.lock");

class StationLock {
public:
    explicit StationLock(const QString &programFolder);
    ~StationLock();
    StationLock(const StationLock &) = delete;
    StationLock &operator=(const StationLock &) = delete;

    enum class Outcome {
        Held,         // this program holds the folder now
        Busy,         // another running program holds it (holder* tell which)
        NotPossible,  // the lock file cannot be made (a folder that cannot be written)
    };
    Outcome acquire();
    bool held() const { return held_; }

    // The program holding the folder, as it wrote itself into the lock file.
    qint64 holderPid() const { return holderPid_; }
    QString holderHost() const { return holderHost_; }
    QString holderProgram() const { return holderProgram_; }
    QString path() const { return path_; }

    // Czech: the folder is held by a running station (its process and computer named).
    QString busyText() const;

private:
    QString folder_;
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    bool held_ = false;
    qint64 holderPid_ = 0;
    QString holderHost_;
    QString holderProgram_;
};

}  // namespace tessaly
