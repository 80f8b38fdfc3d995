/*
 * Builds file open and save dialogs for the touch station from the toolkit's own widget dialog. It
 * enlarges rows and buttons, adds finger scrolling, and sizes and centres the window.
 * runStationFileDialog shows the dialog modally and returns the first chosen path, or an empty
 * string when cancelled. installCzechToolkitTexts loads the toolkit's Czech translation, which the
 * dialog's texts follow.
 */
#include "filedialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QListView>
#include <QScreen>
#include <QTranslator>
#include <QTreeView>
#include <memory>

#include "dialogwindow.h"

namespace tessaly {

bool installCzechToolkitTexts(QCoreApplication &app)
{
    // The translator is owned by the unique_ptr until loading succeeds; on failure it is deleted
    // here.
    auto texts = std::make_unique<QTranslator>(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Fails when qtbase_cs is absent from the toolkit's translations folder.
    if (!texts->load(QStringLiteral("qtbase_cs"), folder))
        return false;
    app.installTranslator(texts.release());
    return true;
}

QFileDialog *makeStationFileDialog(QWidget *parent, bool save, const QString &caption,
                                   const QString &folder, const QString &proposedName,
                                   const QString &filter)
{
    auto *d = new QFileDialog(parent, caption, folder, filter);
    d->setObjectName(QStringLiteral("CommonDialog"));
    // The toolkit's own dialog: the same on every desktop, and its texts follow the toolkit's
    // Czech translation.
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a new file name; opening accepts only an existing file.
    d->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d->setViewMode(QFileDialog::Detail);
    // A proposed name is used only when saving.
    if (save && !proposedName.isEmpty())
        d->selectFile(proposedName);
    // Rows, buttons and fields a finger can hit; the file names are never cut off.
    d->setStyleSheet(QStringLiteral(
        "QFileDialog { font-size: 13pt; }"
        "QPushButton { min-height: 44px; min-width: 110px; font-size: 13pt; }"
        "QToolButton { min-height: 40px; min-width: 40px; }"
        "QLineEdit, QComboBox { min-height: 40px; font-size: 13pt; }"
        "QTreeView::item, QListView::item { min-height: 38px; }"));
    // The views are the dialog's own children, found after construction. The name column
    // stretches, the other columns fit their contents, and none is narrower than 60 pixels.
    for (QTreeView *view : d->findChildren<QTreeView *>()) {
        view->setIconSize(QSize(28, 28));
        view->header()->setStretchLastSection(false);
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        view->header()->setMinimumSectionSize(60);
        enableFingerScrolling(view);
    }
    for (QListView *view : d->findChildren<QListView *>()) {
        view->setIconSize(QSize(28, 28));
        enableFingerScrolling(view);
    }
    // As large as the 800 x 600 screen allows, leaving the window's frame in view.
    QSize size(760, 540);
    // The size is capped by the screen's free area minus 20x40. On 800x600 the cap is 780x560, so
    // 760x540 stays; on 800x480 it becomes 760x440.
    if (QScreen *screen = parent ? parent->screen() : d->screen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(20, 40));
    d->resize(size);
    centreWindow(d, parent);
    return d;
}

QString runStationFileDialog(QWidget *parent, bool save, const QString &caption,
                             const QString &folder, const QString &proposedName,
                             const QString &filter)
{
    // The dialog is deleted when the function returns, whether it was accepted or cancelled.
    std::unique_ptr<QFileDialog> d(
        makeStationFileDialog(parent, save, caption, folder, proposedName, filter));
    if (d->exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string if nothing was selected.
    return d->selectedFiles().value(0);
}

}  // namespace tessaly
