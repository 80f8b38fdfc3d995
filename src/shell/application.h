#pragma once
// The station program: the one object created at start-up that owns the shared state, the
// dialogs, the main window and the parts of the station, wires them together and runs the
// start-up sequence.

#include <QApplication>
#include <QDate>
#include <QPointer>
#include <QWidget>
#include <QStringList>
#include <functional>
#include <future>
#include <memory>

#include "core/dialogs.h"
#include "core/station.h"
#include "helpwindow.h"
#include "store/backup.h"


namespace tessaly {

class Dialogs;
class Platform;
class MainWindow;
class StationHost;
class WidgetDialogs;
class McaLink;
class OnScreenKeyboard;
class RepeatMeasurement;
class KitPanel;
class ResultsPanel;
class ServicePanel;
class MeasuringPanel;
class ResultsBrowser;
class StationOperatorWindows;
class AuditTrail;
class StationResultWindows;
class PrintSelectionWindow;
class PrintSelectionOnFirstUse;
struct RecordSets;
struct StartupHooks;

// The program folder named by "--data-dir DIR" (or "--data-dir=DIR"), else `programFileFolder`.
// Nothing else on the command line is read.
QString programFolderFromArguments(const QStringList &arguments, const QString &programFileFolder);

// "--demo" on the command line: a demonstration run on a developer's PC, whose exit never
// switches the PC off (Station::demo).
bool demoRunFromArguments(const QStringList &arguments);

// The folder of the station's files when the command line names none: `stationFolder`
// (/var/lib/tessaly) for an installed program, else the folder of the program file itself (a
// build folder). A program is installed when its folder is the install folder of programs
// `installBinFolder` (e.g. /usr/bin), or a folder "bin" with the station's shared files
// ../share/tessaly beside it (the package installs under /usr whatever the build's prefix).
QString defaultProgramFolder(const QString &programFileFolder, const QString &installBinFolder,
                             const QString &stationFolder);

// The start in a program folder that lacks any of the files `samples` (full paths: NUKLIDY.DAT,
// uzivatel.txt, MCA.CFG, OPAK.CFG, the manual): the folder is made when missing and each sample
// it lacks is copied into it (group-writable); a file already there, in any case of its name, is
// never replaced. Returns the names copied; empty when nothing was missing or no sample could be
// found. A folder or a copy that cannot be made gives `error`.
QStringList layOutFirstStart(const QString &folder, const QStringList &samples,
                             QString *error = nullptr);
// What the operator is told after the first-start layout.
QString firstStartMessage(const QString &folder, const QStringList &names);

// Help: brings both databases to the current columns, then opens MANUAL.html of the program
// folder in a help window (returned), or beeps when the folder has no manual (nullptr).
HelpWindow *openHelp(Station &station, QWidget *over = nullptr);

class StationProgram {
public:
    // `dialogs` and `platform` replace the real windows and PC services (tests); the program
    // keeps them as given and does not take them over.
    explicit StationProgram(const QString &programFolder, Dialogs *dialogs = nullptr,
                            Platform *platform = nullptr);
    ~StationProgram();

    // Runs the start-up sequence, then brings up the MCA from the event loop (the window is in
    // use meanwhile) and returns when that is done. False when the sequence failed (its message
    // was shown).
    bool start();
    // Called once, when the main window has been painted with the whole start-up content and the
    // event loop serves touches again (before the MCA's bring-up has ended).
    void setOnUsable(std::function<void()> usable) { onUsable_ = std::move(usable); }

    // What ends the program once the high voltage is off (QCoreApplication::exit(0) unless
    // set; tests record it instead).
    void setEndProgram(std::function<void()> end) { endProgram_ = std::move(end); }
    // The program is ended from outside: the main window closed by the window manager, or the
    // system asking it to stop (SIGTERM, SIGHUP). High voltage off, link closed, then the end;
    // a second request while this one runs does nothing.
    void endFromOutside();
    // The process is ending without the event loop (the display connection broke and the
    // toolkit called exit): the high voltage goes off straight through the open port, nothing
    // is shown. Does nothing once a way out has run.
    void endWithoutEvents();
    bool ending() const { return ending_; }

