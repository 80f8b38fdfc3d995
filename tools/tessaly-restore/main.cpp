// tessaly-restore: puts a backup of the station's databases back.
//
//   tessaly-restore [--data-dir DIR] [--check] BACKUP_FOLDER
//
// BACKUP_FOLDER is a folder made by the station's backup (a dated folder of BACKUP/ or the
// folder written by "Záloha" on a USB stick). Nothing is replaced unless every file of the
// backup is as its manifest describes it, passes PRAGMA integrity_check and, for the audit
// trail, the trail's chain check: keyed with the station's key (audit.key of the program
// folder) and reaching the trail's head that the backup's manifest and its kit.db and
// Results.db carry (a backup whose trail was cut short, taken from an older backup or left out
// is refused like a damaged one). The files replaced are kept in BACKUP/pred-obnovou_<time>.
// A station running on the folder (its lock file held) is never restored under; the tool
// holds that lock itself while it replaces the files. The restore is written into the trail.
// DIR is the program folder (the folder of this program when
// not given). --check only checks the backup.
//
// Exit status: 0 done (or the backup is sound), 1 refused or failed, 2 wrong use.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <pwd.h>
#include <unistd.h>

#include "core/stationlock.h"
#include "store/audittrail.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/idmark.h"
#include "store/restoretrail.h"

using namespace tessaly;

namespace {

// The system account that runs the restore, for its trail row.
QString accountName()
{
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("uid %1").arg(::geteuid());
}

int usage(QTextStream &err)
{
    err << "Použití: tessaly-restore [--data-dir SLOŽKA] [--check] SLOŽKA_ZÁLOHY\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    QString programFolder = QCoreApplication::applicationDirPath();
    QString backupFolder;
    bool checkOnly = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--data-dir") && i + 1 < args.size())
            programFolder = args[++i];
        else if (args[i] == QLatin1String("--check"))
            checkOnly = true;
        else if (!args[i].startsWith(QLatin1String("--")) && backupFolder.isEmpty())
            backupFolder = args[i];
        else
            return usage(err);
    }
    if (backupFolder.isEmpty())
        return usage(err);
    if (!QFileInfo(backupFolder).isDir()) {
        err << "Složka zálohy " << QDir::toNativeSeparators(backupFolder) << " neexistuje.\n";
        return 1;
    }

    // audit.db is checked row by row along its hash chain as well as by integrity_check.
    QString keyProblem;
    const QByteArray key = readTrailKey(programFolder, &keyProblem);
    if (!keyProblem.isEmpty()) {
        err << keyProblem << '\n';
        return 1;
    }
    setAuditChainCheck([key](const QString &path, const QVector<TrailHead> &heads) {
        return trailChainProblem(path, heads, key);
    });
    const BackupCheck check = checkBackup(backupFolder);
    if (!check.ok) {
        err << "Záloha ve složce " << QDir::toNativeSeparators(backupFolder)
            << " neprošla kontrolou, nic nebylo nahrazeno:\n- "
            << check.problems.join(QStringLiteral("\n- ")) << '\n';
        return 1;
    }
    out << "Záloha je v pořádku: " << check.files.join(QStringLiteral(", ")) << '\n';
    if (check.files.contains(kAuditDatabaseFile) && !check.chainChecked)
        out << "Pozor: řetěz auditní stopy audit.db nebyl ověřen (jen integrita souboru).\n";
    if (checkOnly)
        return 0;

    // Never under a running station: it would go on writing into the files replaced here.
    StationLock lock(programFolder);
    switch (lock.acquire()) {
    case StationLock::Outcome::Held:
        break;
    case StationLock::Outcome::Busy:
        err << lock.busyText() << "\nObnova odmítnuta, nic nebylo nahrazeno. Ukončete stanici "
               "a spusťte obnovu znovu.\n";
        return 1;
    case StationLock::Outcome::NotPossible:
        err << "Ve složce " << QDir::toNativeSeparators(programFolder)
            << " nelze vytvořit soubor zámku; obnova odmítnuta, nic nebylo nahrazeno.\n";
        return 1;
    }
    // No result number given before the restore is given again after it.
    if (QString why; !raiseResultIdFloorBeforeRestore(programFolder, &why)) {
        err << "Čísla výsledků nelze zajistit (" << why << "); obnova odmítnuta, nic nebylo nahrazeno.\n";
        return 1;
    }
    const RestoreReport r = restoreBackup(backupFolder, programFolder);
    if (!r.ok) {
        err << r.error << '\n';
        return 1;
    }
    if (QString why; !noteRestore(programFolder, backupFolder, r, accountName(), &why))
        err << "Pozor: obnova nebyla zapsána do auditní stopy: " << why << '\n';
    out << "Obnoveno do " << QDir::toNativeSeparators(programFolder) << ": "
        << r.restored.join(QStringLiteral(", ")) << '\n'
        << "Původní soubory jsou uschovány ve složce " << QDir::toNativeSeparators(r.savedTo)
        << '\n';
    return 0;
}
