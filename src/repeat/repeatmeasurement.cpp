/*
 * Wires the repeated measurement together: the series reads its settings, attach() builds the
 * link-based host and hands it to the series, and open() shows the window modally only once a host
 * exists.
 */
#include "repeatmeasurement.h"

namespace tessaly {

// windows_ is built on series_, which is declared before it and so is already constructed here.
RepeatMeasurement::RepeatMeasurement(Station &station)
    : station_(station), series_(station), windows_(series_)
{
}

RepeatMeasurement::~RepeatMeasurement() = default;

bool RepeatMeasurement::readSettings()
{
    return series_.readSettings();
}

void RepeatMeasurement::attach(McaLink &link, ButtonArray *mainButtons, ServicePanel *servicePanel)
{
    // A second attach() replaces the host, and the series gets the new pointer straight away, so
    // it does not keep the destroyed one.
    host_ = std::make_unique<LinkRepeatHost>(station_, link, mainButtons, servicePanel);
    series_.setHost(host_.get());
}

void RepeatMeasurement::open(QWidget *mainWindow)
{
    if (!host_)
        return;
    windows_.exec(mainWindow);
}

}  // namespace tessaly
