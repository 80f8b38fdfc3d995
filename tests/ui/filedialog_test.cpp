// The save and load windows of the station: Czech where the toolkit's texts are installed, on
// the 800 x 600 screen whole and centred, rows and buttons a finger can hit, names not cut off.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

#include "ui/filedialog.h"
#include "support/tempfolder.h"

using namespace tessaly;

TEST(FileDialog, CzechWholeOnTheScreenAndMadeForAFinger)
{
    // The folder holds the longest file name and a shorter one, so column widths are checked
    // against a real worst case.
    test::TempFolder dir;
    const QString longest = QString::fromUtf8("D_EXTRAKCE V P.FÁZI II_Tc-99m_1312261941.CSV");
    dir.write(longest, "1;13.12.2026 19:41:07;10;20;9,8\r\n");
    dir.write(QStringLiteral("D_Tc-99m_1312261941.CSV"), "1;;;;\r\n");

    // Czech is expected only where the toolkit's qtbase_cs.qm is installed, and
    // installCzechToolkitTexts must report that same presence.
    const bool installed = QFile::exists(
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_cs.qm"));
    EXPECT_EQ(installCzechToolkitTexts(*qApp), installed);

    // The save form and the load form of the dialog are held to the same expectations.
    for (bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "load");
        std::unique_ptr<QFileDialog> d(makeStationFileDialog(
            nullptr, save, QString::fromUtf8("Uložení dat do souboru"), dir.path(),
            QStringLiteral("D_Tc-99m_1312261942"), QStringLiteral("CSV Files (*.CSV)")));
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        auto *view = d->findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_TRUE(view);
        auto *model = qobject_cast<QFileSystemModel *>(view->model());
        ASSERT_TRUE(model);
        const auto fileRect = [&] { return view->visualRect(model->index(dir.file(longest))); };
        // The file model fills in asynchronously. The test waits up to 5 s until the longest file
        // has a row, then 100 ms more for layout to settle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileRect().height() > 0; }, 5000));
        QTest::qWait(100);

        const QRect screen = d->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(d->frameGeometry()));
        // Centred to within 2 pixels summed over x and y, allowing for rounding.
        EXPECT_LE((d->frameGeometry().center() - screen.center()).manhattanLength(), 2);
        EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Only visible buttons are checked. Each must be at least 44 pixels tall, and file rows at
        // least 36.
        for (QPushButton *b : d->findChildren<QPushButton *>())
            if (b->isVisible())
                EXPECT_GE(b->height(), 44) << b->text().toStdString();
        EXPECT_GE(fileRect().height(), 36);
        // The name column shows the longest name whole, and every column fits the view.
        const int nameWidth = view->fontMetrics().horizontalAdvance(longest);
        // Column 0 must fit the whole name text plus its icon.
        EXPECT_GE(view->header()->sectionSize(0), nameWidth + view->iconSize().width());
        EXPECT_LE(view->header()->length(), view->viewport()->width());
        // The label is checked against the English default, not against one particular Czech text.
        if (installed)
            EXPECT_NE(d->labelText(QFileDialog::LookIn), QStringLiteral("Look in:"));
    }
}
