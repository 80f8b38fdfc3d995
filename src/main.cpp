#include <QApplication>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ui/accessibility.h"
#include "core/screenscale.h"
#include "ui/stationfonts.h"
#include "core/stationlog.h"
#include "shell/application.h"

namespace {

// The toolkit takes its scale factor only before its application exists: on a screen changed
// since the last start the program starts again at once, with the factor the screen asks for
// (so the window is never shown at the wrong size). Returns only when it cannot.
void startAgainWithScale(const std::vector<std::string> &arguments, double factor)
{
    qputenv("QT_SCALE_FACTOR", QByteArray::number(factor, 'g', 6));
    qputenv("TESSALY_SCREEN_CHANGED", "1");
    std::vector<char *> argv;
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    std::perror("tessaly: cannot start again with the screen's scale");
}

}  // namespace

int main(int argc, char *argv[])
{
    // Every file and folder the station makes (databases, logs, spectra, reports, backups) can
    // be written by the station's group, whichever of its accounts runs the station next.
    ::umask(002);
    tessaly::startupMark("main");
    const std::vector<std::string> arguments(argv, argv + argc);
    const tessaly::StationScale scale = tessaly::prepareStationScale(argc, argv, true);
    tessaly::useStationFontRules();
    tessaly::startupMark("font rules");
    QApplication app(argc, argv);
    if (scale.source == tessaly::StationScale::Source::Remembered) {
        const double asked = tessaly::stationScaleAskedNow(scale.factor);
        if (std::abs(asked - scale.factor) > 0.005)
            startAgainWithScale(arguments, asked);
    }
    tessaly::useStationFont();
    tessaly::startupMark("application");
    tessaly::installAccessibleNaming(app);
    return tessaly::runStation(app);
}
