#include "application.h"

#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "core/dialogs.h"
#include "spectrum/acquisition.h"
#include "ui/dialogwindow.h"
#include "ui/filedialog.h"
#include "core/numbers.h"
#include "core/screenscale.h"
#include "ui/stationfonts.h"
#include "core/stationlock.h"
#include "core/stationlog.h"
#include "instrument/mcalink.h"
#include "instrument/settingsfile.h"
#include "mainwindow.h"
#include "measurement/measuringpanel.h"
#include "measurement/resultwindow.h"
#include "measurement/widgetdialogs.h"
#include "store/audittrail.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/serverconfig.h"
#include "kits/kitpanel.h"
#include "operators/operatordialogs.h"
#include "operators/operators.h"
#include "results/printselection.h"
#include "store/recordsets.h"
#include "results/resultsbrowser.h"
#include "results/resultspanel.h"
#include "repeat/repeatmeasurement.h"
#include "exitdialog.h"
#include "keyboard.h"
#include "spectrum/plotframe.h"
#include "spectrum/servicepanel.h"
#include "helpwindow.h"
#include "splash.h"
#include "startup.h"
#include "stationhost.h"
#include "systemplatform.h"

namespace tessaly {

namespace {

// The main window's close (the window manager's close button, Alt+F4, a logout) is handed to the
// program's way out instead of closing the window under the running station.
class CloseRoute : public QObject {
public:
    CloseRoute(std::function<void()> onClose, QObject *parent)
        : QObject(parent), onClose_(std::move(onClose))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return QObject::eventFilter(watched, event);
        event->ignore();
        // Outside the window system's own event handling: the way out waits for the MCA.
        QTimer::singleShot(0, this, onClose_);
        return true;
    }

private:
    std::function<void()> onClose_;
};

// Calls `usable` once, when `window` has been painted after this call and the event loop has
// then served its next round (so a touch would be answered).
void watchFirstUsablePaint(QWidget &window, std::function<void()> usable)
{
    class Watch : public QObject {
    public:
        Watch(QWidget &w, std::function<void()> f) : QObject(&w), usable_(std::move(f)) {}

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !painted_) {
                painted_ = true;
                startupMark("first paint");
                QTimer::singleShot(0, this, [this] {
                    usable_();
                    deleteLater();
                });
            }
            return QObject::eventFilter(watched, event);
        }

    private:
        std::function<void()> usable_;
        bool painted_ = false;
    };
    window.installEventFilter(new Watch(window, std::move(usable)));
    window.update();  // a paint comes even when nothing changed since the last one
}

}  // namespace

// The print selection window, made the first time the operator opens it.
class PrintSelectionOnFirstUse : public PrintSelectionDialog {
public:
    explicit PrintSelectionOnFirstUse(QWidget *parent) : parent_(parent) {}
    void run(const QStringList &kitNames, const QDate &today,
             const std::function<void(const PrintSelectionCommand &)> &apply) override
    {
        if (!window_)
            window_ = new PrintSelectionWindow(parent_);  // owned by the host from now on
        window_->run(kitNames, today, apply);
    }

private:
    QPointer<QWidget> parent_;
    QPointer<PrintSelectionWindow> window_;
};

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

bool demoRunFromArguments(const QStringList &arguments)
{
    return arguments.mid(1).contains(QStringLiteral("--demo"));
}

