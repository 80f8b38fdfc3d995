#pragma once
// What the station paints itself on the widgets it builds at its start (no style sheets there):
// straight rims, and the raised buttons (the toolbar's picture buttons and the kit panel's
// caption buttons).
//
// The raised buttons: A rounded rim around a face shaded from light at the top
// to darker at the bottom; one flat colour while the finger holds the button down; a grey face
// and rim (and grey caption) while the button cannot be used. The buttons keep every behaviour
// of the toolkit's buttons (clicks, tooltips, accessibility); only the painting is their own.

#include <QColor>
#include <QPushButton>
#include <QToolButton>

class QPainter;

namespace tessaly {

struct ButtonLook {
    QColor faceTop;      // the face at its top edge
    QColor faceBottom;   // and at its bottom edge
    QColor pressedFace;  // the whole face while held down
    QColor rim;
    QColor lockedFace;   // while the button cannot be used
    QColor lockedRim;
    QColor text;         // the caption (caption buttons)
    QColor lockedText;
    int rimWidth = 2;
    int radius = 6;
};

// The toolbar's picture buttons (white to light green, green rim).
const ButtonLook &toolbarButtonLook();
// The kit panel's caption buttons (light to mid green, dark rim, dark caption).
const ButtonLook &captionButtonLook();

// A rim `width` pixels wide just inside `rect`. Its pieces are laid smoothly onto the pixels, so
// that on a scaled screen the rim is as wide and as sharp as the rest of the station's rims.
void paintRim(QPainter &p, const QRect &rect, int width, const QColor &colour);

// Paints the rim and face of a button filling `rect`.
void paintButtonBody(QPainter &p, const QRect &rect, const ButtonLook &look, bool enabled,
                     bool down);

// A toolbar button: its icon centred on the painted body (greyed while it cannot be used).
class StationToolButton : public QToolButton {
public:
    explicit StationToolButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A caption button: its text centred in bold on the painted body.
class StationPushButton : public QPushButton {
public:
    StationPushButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace tessaly
