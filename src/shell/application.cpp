#include "application.h"

#include <QDir>

#include "mainwindow.h"
#include "measurement/widgetdialogs.h"
#include "records/database.h"
#include "startup.h"
#include "stationhost.h"
#include "systemplatform.h"

namespace tessaly {

QString programFolderFromArguments(const QStringList &arguments, const QString &programFileFolder)
{
    const QString option = QStringLiteral("--data-dir");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == option && i + 1 < arguments.size())
            return QDir(arguments[i + 1]).absolutePath();
        if (a.startsWith(option + u'='))
            return QDir(a.mid(option.size() + 1)).absolutePath();
    }
    return QDir(programFileFolder).absolutePath();
}

StationProgram::StationProgram(const QString &programFolder, Dialogs *dialogs, Platform *platform)
{
    station_.programFolder = programFolder;
    if (!dialogs) {
        ownDialogs_ = std::make_unique<WidgetDialogs>();
        ownDialogs_->setLogFile(WidgetDialogs::logFileFromEnvironment());
        dialogs = ownDialogs_.get();
    }
    if (!platform) {
        ownPlatform_ = std::make_unique<SystemPlatform>();
        platform = ownPlatform_.get();
    }
    station_.dialogs = dialogs;
    station_.platform = platform;

    main_ = new MainWindow(station_);
    host_ = std::make_unique<StationHost>(main_);
    if (ownDialogs_)
        ownDialogs_->setMainWindow(host_.get());
}

StationProgram::~StationProgram()
{
    // Windows go before the dialogs and state they refer to.
    host_.reset();
}

StartupHooks StationProgram::hooks()
{
    Station &st = station_;
    Dialogs &dialogs = *st.dialogs;
    MainWindow &main = *main_;
    StartupHooks h;

    // Filled as the parts of the station land: OPAK.CFG (repeated measurement), splash,
    // kit editor, service panel, MCA link, operators, nuclide lists.
    h.createKitDatabase = [&st, &dialogs](const QString &) { createKitDatabase(st.programFolder, dialogs); };
    h.createResultDatabase = [&st, &dialogs](const QString &) { createResultDatabase(st.programFolder, dialogs); };
    h.upgradeDatabases = [&st] { upgradeDatabases(st.programFolder); };
    h.showMainWindow = [this] { host_->showOnScreen(); };
    h.showOperatorName = [&main](const QString &name) { main.setOperatorName(name); };
    h.showConnection = [&main](bool connected) { main.showConnection(connected); };
    h.showKitPanel = [&main] { main.showKitPanel(); };
    return h;
}

bool StationProgram::start()
{
    StartupSequence sequence(station_, hooks());
    return sequence.run();
}

int runStation(QApplication &app)
{
    const QString folder =
        programFolderFromArguments(app.arguments(), QCoreApplication::applicationDirPath());
    StationProgram program(folder);
    if (!program.start())
        return 1;
    return app.exec();
}

}  // namespace tessaly