namespace {

QString comparablePath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

QString defaultProgramFolder(const QString &programFileFolder, const QString &installBinFolder,
                             const QString &stationFolder)
{
    const QString here = comparablePath(programFileFolder);
    const bool installed =
        (!installBinFolder.isEmpty() && here == comparablePath(installBinFolder))
        || (QFileInfo(here).fileName() == QLatin1String("bin")
            && QFileInfo(here + QStringLiteral("/../share/tessaly")).isDir());
    if (installed && !stationFolder.isEmpty())
        return QDir(stationFolder).absolutePath();
    return QDir(programFileFolder).absolutePath();
}

QStringList layOutFirstStart(const QString &folder, const QStringList &samples, QString *error)
{
    QDir dir(folder);
    // Each sample the folder lacks, whatever else it holds; a file already there (in any case
    // of its name, as an older station wrote it) is the station's own and stays as it is.
    QStringList missing;
    for (const QString &s : samples) {
        if (!QFileInfo(s).isFile())
            continue;
        const QString name = QFileInfo(s).fileName();
        if (!dir.exists() || !QFileInfo::exists(databasePath(folder, name)))
            missing << s;
    }
    if (missing.isEmpty())
        return {};
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Složku programu %1 nelze vytvořit.").arg(folder);
        return {};
    }
    QStringList copied;
    for (const QString &s : missing) {
        const QString name = QFileInfo(s).fileName();
        if (!QFile::copy(s, dir.filePath(name))) {
            if (error)
                *error = QStringLiteral("Ukázkový soubor %1 nelze zkopírovat do složky %2.")
                             .arg(name, folder);
            continue;
        }
        // The copy of a read-only installed file must stay writable for the station's group.
        QFile::setPermissions(dir.filePath(name), QFile::permissions(dir.filePath(name))
                                                      | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup
                                                      | QFileDevice::WriteGroup);
        copied << name;
    }
    return copied;
}

QString firstStartMessage(const QString &folder, const QStringList &names)
{
    return QStringLiteral("Ve složce programu %1 chyběly soubory. Byly do ní vloženy ukázkové "
                          "soubory: %2.\nUpravte je podle svého pracoviště (nuklidy, obsluha, "
                          "nastavení MCA).")
        .arg(QDir::toNativeSeparators(folder), names.join(QStringLiteral(", ")));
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

    // The upgrade of the record files only reads their schema when they are up to date, and
    // tells nothing: it can run beside the building of the windows. Files still to be made, or
    // tables on a server, are left to the start-up's own step.
    const QString kitFile = databasePath(programFolder, kKitDatabaseFile);
    const QString resultFile = databasePath(programFolder, kResultDatabaseFile);
    if (!hasServerSettings(programFolder) && databaseExists(kitFile) && databaseExists(resultFile))
        earlyUpgrade_ = std::async(std::launch::async,
                                   [kitFile, resultFile] { upgradeDatabasesAt(kitFile, resultFile); });

    repeat_ = std::make_unique<RepeatMeasurement>(station_);
    link_ = std::make_unique<McaLink>(station_, *dialogs);
    startupMark("link");
    sets_ = std::make_unique<RecordSets>();
    main_ = new MainWindow(station_);
    startupMark("main window built");
    host_ = std::make_unique<StationHost>(main_);
    if (ownDialogs_)
        ownDialogs_->setMainWindow(host_.get());
    buildPanels();
    startupMark("panels built");
    routeButtons();
    endProgram_ = [] { QCoreApplication::exit(0); };
    host_->installEventFilter(new CloseRoute([this] { endFromOutside(); }, host_.get()));
}

void StationProgram::endFromOutside()
{
    // Nothing more is shown from now on: a window opened on the way out would hold the ending
    // (the PC may be shutting down with nobody at the screen).
    if (ownDialogs_)
        ownDialogs_->endQuietly();
    if (ending_)
        return;
    ending_ = true;
    tessaly::endFromOutside(station_, *link_, endProgram_);
}

void StationProgram::endWithoutEvents()
{
    if (ending_)
        return;
    ending_ = true;
    holdLinkQuiet(station_.link);
    const bool off = link_->lastFrameWithoutEvents(QStringLiteral("SN;HV=0"),
                                                   int(McaLink::kLastExchangeMs));
    qCWarning(lcStation) << "the program ends without its window system; high voltage off:"
                         << (off ? "the MCA answered" : "no answer");
}

StationProgram::~StationProgram()
{
    // A daily copy still running stops at its next part and removes what it wrote.
    dailyBackup_.reset();
    // Windows go before the record sets, the link, the dialogs and the state they refer to; the
    // splash too, when the program ends before the splash has closed itself.
    delete splash_.data();
    host_.reset();
    repeat_.reset();
    browser_.reset();
    resultWindows_.reset();
    operatorWindows_.reset();
}

