/*
 * Builds a top-level help window that shows a local HTML manual in a text browser, with a coloured
 * title strip above it and a centred close button below it. The constructor does all the work, and
 * browser() exposes the browser afterwards.
 */
#include "helpwindow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/dialogwindow.h"

namespace tessaly {

HelpWindow::HelpWindow(const QString &manualPath, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Napoveda"));
    setWindowTitle(QStringLiteral("Nápověda"));
    setAccessibleName(windowTitle());
    // Closing the window, including through the close button, destroys it, so a caller must not
    // keep using its pointer after close.
    setAttribute(Qt::WA_DeleteOnClose);
    prepareDialogWindow(this, false);
    // A plain QWidget paints a style sheet's background and border only with this attribute, so
    // without it the QWidget#Napoveda rule below would show nothing.
    setAttribute(Qt::WA_StyledBackground);
    resize(760, 560);
    setStyleSheet(QStringLiteral("QWidget#Napoveda { background: rgb(192, 255, 192); "
                                 "border: 1px solid rgb(0, 128, 0); }"));

    auto *title = new TitleLabel(windowTitle(), this);
    title->setMinimumHeight(34);
    title->setStyleSheet(QStringLiteral("background: rgb(0, 192, 0); color: white; "
                                        "font-size: 14pt; font-weight: bold;"));

    browser_ = new QTextBrowser(this);
    enableFingerScrolling(browser_);
    browser_->setObjectName(QStringLiteral("Manual"));
    browser_->setAccessibleName(QStringLiteral("Návod k obsluze"));
    // Links are followed inside the browser rather than handed to the desktop's URL handler.
    browser_->setOpenExternalLinks(false);
    // Loading the manual through a file URL lets relative links and images in it resolve against
    // the manual's own folder.
    browser_->setSource(QUrl::fromLocalFile(manualPath));

    auto *close = new QPushButton(QStringLiteral("Zavřít"), this);
    close->setObjectName(QStringLiteral("tlaZavrit"));
    close->setAccessibleName(close->text());
    close->setMinimumSize(140, 44);
    close->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4fff4, "
        "stop:1 #9ed89e); border: 2px solid #006400; border-radius: 6px; font-size: 12pt; "
        "font-weight: bold; color: #003000; }"
        "QPushButton:pressed { background: #7cc47c; }"));
    // Because of WA_DeleteOnClose, this close also deletes the window.
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 8);
    layout->setSpacing(6);
    layout->addWidget(title);
    layout->addWidget(browser_, 1);
    layout->addLayout(buttons);
}

}  // namespace tessaly
