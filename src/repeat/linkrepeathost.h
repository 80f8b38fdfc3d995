#pragma once
// The station's own RepeatHost: the measuring cycle on the MCA link, the main window's buttons
// through its button array, and the service panel `Graf_P`: its plot is redrawn, its time and
// count lines are written, and its nuclide list `Combo2` follows this window's choice. Without
// a service panel (a test) the nuclide chosen last is counted. The hooks, when set, take the
// place of the service panel for that piece.

#include <QPointer>
#include <functional>

#include "repeathost.h"
#include "spectrum/acquisition.h"

namespace tessaly {

struct Station;
class McaLink;
class ButtonArray;
class ServicePanel;

class LinkRepeatHost : public RepeatHost {
public:
    LinkRepeatHost(Station &station, McaLink &link, ButtonArray *mainButtons = nullptr,
                   ServicePanel *servicePanel = nullptr);

    void setServicePanel(ServicePanel *panel);

    // The service panel: redraw of its plot with the time and count lines, its nuclide list's
    // size and selection.
    std::function<void()> redrawServicePlot;
    std::function<int()> nuclideCount;
    std::function<void(int)> selectNuclide;

    Acquisition &acquisition() override { return acquisition_; }
    void spectrumShown() override;
    void setMeasuring(bool measuring) override;
    int serviceNuclideCount() const override;
    void selectServiceNuclide(int index) override;
    int serviceNuclide() const override;

    int selectedNuclide() const { return selected_; }

private:
    Station &station_;
    Acquisition acquisition_;
    QPointer<ButtonArray> buttons_;
    QPointer<ServicePanel> panel_;
    int selected_ = 0;
};

}  // namespace tessaly