void StationProgram::buildPanels()
{
    Station &st = station_;
    Dialogs &dialogs = *st.dialogs;
    MainWindow &main = *main_;

    StationOperatorWindows::ShownLog logShown;
    if (ownDialogs_)
        logShown = [d = ownDialogs_.get()](const QString &title, const QString &text) {
            d->log("message", title, text);
        };
    operatorWindows_ = std::make_unique<StationOperatorWindows>(host_.get(), logShown);
    operatorWindows_->setKeyBeep([&st] { st.platform->beep(200, 70); });
    st.operatorWindows = operatorWindows_.get();
    resultWindows_ = std::make_unique<StationResultWindows>(st.methodNames, host_.get());
    printSelection_ = std::make_unique<PrintSelectionOnFirstUse>(host_.get());
    browser_ = std::make_unique<ResultsBrowser>(st, *sets_, dialogs, *resultWindows_, *printSelection_);

    // The kit panel is what the operator sees first; the other panels are made the first time
    // they are shown or needed.
    kitPanel_ =
        new KitPanel(st, sets_->kits, dialogs, *st.platform, *operatorWindows_, main.buttons());
    main.setPanel(PanelId::Hlavni, kitPanel_);
    main.setPanelFactory(PanelId::Vys_list, [this] {
        results_ = new ResultsPanel(*browser_, main_->buttons());
        // "Záloha" asks for the same right as the panel's numbered buttons: a chosen operator.
        results_->setRightsCheck([this] { return checkRightPosition(station_, *operatorWindows_, 0); });
        return results_;
    });
    main.setPanelFactory(PanelId::Graf_P, [this] { return makeServicePanel(); });
    main.setPanelFactory(PanelId::Mer_P, [this] {
        MainWindow &main = *main_;
        SequenceHooks seq;
        seq.setToolbarEnabled = [&main](bool on) { main.setToolbarEnabled(on); };
        seq.showKitPanel = [&main] { main.showKitPanel(); };
        // Each acquisition starts with the high voltage that the service panel's HV field holds.
        seq.takeHighVoltage = [this] {
            station_.settings.highVoltage = float(typedLeadingNumber(service().field(1)->text()));
        };
        measuring_ = new MeasuringPanel(station_, *link_, *station_.dialogs, *resultWindows_,
                                        sets_->results, main.buttons(), seq);
        measuring_->setOnClosed([&main] { main.showKitPanel(); });
        return measuring_;
    });
    main.setPanelFactory(PanelId::klav, [this] {
        keyboard_ = new OnScreenKeyboard(station_, *station_.platform);
        QObject::connect(keyboard_, &OnScreenKeyboard::keyPressed, main_, [this](int code) {
            if (keyTarget_ == KeyTarget::Service)
                service().serviceKey(code);
            else
                kitPanel_->keyboardKey(code);
        });
        return keyboard_;
    });

    QObject::connect(kitPanel_, &KitPanel::startRequested, main_, [this, &main](const MeasuringKit &kit) {
        measuring().showKit(kit.kit);
        if (kit.open) {
            main.hidePanel(PanelId::Hlavni);
            main.showPanel(PanelId::Mer_P);
        }
    });
    QObject::connect(kitPanel_, &KitPanel::editStarted, main_, [this, &main] {
        main.hidePanel(PanelId::Mer_P);
        main.hidePanel(PanelId::Graf_P);
        keyTarget_ = KeyTarget::Kit;
        main.showPanel(PanelId::klav);
        main.lockToolbar();
    });
    QObject::connect(kitPanel_, &KitPanel::editEnded, main_, [&main] {
        main.hidePanel(PanelId::klav);
        main.unlockToolbar();
    });

    // Once a second: the kit field that receives the keys, then the link watch.
    QObject::connect(main_, &MainWindow::secondTick, main_, [this] {
        kitPanel_->paintInputField();
        link_->linkWatchTick();
    });
    QObject::connect(link_.get(), &McaLink::connectedChanged, main_,
                     [&main](bool connected) { main.showConnection(connected); });
}

