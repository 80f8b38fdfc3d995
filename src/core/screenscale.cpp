#include "screenscale.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace tessaly {

double prepareStationScale(int &argc, char **argv)
{
    bool ok = false;
    const double given = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (ok && given > 0)
        return given;
    double factor = 1.0;
    {
        QGuiApplication probe(argc, argv);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QSize area = screen->availableGeometry().size();
            if (!area.isEmpty())
                factor = std::min(area.width() / 800.0, area.height() / 600.0);
        }
    }
    // Within a percent of the layout's own size nothing is scaled (a screen with a task bar).
    if (!(factor > 0) || std::abs(factor - 1.0) < 0.01)
        return 1.0;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(factor, 'g', 6));
    return factor;
}

}  // namespace tessaly
