#pragma once
// The station's own pictures, drawn at run time: the toolbar icons, the logo and the two
// connection images. The toolbar icons are drawn when first shown, at the pixels they are shown
// with; the logo at the scale asked for (the screen's, so it stays sharp when the main window is
// scaled up on a larger screen); the connection images at twice the size they are shown at.

#include <QIcon>
#include <QPixmap>

namespace tessaly {

// Icon of the toolbar button of the main window's button array `index` (0, 2, 10, 11, 18, 19).
QIcon toolbarIcon(int index);

// The program's logo, `size` in the window's pixels, drawn with `scale` device pixels to one.
QPixmap logoPixmap(const QSize &size, qreal scale = 2.0);

// Connection image: true = MCA connected (image 0), false = not connected (image 1).
QPixmap connectionPixmap(bool connected, const QSize &size);

}  // namespace tessaly