ServicePanel *StationProgram::makeServicePanel()
{
    MainWindow &main = *main_;
    // Its fields and nuclide list as the start-up left them.
    service_ = new ServicePanel(station_, *link_, main.buttons());
    service_->fillFields();
    service_->reloadNuclides();
    service_->setKeyboardHooks(
        [this, &main] {
            keyTarget_ = KeyTarget::Service;
            main.showPanel(PanelId::klav);
        },
        [&main] { main.hidePanel(PanelId::klav); });
    QObject::connect(service_, &ServicePanel::fieldEntered, main_,
                     [this] { kitPanel_->setInputField(0); });
    repeat_->attach(*link_, &main.buttons(), service_);
    return service_;
}

ServicePanel &StationProgram::service()
{
    main_->panel(PanelId::Graf_P);
    return *service_;
}

MeasuringPanel &StationProgram::measuring()
{
    main_->panel(PanelId::Mer_P);
    return *measuring_;
}

ResultsPanel &StationProgram::results()
{
    main_->panel(PanelId::Vys_list);
    return *results_;
}

void StationProgram::routeButtons()
{
    MainWindow &main = *main_;
    main.setNoRightsWindow([this] { operatorWindows_->showNoRights(); });
    main.setRightsGate([this](int index) {
        return checkRight(station_, *operatorWindows_, kitPanel_->editor().rightPosition(index),
                          index);
    });

    for (int i = 3; i <= 7; ++i)
        main.setSimpleAction(i, [this, i] { kitPanel_->handleButton(i); });
    main.setSimpleAction(8, [this] { measuring().closePanel(); });
    main.setSimpleAction(9, [this] { measuring().start(); });
    main.setSimpleAction(2, [this] { service().open(); });
    main.setSimpleAction(12, [this] { service().startControlMeasurement(); });
    main.setSimpleAction(13, [this] { repeat_->open(host_.get()); });
    main.setSimpleAction(14, [this] { service().calibrate(); });
    main.setSimpleAction(15, [this] { service().stopMeasurement(); });
    main.setSimpleAction(16, [this] { service().saveSpectrum(); });
    main.setSimpleAction(17, [this] { service().infoHw(); });
    main.setAction(18, [this] { return chooseOperatorAction(); });
    main.setSimpleAction(19, [this] { results().showResults(); });
    main.setSimpleAction(20, [this] { results().info(); });
    main.setSimpleAction(21, [this] { results().selection(); });
    main.setSimpleAction(22, [this] { results().remove(); });
    main.setSimpleAction(23, [this] { results().print(); });
    main.setSimpleAction(kApprovalButton, [this] { results().review(); });
    main.setSimpleAction(10, [this] { helpAction(); });
    main.setSimpleAction(0, [this] { exitAction(); });
}

bool StationProgram::chooseOperatorAction()
{
    MainWindow &main = *main_;
    QLineEdit *field = main.operatorField();
    const QString normal = field->styleSheet();
    field->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(255,255,0); border: 1px solid rgb(0,128,0); }"));
    for (PanelId id : {PanelId::Hlavni, PanelId::Mer_P, PanelId::Graf_P, PanelId::klav})
        main.hidePanel(id);
    main.unlockToolbar();
    chooseOperator(station_, *operatorWindows_);
    field->setStyleSheet(normal);
    main.setOperatorName(station_.ops.operatorName);
    kitPanel_->setInputField(0);
    main.showKitPanel();
    return true;
}

HelpWindow *openHelp(Station &station, QWidget *over)
{
    upgradeDatabases(station.programFolder);
    const QString manual = station.path(QStringLiteral("MANUAL.html"));
    if (!QFileInfo::exists(manual)) {
        station.platform->beep(200, 100);
        return nullptr;
    }
    auto *help = new HelpWindow(manual);
    centreWindow(help, over);
    help->show();
    return help;
}

