// "Záloha" on the results panel, touched where the operator sees it: a backup of the databases
// into the folder the operator names, and the no-rights window for nobody logged in.
#include <QDir>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/resultstore.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "shell/stationhost.h"
#include "stationharness.h"

using namespace tessaly;
using tessaly::test::StationHarness;

TEST(Station, ZalohaOnTheResultsPanelBacksUpTheDatabasesForAChosenOperatorOnly)
{
    StationHarness h;
    {
        Station st;
        st.programFolder = h.dir.path();
        test::ScriptedDialogs quiet;
        prepareDatabases(st, quiet);
        ResultStore results;
        ASSERT_TRUE(results.open(st.resultsDatabasePath));
        ResultRecord r;
        r.nazevKitu = QStringLiteral("KIT A1");
        ASSERT_TRUE(results.append(r));
    }
    ASSERT_TRUE(h.start());
    h.chooseOperator(0);
    h.touch(h.button(19));  // "Výsledky měření"
    QWidget *panel = h.main().panel(PanelId::Vys_list);
    ASSERT_TRUE(panel && panel->isVisible());
    auto *zaloha = panel->findChild<QPushButton *>(QStringLiteral("Zaloha"));
    ASSERT_TRUE(zaloha);
    EXPECT_EQ(zaloha->text(), QString::fromUtf8("Záloha"));
    ASSERT_TRUE(h.reaches(zaloha));
    // Every button of the panel whole and inside it, none over another.
    const auto buttons = panel->findChildren<QPushButton *>();
    for (const QPushButton *b : buttons) {
        EXPECT_TRUE(panel->rect().contains(b->geometry())) << b->text().toStdString();
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << b->text().toStdString();
        for (const QPushButton *o : buttons)
            if (o != b)
                EXPECT_FALSE(b->geometry().intersects(o->geometry())) << b->text().toStdString();
    }
    StationHarness::screenshot(&h.program().host(), QStringLiteral("results-panel-backup"));

    test::TempFolder stick;
    const QString target = stick.file(QStringLiteral("Zaloha_stanice"));
    h.dialogs.saveNames = {target};
    h.dialogs.expect("box", QString::fromUtf8("je uložena do složky"));
    h.touch(zaloha);
    const BackupCheck check = checkBackup(target);
    EXPECT_TRUE(check.ok) << check.problems.join(u'|').toStdString();
    EXPECT_EQ(check.files, QStringList({"kit.db", "Results.db", "audit.db"}));
    ASSERT_FALSE(h.dialogs.shown.isEmpty());
    EXPECT_EQ(h.dialogs.shown.back().icon, MessageIcon::Information);
    EXPECT_TRUE(h.dialogs.shown.back().text.contains(QDir::toNativeSeparators(target)))
        << h.dialogs.shown.back().text.toStdString();
    ResultStore copy;
    ASSERT_TRUE(copy.open(QDir(target).filePath(kResultDatabaseFile)));
    EXPECT_EQ(copy.count(), 1);

    // Nobody logged in: the no-rights window, and no file window is asked for.
    h.station().ops.currentOperator = 0;
    h.dialogs.saveNames = {stick.file(QStringLiteral("bez_prav"))};
    QString opened;
    h.whenWindowOpens([&](QWidget *w) {
        opened = w->objectName();
        h.touch(w->findChild<QWidget *>(QStringLiteral("Command1")));
    });
    h.touch(zaloha);
    ASSERT_TRUE(h.waitWindowHandled());
    EXPECT_EQ(opened, "Form12");
    EXPECT_EQ(h.dialogs.saveNames.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(stick.file(QStringLiteral("bez_prav"))));
}

// The station's daily copy: into BACKUP/<date> of its program folder, once a day.
TEST(Station, TheDailyBackupGoesIntoTheProgramFoldersBackupFolder)
{
    StationHarness h;
    ASSERT_TRUE(h.start());
    const QDate day(2026, 12, 13);
    EXPECT_TRUE(h.program().dailyBackupTick(day));
    const QString folder = h.dir.file(kBackupFolderName + QStringLiteral("/2026-12-13"));
    const BackupCheck check = checkBackup(folder);
    EXPECT_TRUE(check.ok) << check.problems.join(u'|').toStdString();
    EXPECT_EQ(check.files, QStringList({"kit.db", "Results.db", "audit.db"}));
    const QDateTime written = QFileInfo(QDir(folder).filePath(kBackupManifestName)).lastModified();
    EXPECT_TRUE(h.program().dailyBackupTick(day));
    EXPECT_EQ(QFileInfo(QDir(folder).filePath(kBackupManifestName)).lastModified(), written);
    EXPECT_EQ(h.dialogs.count("box"), 0) << h.dialogs.texts().join(u'|').toStdString();
}
