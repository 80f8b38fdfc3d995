#pragma once
// The top-level window that holds the 800 x 600 main window. On a screen of that size the main
// window is shown as it is; on a larger (or smaller) screen it is scaled to fit, keeping its
// proportions, with the rest of the screen left dark.

#include <QGraphicsView>

class QGraphicsProxyWidget;

namespace tessaly {

// Scale that fits `content` into `available` keeping proportions.
double fitScale(const QSize &content, const QSize &available);

class StationHost : public QGraphicsView {
    Q_OBJECT
public:
    // Takes over `content` (the main window).
    explicit StationHost(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    double scale() const { return scale_; }

    // Shows the host over the whole available area of its screen (centred content), or at
    // the content's own size where the screen is that size.
    void showOnScreen();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    QWidget *content_;
    QGraphicsProxyWidget *proxy_;
    double scale_ = 1.0;
};

}  // namespace tessaly
