#pragma once
// The station's own RepeatHost: exchanges through the MCA link, the main window's buttons
// through its button array, and the service panel `Graf_P`: its plot redraw counts the window,
// its time and count lines are written, and its nuclide list `Combo2` follows this window's
// choice. Without a service panel (a test) the peak window is counted directly in the service
// panel's way: reference 661.59 keV, the nuclide chosen last. The hooks, when set, take the
// place of the service panel for that piece.

#include <QPointer>
#include <functional>

#include "repeathost.h"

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

    bool sendMcaCommand(const QString &command) override;
    void waitSeconds(double seconds) override;
    bool lineOpen() const override;
    void spectrumShown() override;
    void setMeasuring(bool measuring) override;
    int serviceNuclideCount() const override;
    void selectServiceNuclide(int index) override;

    int selectedNuclide() const { return selected_; }

private:
    Station &station_;
    McaLink &link_;
    QPointer<ButtonArray> buttons_;
    QPointer<ServicePanel> panel_;
    int selected_ = 0;
};

}  // namespace tessaly
