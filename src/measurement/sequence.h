#pragma once
// The guided purity test: background, then each part of the kit's method in order, each counted
// in the peak window of the kit's nuclide, turned into a background-corrected rate, evaluated,
// shown and stored. One pass after another while the operator chooses "Opakovat měření".
//
// No widget here: the measuring panel is reached through MeasuringDisplay, the operator through
// Dialogs and ResultWindows, the MCA through the link, the results through the ResultStore.

#include <QString>
#include <functional>

#include "core/rawdata.h"
#include "core/station.h"
#include "spectrum/acquisition.h"

namespace tessaly {

class Dialogs;
class McaLink;
class ResultStore;
class ResultWindows;

// The kit as the measuring panel shows it: the texts are what the evaluation reads back and
// what the result row stores.
struct MeasuringKitTexts {
    QString kitName;      // kit name + " "
    QString methodName;   // "?" outside 1 to 13
    QString nuclideName;  // nuclide name + " "
    int method = 0;
    QString cistota, necistota, par1, par2;  // the kit's limits as text
};

// The measuring panel Mer_P as the sequence uses it.
class MeasuringDisplay {
public:
    virtual ~MeasuringDisplay() = default;
    virtual MeasuringKitTexts kitTexts() const = 0;
    // Redraws the plot graf0 from displaySpectrum (drawing only).
    virtual void redrawPlot() = 0;
    // The background line "N  [s    ] = " + value (the N with a small "p", the s with "-1").
    virtual void setBackgroundValue(const QString &value) = 0;
    virtual void setTimeLine(const QString &text) = 0;   // "Čas : ..."
    virtual void setCountLine(const QString &text) = 0;  // "N[Imp] = ..."
    // "Zavřít" and "Start" of the panel.
    virtual void setPanelButtonsEnabled(bool enabled) = 0;
    virtual bool startEnabled() const = 0;
};

// What the sequence asks of the main window and the service panel.
struct SequenceHooks {
    std::function<void(bool)> setToolbarEnabled;  // the toolbar strip Picture1
    std::function<void()> showKitPanel;           // hide Mer_P, show Hlavni (nobody logged in)
    std::function<void()> takeHighVoltage;        // highVoltage from the service panel's field
    std::function<void()> acquisitionStopped;     // service panel: Start enabled, Stop disabled
};

// How one acquisition ended (LinkLost: "Chyba komunikace s MCA !", FinalReadFailed: "Chyba při
// čtení spektra !").
using AcquireOutcome = SpectrumReading::Status;

class MeasurementSequence {
public:
    MeasurementSequence(Station &station, McaLink &link, Dialogs &dialogs,
                        ResultWindows &resultWindows, ResultStore &results,
                        MeasuringDisplay &display, SequenceHooks hooks = {});

    // The Start button of the measuring panel.
    void runMeasurementSequence();

    // One acquisition of `seconds` (see AcquireOutcome). The counts are taken in the window of
    // the purity test's nuclide (`windowNuclide`, set with the kit).
    AcquireOutcome acquirePart(const QString &title, int numberShown, std::int32_t seconds);
    // What the last acquisition read and its window count.
    const SpectrumReading &lastAcquisition() const { return reading_; }
    const WindowCount &lastWindowCount() const { return count_; }

    // The live evaluation of a completed pass: shows the method's window, then appends the row
    // to table Result (offering to try again while the database refuses it) and makes it the
    // current result. Returns 1 "Ok" or 2 "Opakovat měření".
    int evaluateAndStore(int method, const PartRates &rates, float background,
                         const MeasuringKitTexts &kit);

    // Background rate B (counts/s) and the background sum spectrum of the last pass.
    float backgroundRate() const { return backgroundRate_; }
    const Spectrum &backgroundSum() const { return backgroundSum_; }
    // Rates of the last pass (evaluated or not).
    const PartRates &lastRates() const { return rates_; }
    const PassRawData &lastRawData() const { return raw_; }
    bool running() const { return running_; }

private:
    enum class PassEnd { Ended, Repeat };
    PassEnd runPass();
    AcquireOutcome measureBackground(int repetitions, std::int32_t seconds);
    void showAcquisitionWindow(const QString &title, int numberShown);
    void showPanelTimes(bool final);
    // The last acquisition's counts, live and real time and final spectrum; notes the window.
    CountReading lastReading();
    // The window count of a reading for the kit's nuclide.
    WindowCount windowCountOf(const SpectrumReading &reading);
    // Shows the reading in the station's buffers on the panel: `count` in the count line, the
    // plot, the times. Only shows: the count a rate is made of is taken where the acquisition
    // returns.
    void showReading(const WindowCount &count, bool final);

    Station &station_;
    McaLink &link_;
    Dialogs &dialogs_;
    ResultWindows &resultWindows_;
    ResultStore &results_;
    MeasuringDisplay &display_;
    SequenceHooks hooks_;

    float backgroundRate_ = 0;
    Spectrum backgroundSum_{};
    // The background repetitions behind backgroundRate_: a pass that keeps the background keeps
    // them with it.
    std::vector<CountReading> backgroundCounts_;
    PartRates rates_;
    PassRawData raw_;  // what this pass counted, kept with its result
    Acquisition acquisition_;
    SpectrumReading reading_;
    WindowCount count_;
    bool running_ = false;
};

}  // namespace tessaly
