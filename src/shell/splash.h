#pragma once
// The splash window shown at start: product name, version, channel count. It closes itself
// after five seconds; the start does not wait for it.

#include <QPixmap>
#include <QWidget>

namespace tessaly {

// "1.5.1": major, minor and revision of the program's version.
QString versionNumbers();

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowMs = 5000;
    explicit SplashWindow(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap logo_;
};

// Shows a splash window centred on the screen; it deletes itself when it closes.
SplashWindow *showSplash();

}  // namespace tessaly
