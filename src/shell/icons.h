#pragma once
// The station's own pictures, drawn at run time: the toolbar icons, the logo and the two
// connection images. Drawn at twice the size they are shown at, so they stay sharp when the
// main window is scaled up on a larger screen.

#include <QIcon>
#include <QPixmap>

namespace tessaly {

// Icon of the toolbar button of the main window's button array `index` (0, 2, 10, 11, 18, 19).
QIcon toolbarIcon(int index);

// The program's logo.
QPixmap logoPixmap(const QSize &size);

// Connection image: true = MCA connected (image 0), false = not connected (image 1).
QPixmap connectionPixmap(bool connected, const QSize &size);

}  // namespace tessaly
