#include <QApplication>

#include "core/accessibility.h"
#include "shell/application.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tessaly::installAccessibleNaming(app);
    return tessaly::runStation(app);
}
