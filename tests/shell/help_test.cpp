// Help: the schema upgrade runs first, then the manual opens, or a beep tells that there is none.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include "core/station.h"
#include "store/database.h"
#include "shell/application.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

// Opens the file under its own connection name and counts the Kit table's columns through the
// driver's record; the result is 0 when the file does not open or has no Kit table, so a failed
// open never looks like the old six columns.
int kitColumnCount(const QString &path)
{
    int n = 0;
    {
        // A named connection keeps this check apart from any connection the code under test holds
        // on the same file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("helpcheck"));
        db.setDatabaseName(path);
        if (db.open())
            n = db.record(QStringLiteral("Kit")).count();
        // The inner scope ends the QSqlDatabase handle before removeDatabase; Qt warns and keeps
        // the connection if a handle still refers to it.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("helpcheck"));
    return n;
}

}  // namespace

TEST(Help, WithoutManualTheUpgradeStillRunsBeforeTheBeep)
{
    test::TempFolder dir;
    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    Station station;
    station.programFolder = dir.path();
    station.dialogs = &dialogs;
    station.platform = &platform;
    // createKitDatabase lays down the old Kit table, so the upgrade has something to change: 6
    // columns before the call, 8 after.
    ASSERT_TRUE(createKitDatabase(dir.path(), dialogs));  // the old six-column table
    ASSERT_EQ(kitColumnCount(dir.file(QStringLiteral("kit.db"))), 6);

    // With no MANUAL.html in the program folder, openHelp returns null, yet the check below finds
    // the table upgraded, so the upgrade does not wait on the manual being there.
    EXPECT_EQ(openHelp(station), nullptr);
    EXPECT_EQ(kitColumnCount(dir.file(QStringLiteral("kit.db"))), 8);
    // Exactly one platform call, the beep, and nothing else is asked of the platform.
    EXPECT_EQ(platform.calls, QStringList{QStringLiteral("beep 200 100")});
}

TEST(Help, ManualOpensInTheHelpWindow)
{
    test::TempFolder dir;
    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    Station station;
    station.programFolder = dir.path();
    station.dialogs = &dialogs;
    station.platform = &platform;
    // The manual holds Czech letters, so the check on the browser's text also shows that the
    // file's UTF-8 comes through whole.
    dir.write(QStringLiteral("MANUAL.html"),
              "<html><body><h1>Návod</h1><p>Měření čistoty</p></body></html>");
    QPointer<HelpWindow> help = openHelp(station);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("Měření čistoty")));
    EXPECT_TRUE(platform.calls.isEmpty());
    // A borderless window on a screen without a window manager: its own button closes it.
    EXPECT_TRUE(help->windowFlags().testFlag(Qt::FramelessWindowHint));
    auto *close = help->findChild<QPushButton *>(QStringLiteral("tlaZavrit"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), QStringLiteral("Zavřít"));
    close->click();
    // The close button does not delete the window at once, so the test waits up to a second for
    // the QPointer to clear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return help.isNull(); }, 1000));
}
