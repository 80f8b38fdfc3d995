#pragma once
// The station's own RepeatHost: exchanges through the MCA link, the main window's buttons
// through its button array, and the service panel through hooks that the main window sets.
// Without the hooks (a test, or before the service panel exists) the peak window is counted
// directly in the service panel's way: reference 661.59 keV, the nuclide chosen last.

#include <QPointer>
#include <functional>

#include "repeathost.h"

namespace tessaly {

struct Station;
class McaLink;
class ButtonArray;

class LinkRepeatHost : public RepeatHost {
public:
    LinkRepeatHost(Station &station, McaLink &link, ButtonArray *mainButtons = nullptr);

    // The service panel: redraw of its plot with the time and count lines, its nuclide list's
    // size and selection.
    std::function<void()> redrawServicePlot;
    std::function<int()> nuclideCount;
    std::function<void(int)> selectNuclide;

    bool sendMcaCommand(const QString &command) override;
    void waitSeconds(double seconds) override;
    void spectrumShown() override;
    void setMeasuring(bool measuring) override;
    int serviceNuclideCount() const override;
    void selectServiceNuclide(int index) override;

    int selectedNuclide() const { return selected_; }

private:
    Station &station_;
    McaLink &link_;
    QPointer<ButtonArray> buttons_;
    int selected_ = 0;
};

}  // namespace tessaly
