#include "startup.h"

#include <QDir>
#include <QFileInfo>
#include <unistd.h>

#include "core/dialogs.h"
#include "spectrum/acquisition.h"
#include "core/storagefault.h"
#include "instrument/settingsfile.h"
#include "store/database.h"
#include "store/serverconfig.h"
#include "nuclidefile.h"

namespace tessaly {

QString unwritableDatabasesMessage(const QString &why)
{
    return QStringLiteral("Do databází kitů a výsledků (kit.db, Results.db) nelze zapisovat.\n")
           + why
           + QStringLiteral("\nVýsledky měření ani změny katalogu kitů nebude možné uložit, dokud "
                            "se to nenapraví.");
}

QString unwritableFileText(const QString &file, const QString &owner)
{
    return QStringLiteral("Do souboru %1 (vlastník %2) nelze zapisovat: patří jinému účtu a "
                          "skupina stanice do něj nesmí zapisovat. Správce počítače mu dá skupinu "
                          "tessaly s právem zápisu (chgrp tessaly, chmod 664).")
        .arg(QDir::toNativeSeparators(file), owner);
}

bool tellUnwritableDatabases(Station &station, const QStringList &paths,
                             const std::function<bool(const QString &)> &writable)
{
    const auto mayWrite = [&](const QString &file) {
        if (writable)
            return writable(file);
        return ::access(QFile::encodeName(file).constData(), W_OK) == 0;
    };
    const auto tell = [&](const QString &why) {
        if (station.dialogs)
            station.dialogs->messageBox(MessageIcon::Warning, unwritableDatabasesMessage(why));
        return false;
    };
    // A folder that cannot take a new row is told now, before a whole purity test is spent on
    // a result that cannot be stored. The start goes on: the catalogue and the stored results
    // can still be read, and every later refusal is told again where it happens.
    for (const QString &path : paths) {
        const StorageFault fault = probeStorage(path);
        if (fault != StorageFault::None)
            return tell(storageFaultText(fault));
        // SQLite writes every change through the -wal and -shm files beside the database: one
        // left by another account (a start under another login) refuses every store.
        for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            const QFileInfo info(file);
            if (!info.exists() || mayWrite(file))
                continue;
            QString owner = info.owner();
            if (owner.isEmpty())
                owner = QString::number(info.ownerId());
            return tell(unwritableFileText(file, owner));
        }
    }
    return true;
}

QString startupFailureMessage(const QString &why)
{
    return QStringLiteral("Nastala chyba v procedure MAIN, program bude ukoncen. (ERR :") + why;
}

StartupSequence::StartupSequence(Station &station, StartupHooks hooks)
    : station_(station), hooks_(std::move(hooks))
{
}

bool StartupSequence::run()
{
    try {
        steps();
        return true;
    } catch (const StartupError &e) {
        failure_ = e.why();
    } catch (const std::exception &e) {
        failure_ = QString::fromLocal8Bit(e.what());
    }
    if (station_.dialogs)
        station_.dialogs->messageBox(MessageIcon::Error, startupFailureMessage(failure_));
    return false;
}

void StartupSequence::setInitialValues(Station &st)
{
    st.plot.logScale = 0;
    st.plot.energyAxis = 0;
    st.spectra.displaySpectrum.fill(0);
    st.spectra.windowCounts = 0;
    holdLinkQuiet(st.link);  // a new station's acquisition state is Idle
    st.ops.operatorName = QStringLiteral("Neznamy");
    st.ops.currentOperator = 0;
    st.keyboardCaps = true;
    fillMethodTable(st.methodNames);
}

void StartupSequence::steps()
{
    Station &st = station_;

    // 1, 2
    call("readRepeatSettings", hooks_.readRepeatSettings);
    call("showSplash", hooks_.showSplash);

    // 3. The folder for saved spectra.
    const QFileInfo spectra(st.path(QStringLiteral("SPEKTRA")));
    if (!spectra.isDir() && !QDir(st.programFolder).mkdir(QStringLiteral("SPEKTRA")))
        throw StartupError(QStringLiteral("složku %1 nelze vytvořit").arg(spectra.filePath()));

    // 4
    setInitialValues(st);

    // 5, 6. Databases.
    // A site with a database server (DATABAZE.CFG) keeps both tables there instead.
    const bool onServer = hasServerSettings(st.programFolder);
    const QString kitPath = onServer ? serverLocation(st.programFolder) : st.path(QStringLiteral("kit.db"));
    if (!databaseExists(kitPath))
        call("createKitDatabase", hooks_.createKitDatabase, kitPath);
    st.kitDatabasePath = kitPath;
    const QString resultsPath =
        onServer ? serverLocation(st.programFolder) : st.path(QStringLiteral("Results.db"));
    if (!databaseExists(resultsPath))
        call("createResultDatabase", hooks_.createResultDatabase, resultsPath);
    st.resultsDatabasePath = resultsPath;
    call("upgradeDatabases", hooks_.upgradeDatabases);
    if (!onServer)
        tellUnwritableDatabases(st, {kitPath, resultsPath});

    // 7 to 10. Main window and the kit editor's first content.
    call("showMainWindow", hooks_.showMainWindow);
    call("fillKitList", hooks_.fillKitList);
    call("prepareKitEditor", hooks_.prepareKitEditor);
    call("showOperatorName", hooks_.showOperatorName, st.ops.operatorName);

    // 11 to 13. Instrument settings.
    loadInstrumentSettings(st);
    call("fillServiceFields", hooks_.fillServiceFields);
    if (st.settings.fwhm < 1)
        st.settings.fwhm = 50;

    // 14 to 19. Serial port and MCA.
    // (opening the port clears `mcaConnected` before anything else.)
    call("showConnection", hooks_.showConnection, false);
    call("connectMca", hooks_.connectMca);

    // 20. Operators.
    // Found whatever the case of its name, as the databases are (UZIVATEL.TXT from an older
    // station).
    const QString operatorsPath = databasePath(st.programFolder, QStringLiteral("uzivatel.txt"));
    if (QFileInfo::exists(operatorsPath))
        call("readOperators", hooks_.readOperators, operatorsPath);

    // 21, 22. Nuclides.
    NuclideFileParse nuclides = readNuclideFile(st.path(QString::fromLatin1(kNuclideFileName)));
    if (!nuclides.ok)
        throw StartupError(nuclides.error);
    st.nuclides = std::move(nuclides.nuclides);
    call("showNuclides", hooks_.showNuclides);

    // 23, 24. The kit panel; the link watch may start.
    call("showKitPanel", hooks_.showKitPanel);
    call("fillKitList", hooks_.fillKitList);
    releaseLinkQuiet(st.link);
    call("focusKitTable", hooks_.focusKitTable);
}

}  // namespace tessaly
