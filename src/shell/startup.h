#pragma once
// The station's start-up: runs once, before the operator can touch anything, and leaves the
// station in its working state. The order of the steps is the body of StartupSequence::run().
//
// Steps that belong to other parts of the station (databases, kit editor, MCA link, operators,
// panels) are named hooks; the program wires them (shell/application.cpp), tests script them.
// A hook reports a failure that must end the start by throwing StartupError (or any
// std::exception); the sequence then shows the start-up message and run() returns false.

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

#include "core/station.h"
#include "core/stationlog.h"

namespace tessaly {

class StartupError : public std::runtime_error {
public:
    explicit StartupError(const QString &why)
        : std::runtime_error(why.toStdString()), why_(why) {}
    const QString &why() const { return why_; }

private:
    QString why_;
};

// The message that ends a failed start: the fixed text followed directly by the reason.
QString startupFailureMessage(const QString &why);

// After the databases are ready: where a file of `paths` (or its folder) cannot be written (a
// read-only folder or disk, no permission, a full disk) the operator is told at once with a
// warning naming the reason; the start goes on. The database's -wal and -shm files are tried
// too: one that cannot be written is named with its owner. `writable` replaces the system's
// answer whether a file may be written (tests). False when a warning was shown.
QString unwritableDatabasesMessage(const QString &why);
QString unwritableFileText(const QString &file, const QString &owner);
bool tellUnwritableDatabases(Station &station, const QStringList &paths,
                             const std::function<bool(const QString &)> &writable = {});

struct StartupHooks {
    // 1. Repeated-measurement defaults and OPAK.CFG (reports its own problems).
    std::function<void()> readRepeatSettings;
    // 2. Splash window, not waited for.
    std::function<void()> showSplash;
    // 5. Creates a missing kit.db / Results.db at the given path.
    std::function<void(const QString &path)> createKitDatabase;
    std::function<void(const QString &path)> createResultDatabase;
    // 6. Schema upgrade of both databases (reports its own problems).
    std::function<void()> upgradeDatabases;
    // 7. Shows the main window.
    std::function<void()> showMainWindow;
    // 7 and 23. Fills the kit list of the kit editor.
    std::function<void()> fillKitList;
    // 8, 9. Kit editor: method list, buttons, empty fields.
    std::function<void()> prepareKitEditor;
    // 10. Shows the operator's name in the main window's operator field.
    std::function<void(const QString &name)> showOperatorName;
    // 12. The five fields of the service panel from the instrument settings.
    std::function<void()> fillServiceFields;
    // 14 to 19. Opens the serial port (falling back to COM1 "115200,n,8,1" and writing MCA.CFG
    // when no port is configured), shows the connection state, addresses, resets and configures
    // the MCA. A port that cannot be opened throws StartupError. (The station's own hook opens
    // the port here and brings the MCA up from the event loop once the sequence has run and
    // the window is whole: StationProgram::start.)
    std::function<void()> connectMca;
    // 15. Shows the connection image (before connectMca runs: not connected).
    std::function<void(bool connected)> showConnection;
    // 20. Reads uzivatel.txt (called only when the file exists).
    std::function<void(const QString &path)> readOperators;
    // 21, 22. Puts the nuclide names into the kit editor's and the service panel's lists and
    // selects the first entry of the service panel's list.
    std::function<void()> showNuclides;
    // 23. Leaves the main window on the kit panel.
    std::function<void()> showKitPanel;
    // 24. Gives the kit table the focus.
    std::function<void()> focusKitTable;
};

class StartupSequence {
public:
    StartupSequence(Station &station, StartupHooks hooks);

    // Runs every step in order. Returns false after a failure that ends the program (the
    // start-up message has been shown through station.dialogs).
    bool run();

    // The reason of the failure after run() returned false.
    QString failure() const { return failure_; }

    // Step 4: the values the station starts from.
    static void setInitialValues(Station &station);

private:
    void steps();
    // Runs a step's hook, then marks the step for TESSALY_STARTUP_TIMES.
    template <class F, class... A>
    void call(const char *step, const F &hook, A &&...args)
    {
        if (hook)
            hook(std::forward<A>(args)...);
        startupMark(step);
    }

    Station &station_;
    StartupHooks hooks_;
    QString failure_;
};

}  // namespace tessaly
