#include <QApplication>

#include "core/accessibility.h"
#include "core/screenscale.h"
#include "shell/application.h"

int main(int argc, char *argv[])
{
    tessaly::prepareStationScale(argc, argv);
    QApplication app(argc, argv);
    tessaly::installAccessibleNaming(app);
    return tessaly::runStation(app);
}
