/*
 * Drives the real station program from tests through simulated touches on the screen. start() lays
 * out the program folder, starts the simulator and the program, then checks and closes the splash.
 * Each touch is routed by windowAt() to a top-level window and clicked through that window's
 * QWindow, so a covered or misplaced control is missed as an operator would miss it. Windows that
 * open during a touch are caught by 20 ms polling timers: whenWindowOpens() serves one callback
 * and sets windowHandled_ for waitWindowHandled(), while answerEveryWindow() keeps re-arming until
 * stopAnswering().
 */
#include "stationharness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "shell/application.h"
#include "shell/mainwindow.h"

namespace tessaly::test {

namespace {

// Default folder contents, written by start() only when the file is absent, so a test may lay out
// its own files before the call.
const QByteArray kSettings =
    "[RS-232]\r\n1\r\n115200,n,8,1\r\n[Pik kalibrace]\r\n512\r\n462\r\n565\r\n[Cas mereni]\r\n10\r\n"
    "[Cas mereni vzorku]\r\n10\r\n[Cas mereni pozadi]\r\n10\r\n[FWHM]\r\n50\r\n[VN]\r\n650\r\n"
    "[Zesileni]\r\n500\r\n[MIN proud]\r\n200\r\n[LLD prah]\r\n20\r\n[ULD prah]\r\n1000\r\n";
const QByteArray kRepeat = "[Cas mereni]\r\n 10 \r\n[Cas cekani]\r\n 0 \r\n 0 \r\n 5 \r\n"
                           "[Nuklid]\r\n 0 \r\n[STOP cetnost]\r\n 0 \r\n";

// Null gives false; both the touch routing and the new-window polls use this filter.
bool stationWindow(const QWidget *w)
{
    return w && w->isWindow() && w->isVisible() && !(w->windowType() == Qt::ToolTip);
}

}  // namespace

StationHarness::StationHarness(HarnessOptions options) : options_(std::move(options)) {}

// The program is released before the simulator, the reverse of the order in which start() creates
// them.
StationHarness::~StationHarness()
{
    program_.reset();
    sim.reset();
}

bool StationHarness::start()
{
    if (!dir.exists(QStringLiteral("MCA.CFG")))
        dir.write(QStringLiteral("MCA.CFG"), kSettings);
    if (!dir.exists(QStringLiteral("OPAK.CFG")))
        dir.write(QStringLiteral("OPAK.CFG"), kRepeat);
    // A failure to write NUKLIDY.DAT makes start() fail before the simulator or the program
    // exists.
    if (!dir.exists(QStringLiteral("NUKLIDY.DAT"))
        && !Simulator::writeNuklidyDat(dir.file(QStringLiteral("NUKLIDY.DAT"))))
        return false;
    // An empty operator list writes nothing, so the folder then has uzivatel.txt only if the test
    // put one there.
    if (!options_.operators.isEmpty() && !dir.exists(QStringLiteral("uzivatel.txt")))
        dir.write(QStringLiteral("uzivatel.txt"), options_.operators);
    SimulatorOptions so;
    so.script = options_.simulatorScript;
    so.speed = 50;
    sim = std::make_unique<Simulator>(dir.path(), so);
    if (!sim->isReady())
        return false;
    // With realDialogs the program gets nullptr and shows its own windows; otherwise its answers
    // come from the dialogs member.
    program_ = std::make_unique<StationProgram>(dir.path(), options_.realDialogs ? nullptr : &dialogs,
                                                &platform);
    if (!program_->start())
        return false;
    // The splash closes itself after five seconds; the walk starts on the station alone.
    QPointer<QWidget> splash = program_->splash();
    if (splash) {
        splashFaults_ = placementFaults(splash, QSize(507, 337), true);
        screenshot(splash, QStringLiteral("splash"));
        splash->close();
    } else {
        splashFaults_ = QStringLiteral("no splash window");
    }
    // The short wait lets the splash's close be processed before the remaining visible windows are
    // recorded in known_.
    QTest::qWait(50);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (stationWindow(w))
            known_ << w;
    return true;
}

MainWindow &StationHarness::main()
{
    return program_->mainWindow();
}

Station &StationHarness::station()
{
    return program_->station();
}

QWidget *StationHarness::button(int index)
{
    return main().buttons().button(index);
}

QWidget *StationHarness::windowAt(const QPoint &p) const
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    QWidget *best = nullptr;
    int bestRank = -1;
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        if (!stationWindow(w) || !w->frameGeometry().contains(p))
            continue;
        // Windows kept on top cover the others; among equals the one opened last is on top.
        const int rank = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? 2 : 1;
        // With >=, a later window of equal rank replaces an earlier one, and a rank 1 window never
        // replaces rank 2: a plain main window and an on-top dialog both over p give the dialog,
        // in either order.
        if (rank >= bestRank) {
            best = w;
            bestRank = rank;
        }
    }
    return best;
}

QWidget *StationHarness::under(const QWidget *w) const
{
    const QPoint p = w->mapToGlobal(w->rect().center());
    QWidget *top = windowAt(p);
    if (!top)
        return nullptr;
    // When no child lies at the point, the window itself counts as touched.
    QWidget *child = top->childAt(top->mapFromGlobal(p));
    return child ? child : top;
}

bool StationHarness::reaches(const QWidget *w) const
{
    // Walks up from the widget actually hit, so a label inside a button still reaches the button,
    // while a foreign widget lying over w gives false.
    for (const QWidget *u = under(w); u; u = u->parentWidget())
        if (u == w)
            return true;
    return false;
}

void StationHarness::touch(const QWidget *w)
{
    touchAt(w->mapToGlobal(w->rect().center()));
}

