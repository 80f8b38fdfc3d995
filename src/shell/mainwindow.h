#pragma once
// Form1, the station's main window: a header with title, version, clock, operator and MCA
// state; a content area in which one of four panels is shown at a time (the on-screen keyboard
// panel laid over it when needed); and the toolbar strip Picture1 at the right.
//
// All buttons of the window, toolbar and panels alike, are registered in one ButtonArray; one
// dispatcher routes a click by the button's index:
//   1. nobody logged in: every button but 18 shows the no-rights window, nothing else happens;
//   2. the rights gate (setRightsGate) may refuse the index;
//   3. for 11, 2, 18 and 19 the four content panels are hidden;
//   4. the index's action runs (setAction);
//   5. when it ran to its end, the toolbar strip is enabled and the link's quiet time ended
//      (releaseLinkQuiet; a measurement still running keeps its own busy token).
//
// Panels plug in with setPanel(): the real panel widget replaces the placeholder and is put in
// the panel's place. A panel given by setPanelFactory() is made the first time it is asked for
// (shown, or looked up with panel()), so the window shows without the panels the operator has
// not opened yet. Layout in pixels of the 800 x 600 window (15 twips to a pixel).

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "ui/buttonarray.h"
#include "core/station.h"

class QLabel;
class QLineEdit;
class QToolButton;
class QFrame;

namespace tessaly {

enum class PanelId { Hlavni, Mer_P, Vys_list, Graf_P, klav };
inline constexpr int kPanelCount = 5;

QString panelName(PanelId id);
// Where each panel stands when shown.
QRect panelGeometry(PanelId id);

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    // An action returns true when it ran to its end (the dispatcher then enables the toolbar
    // and ends the link's quiet time) and false when it ended early (a cancelled question, a
    // refusal).
    using Action = std::function<bool()>;

    explicit MainWindow(Station &station, QWidget *parent = nullptr);
    ~MainWindow() override;

    ButtonArray &buttons() { return buttons_; }

    // --- panels
    // The panel (made now when it has not been made yet).
    QWidget *panel(PanelId id) const;
    // Whether the panel has been made.
    bool panelMade(PanelId id) const { return bool(panels_[std::size_t(id)]); }
    // Makes the panel when it is first needed: `make` returns the panel widget, which is then
    // installed as by setPanel(). Without a factory or a panel, a placeholder stands in.
    void setPanelFactory(PanelId id, std::function<QWidget *()> make);
    // Installs the real panel widget in place of the placeholder (the window takes it over).
    void setPanel(PanelId id, QWidget *widget);
    void showPanel(PanelId id);
    void hidePanel(PanelId id);
    bool isPanelShown(PanelId id) const;
    // Hides Hlavni, Vys_list, Mer_P and Graf_P (not the keyboard panel).
    void hideContentPanels();
    // Button 11: kit panel shown; service, measuring, keyboard and results panels hidden;
    // toolbar unlocked.
    void showKitPanel();

    // --- dispatcher
    void setAction(int index, Action action);
    // An action that always runs to its end.
    void setSimpleAction(int index, std::function<void()> action);
    // Rights gate for a click by a chosen operator; returns false (having shown its window)
    // to refuse. Without one every button is allowed once an operator is chosen.
    void setRightsGate(std::function<bool(int index)> gate);
    // The window shown for a refused button (Form12). Without one, the question window shows
    // the same text.
    void setNoRightsWindow(std::function<void()> show);
    void dispatch(int index);

    // --- toolbar
    QWidget *toolbar() const;  // Picture1
    // Lock / unlock: disable / enable buttons 0, 2, 10, 11, 18 and 19.
    void lockToolbar();
    void unlockToolbar();
    void setToolbarEnabled(bool enabled);  // the whole strip Picture1

    // --- header
    QLineEdit *operatorField() const;  // Text2
    void setOperatorName(const QString &name);
    void showConnection(bool connected);
    bool connectionShown() const { return connected_; }
    QString clockText() const;

    // The once-a-second timer: writes the clock, then emits secondTick (kit field highlight,
    // link watch).
    QTimer &timer() { return timer_; }
    void tick();

signals:
    void secondTick();

private:
    void buildHeader();
    void buildContentFrame();
    void buildToolbar();
    QWidget *placeholder(PanelId id);
    bool runAction(int index);

    Station &station_;
    ButtonArray buttons_;
    std::array<QPointer<QWidget>, kPanelCount> panels_;
    std::array<std::function<QWidget *()>, kPanelCount> factories_;
    QHash<int, Action> actions_;
    std::function<bool(int)> rightsGate_;
    std::function<void()> noRights_;
    QTimer timer_;
    QString dateSeparator_;
    bool connected_ = false;

    QLabel *clock_ = nullptr;
    QLineEdit *operatorField_ = nullptr;
    QLabel *connectedImage_ = nullptr;
    QLabel *disconnectedImage_ = nullptr;
    QFrame *toolbar_ = nullptr;
    QFrame *contentFrame_ = nullptr;
};

}  // namespace tessaly
