#pragma once
// The top-level window that holds the 800 x 600 main window. On a screen of that size the main
// window fills it; on a larger (or smaller) screen the whole program is scaled to fit, keeping
// its proportions, by the window system's own scale factor (set before the application starts,
// see screenscale.h), so every window of the station is a real top-level window and every
// place it reports (to a test, to a screen reader) is where it is drawn. The rest of the
// screen stays dark.

#include <QWidget>

namespace tessaly {

// Scale that fits `content` into `available` keeping proportions.
double fitScale(const QSize &content, const QSize &available);

class StationHost : public QWidget {
    Q_OBJECT
public:
    // Takes over `content` (the main window).
    explicit StationHost(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    // How many screen pixels one pixel of the 800 x 600 layout takes.
    double scale() const;

    // Shows the host over the whole available area of its screen, the main window centred.
    void showOnScreen();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeContent();

    QWidget *content_;
};

}  // namespace tessaly
