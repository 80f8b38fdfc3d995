#pragma once
// A purity test through the whole station as the operator runs it: the kit chosen in the kit
// list, the kit list's "Start", the measuring panel's "Start", the background and sample dialogs
// answered, the real result window read and closed with "Ok".

#include <QString>
#include <QStringList>

#include "store/kitcatalogue.h"

namespace tessaly {
class Dialogs;
class MainWindow;
namespace test {
class ScriptedDialogs;

// Kit 1 of the catalogue: the method, the first nuclide of NUKLIDY.DAT and the limits.
KitRecord firstKit(const QString &name, int method, float cistota, float necistota = 0);

// Creates the kit database of `folder` with `kit` as its only kit.
bool createCatalogueWith(const QString &folder, const KitRecord &kit, Dialogs &dialogs);

struct PurityRun {
    QString verdict;          // the result window's verdict line
    QStringList shownTexts;   // "name=text" of every visible label of the result window, sorted
};

// Runs one pass on the first kit of the list: one background repetition and the given times,
// START at every part's question.
PurityRun runPurityTest(MainWindow &main, ScriptedDialogs &dialogs, int backgroundSeconds = 10,
                        int sampleSeconds = 10);

}  // namespace test
}  // namespace tessaly
