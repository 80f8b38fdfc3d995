/*
 * Sets up a catalogue holding one kit and runs one purity pass through the main window the way an
 * operator would. The kit list's row is chosen and its "Start" pressed, then the measuring panel's
 * "Start" runs the pass with the scripted dialogs giving the times. While that pass runs, a timer
 * reads each visible result window and closes it.
 */
#include "purityrun.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "measurement/resultwindow.h"
#include "store/database.h"
#include "kits/kitpanel.h"
#include "shell/mainwindow.h"
#include "support/scripteddialogs.h"

namespace tessaly::test {

// The kit always gets id 1 and nuclide index 0.
KitRecord firstKit(const QString &name, int method, float cistota, float necistota)
{
    KitRecord kit;
    kit.id = 1;
    kit.nazevKitu = name;
    kit.metoda = method;
    kit.nuklid = 0;
    kit.cistota = cistota;
    kit.necistota = necistota;
    return kit;
}

bool createCatalogueWith(const QString &folder, const KitRecord &kit, Dialogs &dialogs)
{
    if (!createKitDatabase(folder, dialogs))
        return false;
    upgradeDatabases(folder);
    KitCatalogue kits;
    if (!kits.open(databasePath(folder, kKitDatabaseFile)))
        return false;
    const bool ok = kits.insert(kit);
    kits.close();
    return ok;
}

PurityRun runPurityTest(MainWindow &main, ScriptedDialogs &dialogs, int backgroundSeconds,
                        int sampleSeconds)
{
    PurityRun run;
    auto *kitPanel = qobject_cast<KitPanel *>(main.panel(PanelId::Hlavni));
    // An empty run, with an empty verdict, is returned whenever the panels are not reached, so a
    // caller's verdict check fails.
    if (!kitPanel)
        return run;
    kitPanel->focusKitTable();
    kitPanel->chooseCurrentRow();
    main.dispatch(3);  // the kit list's "Start"
    if (!main.isPanelShown(PanelId::Mer_P))
        return run;

    dialogs.backgroundAnswers = {{1, 1, backgroundSeconds}};
    dialogs.sampleAnswers = {{1, sampleSeconds}};
    // START at the question of every part (the scripted dialogs' default answer).
    dialogs.expect(QStringLiteral("question"), QString::fromUtf8("zmáčkni START."));
    // Polls every 20 ms, so it can only fire while dispatch(9) keeps the event loop turning. It
    // records every visible label and the verdict, then presses "tla1" to close the window.
    QTimer okWhenShown;
    okWhenShown.setInterval(20);
    QObject::connect(&okWhenShown, &QTimer::timeout, [&run] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *w = qobject_cast<ResultWindow *>(top); w && w->isVisible()) {
                for (const QLabel *l : w->findChildren<QLabel *>())
                    if (l->isVisible())
                        run.shownTexts << l->objectName() + u'=' + l->text();
                if (auto *l = w->findChild<QLabel *>(QStringLiteral("verdict")))
                    run.verdict = l->text();
                w->findChild<QPushButton *>(QStringLiteral("tla1"))->click();
            }
    });
    okWhenShown.start();
    main.dispatch(9);  // the measuring panel's "Start"
    okWhenShown.stop();
    // Sorting keeps the list independent of findChildren's order.
    std::sort(run.shownTexts.begin(), run.shownTexts.end());
    return run;
}

}  // namespace tessaly::test