void StationProgram::helpAction()
{
    // One manual at a time: a second press opens it afresh in place of the first.
    if (help_)
        help_->close();
    help_ = openHelp(station_, host_.get());
}

void StationProgram::exitAction()
{
    // The link watch keeps quiet while the exit dialog is open.
    holdLinkQuiet(station_.link);
    ExitDialog dialog(host_.get());
    centreWindow(&dialog, host_.get());
    dialog.exec();
    if (dialog.choice() != ExitChoice::Back)
        ending_ = true;
    carryOutExit(dialog.choice(), station_, *link_, endProgram_);
}

StartupHooks StationProgram::hooks()
{
    Station &st = station_;
    Dialogs &dialogs = *st.dialogs;
    MainWindow &main = *main_;
    StartupHooks h;

    h.readRepeatSettings = [this] { repeat_->readSettings(); };
    h.showSplash = [this] { splash_ = showSplash(); };
    h.createKitDatabase = [&st, &dialogs](const QString &) { createKitDatabase(st.programFolder, dialogs); };
    h.createResultDatabase = [&st, &dialogs](const QString &) { createResultDatabase(st.programFolder, dialogs); };
    h.upgradeDatabases = [this, &st] {
        if (earlyUpgrade_.valid())
            earlyUpgrade_.get();
        else
            upgradeDatabases(st.programFolder);
    };
    h.fillServiceFields = [this] {
        if (main_->panelMade(PanelId::Graf_P))
            service_->fillFields();  // made later, it fills them itself
    };
    h.showMainWindow = [this, &st, &dialogs] {
        // The audit trail beside the databases. A trail that cannot be opened is told once;
        // every change is then refused with the reason until it can be written.
        trail_ = std::make_unique<AuditTrail>(&st.ops);
        // Each row names this station and the MCA that answered last.
        trail_->setOrigin(stationOriginSource(st));
        QString told;
        if (!trail_->open(databasePath(st.programFolder, kAuditDatabaseFile))) {
            told = trail_->errorText();
            dialogs.messageBox(MessageIcon::Error, told);
        }
        st.trail = trail_.get();
        startupMark("trail");
        bindRecordSets(st, dialogs, *sets_, told);
        startupMark("record sets");
        host_->showOnScreen();
        startupMark("shown");
        // Without a window manager to honour "stays on top", the window mapped last covers
        // the others: lift the splash back above the main window for the rest of its time.
        if (splash_)
            splash_->raise();
    };
    h.fillKitList = [this] { kitPanel_->fillKitList(); };
    h.prepareKitEditor = [this] {
        kitPanel_->fillMethodList();
        kitPanel_->prepareEditor();
    };
    h.showOperatorName = [&main](const QString &name) { main.setOperatorName(name); };
    h.showConnection = [this](bool connected) { link_->showConnection(connected); };
    h.connectMca = [this, &st] {
        // The port now (a port that cannot be opened ends the start); the MCA itself is
        // brought up once the window is whole and usable (start()).
        const McaStartup r = openMcaPort(st, *link_, [&st] {
            // Settings that cannot be written (a full disk, a read-only folder) are reported and
            // the start goes on with the port as opened; the old file, if any, stays whole.
            QString why;
            if (!saveInstrumentSettings(st, &why) && st.dialogs)
                st.dialogs->messageBox(MessageIcon::Error, settingsNotSavedMessage(why));
        });
        if (!r.portOpened)
            throw StartupError(r.portError);
        bringUpPending_ = true;
    };
    h.readOperators = [&st](const QString &path) {
        QString why;
        if (!readOperatorList(path, st.ops, &why))
            throw StartupError(why);
    };
    h.showNuclides = [this] {
        kitPanel_->fillNuclideList();
        if (main_->panelMade(PanelId::Graf_P))
            service_->reloadNuclides();
        else  // what the selection of its first nuclide does to the plot's state; the panel
              // itself draws when it is first shown
            preparePlotFrame(station_, PlotKind::Service, station_.nuclides.isEmpty() ? -1 : 0);
    };
    h.showKitPanel = [&main] { main.showKitPanel(); };
    h.focusKitTable = [this] { kitPanel_->focusKitTable(); };
    return h;
}

