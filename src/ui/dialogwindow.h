#pragma once
// Borderless station windows: the coloured title label that drags its window with the left
// mouse button, and the window flags every dialog of the station shares.

#include <QLabel>

class QAbstractScrollArea;
class QMessageBox;

namespace tessaly {

// Title label of a borderless window. A left-button press moves the window with the pointer
// (as the caption of a framed window would); other buttons do nothing.
class TitleLabel : public QLabel {
public:
    explicit TitleLabel(const QString &text, QWidget *parent = nullptr);

    // Number of drags started (for tests; the offscreen platform cannot move windows).
    int dragsStarted() const { return drags_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    int drags_ = 0;
};

// Makes `window` a borderless dialog that stays on top and is not shown in the task bar;
// `translucent` gives it the opacity of 220/255 of the station's question windows.
void prepareDialogWindow(QWidget *window, bool translucent);

// Centres `window` on `over` when given and visible, else on its screen.
void centreWindow(QWidget *window, const QWidget *over = nullptr);

// A finger drawn across `area` (a list, a table, a help text) scrolls it, as on a phone; a
// touch that does not move still selects or presses what it touched.
void enableFingerScrolling(QAbstractScrollArea *area);

// The station's touch look of a standard message box: buttons a finger can hit, centred on the
// screen once the box has its size.
void prepareStationMessageBox(QMessageBox *box);

}  // namespace tessaly
