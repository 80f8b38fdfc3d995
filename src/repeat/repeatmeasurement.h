#pragma once
// The repeated measurement as the main window uses it: one object for the whole run, created
// at start-up.
//
//   RepeatMeasurement repeat(station);       // before anything else
//   repeat.readSettings();                   // start-up step 1: OPAK.CFG (reports problems)
//   ...
//   repeat.attach(link, buttons, &servicePanel);   // once the link and the panels exist
//   ...
//   repeat.open(mainWindow);                 // toolbar button 13 "Opak.měř."
//
// open() shows `Frm_opak` modally and returns when the operator leaves it; the series, its
// table and a window hidden by an interruption stay here between openings.

#include <memory>

#include "linkrepeathost.h"
#include "repeatdialog.h"
#include "repeatseries.h"

namespace tessaly {

class RepeatMeasurement {
public:
    explicit RepeatMeasurement(Station &station);
    ~RepeatMeasurement();

    // Defaults, then OPAK.CFG from the program folder (a problem is reported, not fatal).
    bool readSettings();

    // The MCA link, the main window's button array and the service panel (may be null).
    void attach(McaLink &link, ButtonArray *mainButtons, ServicePanel *servicePanel);

    // Shows the window modally over `mainWindow`. Nothing happens before attach().
    void open(QWidget *mainWindow);

    RepeatSeries &series() { return series_; }
    LinkRepeatHost *host() const { return host_.get(); }
    RepeatWindow &windows() { return windows_; }

private:
    Station &station_;
    RepeatSeries series_;
    std::unique_ptr<LinkRepeatHost> host_;
    RepeatWindow windows_;
};

}  // namespace tessaly