bool StationProgram::start()
{
    StartupSequence sequence(station_, hooks());
    if (!sequence.run())
        return false;
    if (onUsable_)
        watchFirstUsablePaint(*main_, std::move(onUsable_));
    if (bringUpPending_) {
        // The MCA is addressed, reset and configured while the window is already in use: the
        // exchanges run from the event loop, an action's own exchanges wait until they are done.
        bringUpPending_ = false;
        QEventLoop loop;
        // The bring-up may outlive this wait when the program is told to end meanwhile.
        const auto ended = std::make_shared<bool>(false);
        startMcaBringUp(station_, *link_, [ended, waiting = QPointer<QEventLoop>(&loop)](bool) {
            *ended = true;
            if (waiting)
                waiting->quit();
        });
        while (!*ended && !ending_)
            if (loop.exec() == -1)
                break;  // the program is ending
    }
    // The copy holds up nothing (a measurement may run meanwhile); not once the program ends.
    const auto dailyWhenIdle = [this] {
        if (!ending_)
            dailyBackupTick();
    };
    auto *daily = new QTimer(main_);
    daily->setInterval(60 * 60 * 1000);
    QObject::connect(daily, &QTimer::timeout, main_, dailyWhenIdle);
    daily->start();
    QTimer::singleShot(60 * 1000, main_, dailyWhenIdle);
    // Results kept in the local queue while the database server was out of reach go to the
    // server once it is back (not while the MCA is at work).
    auto *queued = new QTimer(main_);
    queued->setInterval(30 * 1000);
    QObject::connect(queued, &QTimer::timeout, main_, [this] {
        if (station_.link.linkBusy() || ending_ || !browser_ || browser_->waitingResults() <= 0)
            return;
        browser_->sendWaiting();
        if (results_)
            results_->refreshWaiting();
    });
    queued->start();
    return true;
}

bool StationProgram::dailyBackupTick(const QDate &today)
{
    if (!dailyBackup_) {
        dailyBackup_ = std::make_unique<BackupJob>();
        QObject::connect(dailyBackup_.get(), &BackupJob::finished, dailyBackup_.get(),
                         [this] { dailyBackupEnded(); });
    }
    if (dailyBackup_->isRunning())
        return false;
    dailyBackupDay_ = today;
    return dailyBackup_->startDaily(station_.programFolder, today, dailyBackupOptions_);
}

void StationProgram::setBackupOptions(const BackupOptions &options)
{
    dailyBackupOptions_ = options;
    if (browser_)
        browser_->setBackupOptions(options);
}

bool StationProgram::dailyBackupRunning() const
{
    return dailyBackup_ && dailyBackup_->isRunning();
}

const BackupReport *StationProgram::lastDailyBackup() const
{
    return dailyBackupEnded_ && !dailyBackup_->isRunning() ? &dailyBackup_->report() : nullptr;
}

bool StationProgram::lastDailyBackupMade() const
{
    return lastDailyBackup() && dailyBackup_->made();
}