    Station &station() { return station_; }
    MainWindow &mainWindow() { return *main_; }
    StationHost &host() { return *host_; }
    McaLink &link() { return *link_; }
    // The splash window while it is open (it closes itself after five seconds).
    QWidget *splash() const { return splash_; }

    // The daily copy of the databases into BACKUP/ (as many kept as STANICE.CFG allows): looked
    // for a minute after the start and every hour, so a station left running over midnight makes
    // the next day's. The copy runs on a thread of its own and this returns at once: the window
    // goes on, touches act when they come, a measurement runs and stores its result meanwhile.
    // Once the copy has ended, a failure, a disk without room for the copy (none is started then)
    // or for the next one is written to the service log and told once a day, as soon as the
    // operator is not in the middle of an action. False when a copy is running already.
    bool dailyBackupTick(const QDate &today = QDate::currentDate());
    bool dailyBackupRunning() const;
    // What the daily copy and the operator's "Záloha" are given (tests: a copy paced by the
    // test, a disk's free space).
    void setBackupOptions(const BackupOptions &options);
    // The last daily copy that ended (null before the first), and whether it took a copy.
    const BackupReport *lastDailyBackup() const;
    bool lastDailyBackupMade() const;

private:
    StartupHooks hooks();
    void buildPanels();
    ServicePanel *makeServicePanel();
    // The panels made on first use: each is made now when it has not been yet.
    ServicePanel &service();
    MeasuringPanel &measuring();
    ResultsPanel &results();
    void routeButtons();
    bool chooseOperatorAction();
    void exitAction();
    void helpAction();
    void dailyBackupEnded();
    // A message about the backups, shown when no action runs and no window waits for the
    // operator (tried again every 2 s until then); nothing once the program is ending.
    void tellWhenFree(MessageIcon icon, const QString &text);

    Station station_;
    // The record files brought up to date on a thread of their own while the windows are built
    // (both files there, no database server); the start-up's step waits for it.
    std::future<void> earlyUpgrade_;
    std::function<void()> endProgram_;
    std::function<void()> onUsable_;
    bool bringUpPending_ = false;
    bool ending_ = false;
    std::unique_ptr<WidgetDialogs> ownDialogs_;
    std::unique_ptr<Platform> ownPlatform_;
    std::unique_ptr<McaLink> link_;
    std::unique_ptr<AuditTrail> trail_;
    std::unique_ptr<RecordSets> sets_;
    MainWindow *main_ = nullptr;  // owned by the host
    std::unique_ptr<StationHost> host_;
    std::unique_ptr<StationOperatorWindows> operatorWindows_;
    std::unique_ptr<StationResultWindows> resultWindows_;
    std::unique_ptr<PrintSelectionOnFirstUse> printSelection_;
    std::unique_ptr<ResultsBrowser> browser_;
    // Panels, owned by the main window; all but the kit panel made on first use.
    KitPanel *kitPanel_ = nullptr;
    ResultsPanel *results_ = nullptr;
    ServicePanel *service_ = nullptr;
    MeasuringPanel *measuring_ = nullptr;
    OnScreenKeyboard *keyboard_ = nullptr;
    std::unique_ptr<RepeatMeasurement> repeat_;
    QPointer<QWidget> splash_;
    QPointer<HelpWindow> help_;
    // Who receives the on-screen keyboard's keys while it is shown.
    enum class KeyTarget { Kit, Service } keyTarget_ = KeyTarget::Kit;
    // The daily copy (made on the first look), the day it is for and what it is given.
    std::unique_ptr<BackupJob> dailyBackup_;
    QDate dailyBackupDay_;
    bool dailyBackupEnded_ = false;  // a daily copy has ended since the start
    BackupOptions dailyBackupOptions_;
    QDate backupFailureTold_;
    QDate backupDiskTold_;
};

// Reads the command line, runs the start-up and the event loop. Returns the exit code.
// SIGTERM, SIGHUP and SIGINT end the program through StationProgram::endFromOutside; once the
// program is on its way out it ends within a few seconds even if a wait inside an action does
// not come back.
int runStation(QApplication &app);

}  // namespace tessaly
