#include <QApplication>

#include "core/accessibility.h"
#include "core/screenscale.h"
#include "core/stationfonts.h"
#include "core/stationlog.h"
#include "shell/application.h"

int main(int argc, char *argv[])
{
    tessaly::startupMark("main");
    tessaly::prepareStationScale(argc, argv);
    tessaly::useStationFontRules();
    tessaly::startupMark("font rules");
    QApplication app(argc, argv);
    tessaly::useStationFont();
    tessaly::startupMark("application");
    tessaly::installAccessibleNaming(app);
    return tessaly::runStation(app);
}