void StationProgram::dailyBackupEnded()
{
    dailyBackupEnded_ = true;
    const BackupReport &r = dailyBackup_->report();
    const bool made = dailyBackup_->made();
    const QDate today = dailyBackupDay_;
    for (const QString &note : r.notes)
        qCInfo(lcStation).noquote() << note;
    if (!r.removed.isEmpty())
        qCInfo(lcStation).noquote() << "Staré denní zálohy odstraněny (meze ze souboru"
                                    << kStationSettingsFile + QStringLiteral("):")
                                    << r.removed.join(QStringLiteral(", "));
    if (r.ok) {
        if (made)
            qCInfo(lcStation).noquote() << "Denní záloha databází:" << r.folder;
        // The trail is checked before each copy: a copy of a trail that did not pass is made,
        // marked, and told.
        if (made && !r.trailProblem.isEmpty()) {
            qCWarning(lcStation).noquote() << "Denní záloha" << r.folder
                                           << "pořízena z auditního záznamu, který neprošel kontrolou:"
                                           << r.trailProblem;
            tellWhenFree(MessageIcon::Warning, backupTrailProblemText(r.trailProblem));
        }
        // Room on the disk for today's copy, not for tomorrow's: said a day ahead.
        if (!r.diskWarning.isEmpty()) {
            qCWarning(lcStation).noquote() << r.diskWarning;
            if (backupDiskTold_ != today) {
                backupDiskTold_ = today;
                tellWhenFree(MessageIcon::Warning, r.diskWarning);
            }
        }
        return;
    }
    if (r.cancelled)
        return;  // the program is ending
    qCWarning(lcStation).noquote() << "Denní záloha databází se nezdařila:" << r.error;
    if (backupFailureTold_ != today) {
        backupFailureTold_ = today;
        tellWhenFree(MessageIcon::Warning,
                     (r.diskShort ? QStringLiteral("Denní záloha databází do složky BACKUP nebyla "
                                                   "pořízena, na disku pro ni není místo.\n")
                                  : QStringLiteral("Denní záloha databází do složky BACKUP se "
                                                   "nezdařila.\n"))
                         + r.error);
    }
}

void StationProgram::tellWhenFree(MessageIcon icon, const QString &text)
{
    if (ending_ || !station_.dialogs)
        return;
    if (station_.link.linkBusy() || QApplication::activeModalWidget()) {
        QTimer::singleShot(2000, main_, [this, icon, text] { tellWhenFree(icon, text); });
        return;
    }
    station_.dialogs->messageBox(icon, text);
}

namespace {

int signalSocket[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalSocket[0], &byte, 1);
}

// SIGTERM (the system shutting down or a service manager stopping the station), SIGHUP (the
// session gone) and SIGINT arrive as readable bytes on a socket, so the way out runs in the
// event loop like any other event.
std::unique_ptr<QSocketNotifier> routeStopSignals(const std::function<void()> &onSignal)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0)
        return nullptr;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(signalSocket[1], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [onSignal] {
        char buf[16];
        while (::read(signalSocket[1], buf, sizeof buf) > 0) {
        }
        onSignal();
    });
    return notifier;
}

// How long the program may take, once its high voltage is off, to come back out of the waits
// that were running when it was told to end (with the last exchange's own time, every way out
// ends within 5 s).
constexpr auto kEndingGrace = std::chrono::milliseconds(1500);

// The running station while its own way out has not run, for the end at exit.
StationProgram *endingProgram = nullptr;

void switchOffAtExit()
{
    StationProgram *program = std::exchange(endingProgram, nullptr);
    if (!program || program->ending())
        return;
    program->endWithoutEvents();
}

}  // namespace