void StationHarness::touchAt(const QPoint &global)
{
    QWidget *top = windowAt(global);
    // A window without a native handle cannot take the synthesized click, so the touch is dropped
    // silently.
    if (!top || !top->windowHandle())
        return;
    // A touch on a window makes it the active one, as the window manager does.
    if (QApplication::activeWindow() != top) {
        top->activateWindow();
        // Waits at most 500 ms; the click goes ahead even if activation never happened.
        QTest::qWaitFor([top] { return QApplication::activeWindow() == top; }, 500);
    }
    const QPoint local = top->windowHandle()->mapFromGlobal(global);
    // The click goes to the QWindow, so Qt's own hit-testing chooses the receiving widget.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, local);
    QCoreApplication::processEvents();
}

void StationHarness::whenWindowOpens(std::function<void(QWidget *)> then)
{
    pendingWindow_ = std::move(then);
    windowHandled_ = false;
    // The snapshot is taken before the touch that opens the window, so any window missing from it
    // counts as new.
    QList<QPointer<QWidget>> before;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (stationWindow(w))
            before << w;
    auto *timer = new QTimer;
    timer->setInterval(20);
    // A repeating timer also fires inside a modal window's nested event loop, so the callback can
    // run while touch() is still blocked.
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, before] {
        QWidget *opened = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (stationWindow(w) && !before.contains(w))
                opened = w;
        if (!opened)
            return;
        timer->stop();
        timer->deleteLater();
        // Let the window finish showing (its placement, its first paint).
        QTest::qWait(30);
        // The member is cleared before the call, so `then` can register a further
        // whenWindowOpens() for a window it opens itself without that registration being wiped.
        auto then = std::move(pendingWindow_);
        pendingWindow_ = nullptr;
        then(opened);
        windowHandled_ = true;
    });
    timer->start();
}

bool StationHarness::waitWindowHandled(int timeoutMs)
{
    // qWaitFor keeps processing events, so the polling timer runs while this waits.
    return QTest::qWaitFor([this] { return windowHandled_; }, timeoutMs);
}

void StationHarness::answerEveryWindow(std::function<void(QWidget *)> handler)
{
    answerer_ = std::move(handler);
    answered_.clear();
    // Windows already open at the call are marked as answered, so only later ones reach the
    // handler.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (stationWindow(w))
            answered_ << w;
    pollForWindows();
}

void StationHarness::stopAnswering()
{
    answerer_ = nullptr;
}

void StationHarness::pollForWindows()
{
    if (!answerer_)
        return;
    // A fresh single-shot timer each time: it also fires inside a modal window's own loop that
    // an earlier answer opened.
    QTimer::singleShot(20, [this] {
        if (!answerer_)
            return;
        QWidget *opened = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (stationWindow(w) && !answered_.contains(w))
                opened = w;
        // Re-armed before the handler runs, so a modal window opened by the handler is still
        // polled from within its own loop.
        pollForWindows();
        if (!opened)
            return;
        // Marked before the 30 ms wait, so a poll firing during that wait does not hand out the
        // same window again.
        answered_ << opened;
        QTest::qWait(30);
        // stopAnswering() may have run during the wait.
        if (answerer_ && opened)
            answerer_(opened);
    });
}

bool StationHarness::touchButton(QWidget *window, const QStringList &texts)
{
    // The order of texts sets the priority: with {"Ano","Ok"} and both present, "Ano" is touched.
    for (const QString &wanted : texts)
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->isEnabled() && b->text().remove(u'&') == wanted) {
                touch(b);
                return true;
            }
    return false;
}

void StationHarness::chooseOperator(int index)
{
    whenWindowOpens([this, index](QWidget *w) {
        auto *list = w->findChild<QComboBox *>();
        if (list)
            list->setCurrentIndex(index);
        // Every widget named Command1 is touched, not only the first.
        for (QWidget *b : w->findChildren<QWidget *>(QStringLiteral("Command1")))
            touch(b);
    });
    touch(button(18));
    waitWindowHandled();
}

QString StationHarness::placementFaults(const QWidget *window, const QSize &size, bool onTop)
{
    QStringList faults;
    if (!window->isWindow())
        faults << QStringLiteral("not a window of its own");
    if (!window->isVisible())
        faults << QStringLiteral("not shown");
    // A splash window is never framed by the window system.
    if (!window->windowFlags().testFlag(Qt::FramelessWindowHint)
        && window->windowType() != Qt::SplashScreen)
        faults << QStringLiteral("has a frame");
    if (onTop && !window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        faults << QStringLiteral("not kept on top");
    // An invalid size, such as {}, skips the size check.
    if (size.isValid() && window->size() != size)
        faults << QStringLiteral("size %1x%2, not %3x%4")
                      .arg(window->width()).arg(window->height())
                      .arg(size.width()).arg(size.height());
    if (QScreen *screen = window->screen()) {
        const QPoint c = window->frameGeometry().center();
        const QPoint s = screen->availableGeometry().center();
        // A centre off by 1 in x and 1 in y passes (sum 2); off by 2 and 1 fails.
        if ((c - s).manhattanLength() > 2)
            faults << QStringLiteral("centre at %1,%2, the screen's at %3,%4")
                          .arg(c.x()).arg(c.y()).arg(s.x()).arg(s.y());
    }
    return faults.join(QStringLiteral("; "));
}

void StationHarness::screenshot(QWidget *window, const QString &name)
{
    // With the variable unset or the window null, nothing is saved.
    const QString folder = qEnvironmentVariable("TESSALY_SCREENS_DIR");
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace tessaly::test
