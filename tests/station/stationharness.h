#pragma once
// The station as the operator meets it, for tests: the real program (main window in its real
// host, the real panels and windows) on a temporary program folder, the MCA simulator on COM1,
// and a finger. A control is pressed by touching the centre of its rectangle on the screen: the
// touch goes to the top-level window under that point and from there to whatever widget lies
// there, so a label lying over a field, a window opened in the wrong place or a control off
// the screen is found as the operator would find it.
//
// The screen is the one the test program runs on: 800 x 600 by default on the offscreen
// platform, or another one given by QT_QPA_PLATFORM=offscreen:configfile=... (the station is then
// scaled to fit, exactly as the program does it).

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

namespace tessaly {
class MainWindow;
class StationProgram;
struct Station;
}  // namespace tessaly

namespace tessaly::test {

struct HarnessOptions {
    // The real message and question windows (and the test log of TESSALY_TEST_LOG) instead of
    // scripted answers.
    bool realDialogs = false;
    QByteArray operators = "Uzivatele\r\nNovak\r\n1111\r\nDvorak\r\n0000\r\n";
    QString simulatorScript{};
};

class StationHarness {
public:
    explicit StationHarness(HarnessOptions options = {});
    ~StationHarness();

    // Writes the program folder's files (MCA.CFG, OPAK.CFG, NUKLIDY.DAT, uzivatel.txt, as given
    // before the call), starts the simulator and the station. False when either failed.
    bool start();

    StationProgram &program() { return *program_; }
    // How the splash window stood at the start (placementFaults(), its size 507 x 337).
    QString splashFaults() const { return splashFaults_; }
    MainWindow &main();
    Station &station();
    QWidget *button(int index);

    // The top-level window that a touch at the global point `p` reaches: an open modal window
    // takes every touch; otherwise the window under the point, those kept on top first.
    QWidget *windowAt(const QPoint &p) const;
    // The widget under the finger when the centre of `w` is touched.
    QWidget *under(const QWidget *w) const;
    // True when touching the centre of `w` reaches `w` itself (or a part of it).
    bool reaches(const QWidget *w) const;
    // Touches the centre of `w`; returns when the touch has been handled (a modal window that
    // the touch opens is handled meanwhile by whenWindowOpens()).
    void touch(const QWidget *w);
    void touchAt(const QPoint &global);

    // Runs `then` with the next window that opens (a modal window or a new top-level window)
    // as soon as it is shown, also while a touch is still being handled.
    void whenWindowOpens(std::function<void(QWidget *)> then);
    // Waits for the pending whenWindowOpens() to have run. False on a timeout.
    bool waitWindowHandled(int timeoutMs = 10000);

    // Runs `handler` once for every window that opens from now on (modal or not, also while a
    // touch is being handled and inside windows opened by the handler), until stopAnswering().
    void answerEveryWindow(std::function<void(QWidget *)> handler);
    void stopAnswering();

    // Touches the first visible, enabled button of `window` whose text is one of `texts`
    // ("&" marks ignored). False when there is none.
    bool touchButton(QWidget *window, const QStringList &texts);

    // Chooses the operator at `index` in the operator window (through touches).
    void chooseOperator(int index);

    // How the window stands: top-level, borderless, centred on the screen (within a pixel), and
    // its size in the 800 x 600 layout. Empty when all holds, else what does not.
    static QString placementFaults(const QWidget *window, const QSize &size, bool onTop);

    // Saves a picture of `window` as <name>.png into the folder named by TESSALY_SCREENS_DIR
    // (nothing when unset).
    static void screenshot(QWidget *window, const QString &name);

    TempFolder dir;
    ScriptedDialogs dialogs;
    RecordingPlatform platform;
    std::unique_ptr<Simulator> sim;

private:
    HarnessOptions options_;
    std::unique_ptr<StationProgram> program_;
    std::function<void(QWidget *)> pendingWindow_;
    QList<QPointer<QWidget>> known_;
    bool windowHandled_ = true;
    QString splashFaults_;
    std::function<void(QWidget *)> answerer_;
    QList<QPointer<QWidget>> answered_;
    void pollForWindows();
};

}  // namespace tessaly::test
