#pragma once
// The station's file windows (save and open of the repeated-measurement window): the toolkit's
// own file dialog, in Czech where the toolkit's Czech texts are installed, laid out for a finger
// on an 800 x 600 touch screen: large rows and buttons, the name column wide, centred, on top.

#include <QString>

class QCoreApplication;
class QFileDialog;
class QWidget;

namespace tessaly {

// Loads the toolkit's Czech texts (qtbase_cs from the toolkit's translations folder, package
// qttranslations6-l10n) into `app`. False, with nothing changed, where they are not installed.
bool installCzechToolkitTexts(QCoreApplication &app);

// A file window ready to be shown: `save` asks for a name to save under (proposing
// `proposedName`), otherwise for an existing file to open. The caller owns it.
QFileDialog *makeStationFileDialog(QWidget *parent, bool save, const QString &caption,
                                   const QString &folder, const QString &proposedName,
                                   const QString &filter);

// Shows the window modally; the chosen file, or empty when it was cancelled.
QString runStationFileDialog(QWidget *parent, bool save, const QString &caption,
                             const QString &folder, const QString &proposedName,
                             const QString &filter);

}  // namespace tessaly
