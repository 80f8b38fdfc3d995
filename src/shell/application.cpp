#include "application.h"

#include <QDir>
#include <QWidget>

namespace tessaly {

int runStation(QApplication &app)
{
    QWidget w;
    w.resize(800, 600);
    w.show();
    return app.exec();
}

}  // namespace tessaly
