/*
 * Connects repeated measurement to the main window. It owns an acquisition built on the station
 * and the MCA link, locks the main buttons during a measurement, and reaches the service panel's
 * plot and nuclide list. Each panel action uses its callback (redrawServicePlot, nuclideCount,
 * selectNuclide) when that callback is set and the panel otherwise. The nuclide count falls back
 * to the station's list when there is neither.
 */
#include "linkrepeathost.h"

#include <QComboBox>

#include "ui/buttonarray.h"
#include "core/station.h"
#include "instrument/mcalink.h"
#include "spectrum/servicepanel.h"

namespace tessaly {

namespace {
// Buttons of the main window that a measurement locks: exit, keyboard, service, and the
// toolbar and panel buttons 10 to 19; 15 is the service panel's "Stop".
constexpr int kServiceStop = 15;
bool lockedDuringMeasurement(int index)
{
    // For example, index 5 stays usable while measuring, but index 12 is locked.
    return index == 0 || index == 1 || index == 2 || (index >= 10 && index <= 19);
}
}  // namespace

LinkRepeatHost::LinkRepeatHost(Station &station, McaLink &link, ButtonArray *mainButtons,
                               ServicePanel *servicePanel)
    : station_(station), acquisition_(station, link), buttons_(mainButtons), panel_(servicePanel)
{
}

void LinkRepeatHost::setServicePanel(ServicePanel *panel)
{
    panel_ = panel;
}

void LinkRepeatHost::spectrumShown()
{
    if (redrawServicePlot) {
        redrawServicePlot();
        return;
    }
    if (panel_) {
        panel_->redrawPlot();
        panel_->showTimeAndCounts();
    }
}

void LinkRepeatHost::setMeasuring(bool measuring)
{
    if (!buttons_)
        return;
    // Button 15 lies in the range 10 to 19, so the loop also sets it; the line after the loop must
    // come last to give "Stop" the opposite state.
    for (int index : buttons_->indexes()) {
        if (!lockedDuringMeasurement(index))
            continue;
        if (QAbstractButton *b = buttons_->button(index))
            b->setEnabled(!measuring);
    }
    if (QAbstractButton *stop = buttons_->button(kServiceStop))
        stop->setEnabled(measuring);
}

int LinkRepeatHost::serviceNuclideCount() const
{
    if (nuclideCount)
        return nuclideCount();
    if (panel_)
        return panel_->nuclideList()->count();
    return int(station_.nuclides.size());
}

void LinkRepeatHost::selectServiceNuclide(int index)
{
    // The index is always remembered, so serviceNuclide can answer when a callback, not the
    // panel's list, does the selecting.
    selected_ = index;
    if (selectNuclide)
        selectNuclide(index);
    else if (panel_)
        panel_->nuclideList()->setCurrentIndex(index);
}

int LinkRepeatHost::serviceNuclide() const
{
    // The panel's list is read only when no selectNuclide callback is set; otherwise the last
    // index given to selectServiceNuclide is returned.
    if (panel_ && !selectNuclide)
        return panel_->nuclideList()->currentIndex();
    return selected_;
}

}  // namespace tessaly