int runStation(QApplication &app)
{
    // The toolkit's own texts (file windows) in Czech where they are installed.
    installCzechToolkitTexts(app);
    startupMark("toolkit texts");
    const QString binFolder = QCoreApplication::applicationDirPath();
    const QString folder = programFolderFromArguments(
        app.arguments(),
        defaultProgramFolder(binFolder, QStringLiteral(TESSALY_INSTALL_BINDIR),
                             QStringLiteral(TESSALY_STATION_FOLDER)));
    // One station per program folder: a second start stops here, before it touches a file
    // (a missing folder is made first, so that even the first start holds it).
    QDir().mkpath(folder);
    StationLock stationLock(folder);
    if (const StationLock::Outcome held = stationLock.acquire(); held == StationLock::Outcome::Busy) {
        const QString text = stationLock.busyText()
                             + QStringLiteral("\nTento druhý start se ukončí; pracujte v běžící stanici.");
        std::fprintf(stderr, "tessaly: %s\n", qPrintable(text));
        WidgetDialogs dialogs;
        dialogs.setLogFile(WidgetDialogs::logFileFromEnvironment());
        dialogs.messageBox(MessageIcon::Warning, text);
        return 1;
    } else if (held == StationLock::Outcome::NotPossible) {
        std::fprintf(stderr, "tessaly: the lock file %s cannot be made; the folder is not guarded "
                             "against a second start\n", qPrintable(stationLock.path()));
    }
    // The sample files: those installed with the program, or those beside it in a build folder;
    // the manual lies one folder up (share/tessaly, or the build folder).
    QString samples = QDir(binFolder).filePath(QStringLiteral(TESSALY_SAMPLES_FROM_BINDIR));
    if (!QFileInfo(samples).isDir())
        samples = QDir(binFolder).filePath(QStringLiteral("sample"));
    QString layoutError;
    const QStringList laidOut = layOutFirstStart(
        folder,
        {samples + QStringLiteral("/NUKLIDY.DAT"), samples + QStringLiteral("/uzivatel.txt"),
         samples + QStringLiteral("/MCA.CFG"), samples + QStringLiteral("/OPAK.CFG"),
         samples + QStringLiteral("/../MANUAL.html")},
        &layoutError);
    startupMark("first-start layout");
    startStationLog(folder);
    qCInfo(lcStation).noquote()
        << versionLine() << "starts; program folder"
        << folder + (demoRunFromArguments(app.arguments()) ? QStringLiteral(" (demo run)") : QString());
    qCInfo(lcStation).noquote() << "screen font:" << stationFontSetUp();
    qCInfo(lcStation).noquote() << "screen scale:" << stationScaleSetUp();
    if (!laidOut.isEmpty())
        qCInfo(lcStation).noquote() << "first start: sample files laid out:" << laidOut.join(u' ');
    startupMark("log started");
    StationProgram program(folder);
    startupMark("program built");
    program.station().demo = demoRunFromArguments(app.arguments());
    // Every event loop returns at once; should an action go on looping without one, or a
    // message window stay open, the process still ends.
    const auto endNow = [] {
        QCoreApplication::exit(0);
        std::thread([] {
            std::this_thread::sleep_for(kEndingGrace);
            ::_exit(0);
        }).detach();
    };
    program.setEndProgram(endNow);
    const auto stopSignals = routeStopSignals([&program, endNow] {
        qCInfo(lcStation) << "told to end by the system";
        const bool already = program.ending();
        program.endFromOutside();
        if (already)  // the operator's way out waits on a message: it ends now all the same
            endNow();
    });
    // The display connection broken (the X server gone): the toolkit ends the process from
    // inside its event handling, past the station's own way out. The high voltage still goes
    // off before the process is gone.
    endingProgram = &program;
    std::atexit(switchOffAtExit);
    std::at_quick_exit(switchOffAtExit);
    if (!laidOut.isEmpty())
        program.station().dialogs->messageBox(MessageIcon::Information,
                                              firstStartMessage(folder, laidOut));
    if (!layoutError.isEmpty())
        program.station().dialogs->messageBox(MessageIcon::Warning, layoutError);
    if (program.ending()) {
        endingProgram = nullptr;
        return 0;  // told to end before the start: the port was never opened
    }
    // The log tells when the operator could first use the window: its whole start-up content
    // painted, and the event loop back to serving touches.
    program.setOnUsable([] {
        startupMark("main window usable");
        qCInfo(lcStation) << "main window usable";
    });
    const bool started = program.start();
    if (program.ending()) {
        endingProgram = nullptr;
        return 0;  // told to end while it was starting: the high voltage is already off
    }
    if (!started) {
        endingProgram = nullptr;
        qCInfo(lcStation) << "start-up failed; the program ends";
        return 1;
    }
    startupMark("sequence run");
    qCInfo(lcStation) << "start-up done; MCA" << (program.station().link.mcaConnected() ? "answers" : "does not answer");
    const int status = app.exec();
    endingProgram = nullptr;
    qCInfo(lcStation) << "the program ends";
    return status;
}

}  // namespace tessaly
