#pragma once
// "Záloha" in the results list: the copy of the databases into the folder the operator chose,
// on a thread of its own under the station's progress window "Záloha databází" (what is being
// done, a bar of the megabytes copied, "Zrušit"). The window is modal: the station's clock and
// link watch go on, the operator's touches reach only "Zrušit" and act at once; no touch is
// held back to act after the copy.

#include <QString>

#include "store/backup.h"

class QWidget;

namespace tessaly {

inline constexpr const char *kBackupProgressName = "ZalohaDatabazi";

// Runs the copy under its window over `parent` and returns when it has ended (cancelled: the
// report says so and nothing of the copy is left).
BackupReport runBackupWindow(const QString &programFolder, const QString &target,
                             QWidget *parent = nullptr, BackupOptions options = {});

}  // namespace tessaly
