#pragma once
// The help window: the operator manual (MANUAL.html of the program folder) in a borderless
// station window with its title label and a close button, so that it can be read and closed
// on a touch screen with no window manager.

#include <QWidget>

class QTextBrowser;

namespace tessaly {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const QString &manualPath, QWidget *parent = nullptr);
    QTextBrowser *browser() const { return browser_; }

private:
    QTextBrowser *browser_ = nullptr;
};

}  // namespace tessaly
