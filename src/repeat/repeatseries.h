#pragma once
// The repeated measurement: a timed series of acquisitions. This object holds the series for
// the whole run of the program (its parameters, state, table and the timer `WaitT`) and runs
// the series loop; the window `Frm_opak` only shows it and forwards the operator's clicks.
//
// The loop runs inside start() on the user-interface thread. It measures for N seconds, writes
// a table row and a TEMP.CSV line, tests the stop condition, then waits W seconds with a
// countdown, and again. It lets events run at every pass, during the measurement's polls and
// during the wait, so stop() and interrupt() (the window's Stop and Interrupt) act by changing
// the state that the loop tests.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

#include "longtimer.h"
#include "opakconfig.h"
#include "seriesrules.h"
#include "seriestable.h"
#include "spectrum/acquisition.h"

namespace tessaly {

struct Station;
class RepeatHost;

// The texts of the window's parameter fields when Start is pressed.
struct SeriesFields {
    QString measureTime;  // "Čas měření [s]"
    QString hours, minutes, seconds;
    QString stopRate;     // "STOP n [1/s]"
    int nuclide = 0;      // selected position in the nuclide list
};

class RepeatSeries : public QObject {
    Q_OBJECT
public:
    // `station.dialogs` and `station.platform` must be set before any action runs.
    explicit RepeatSeries(Station &station, QObject *parent = nullptr);
    ~RepeatSeries() override;

    void setHost(RepeatHost *host) { host_ = host; }
    RepeatHost *host() const { return host_; }
    Station &station() { return station_; }

    // The clock of the series (start times, interruption, resume); tests may set their own.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    // --- Settings file ---------------------------------------------------------------------
    // Start-up: the defaults (all 0), then OPAK.CFG from the program folder. A missing or
    // damaged file is reported and the values read before the problem stay.
    bool readSettings();
    bool writeSettings();
    QString settingsPath() const;  // <program folder>/OPAK.CFG
    QString journalPath() const;   // <program folder>/TEMP.CSV
    QString savedFolder() const;   // <program folder>/O_DATA

    // --- State -------------------------------------------------------------------------------
    SeriesSettings &settings() { return settings_; }
    const SeriesSettings &settings() const { return settings_; }
    SeriesState state() const { return state_; }
    int currentRow() const { return currentRow_; }
    int lastRow() const { return lastRow_; }
    std::int32_t waitTime() const { return wait_; }  // W, s
    QDateTime measurementStart() const { return t0_; }
    QDateTime interruptionTime() const { return ti_; }
    QDateTime resumeTime() const { return tr_; }
    bool waitFlag() const { return waitFlag_; }
    bool loopRunning() const { return loopRunning_; }
    SeriesTable &table() { return table_; }
    LongTimer &WaitT() { return waitT_; }

    // The nuclide chosen in the window (0-based); the service panel's list follows it.
    int selectedNuclide() const { return selectedNuclide_; }
    void selectNuclide(int index);

    // For tests and a loaded table: set the row counters directly.
    void setRows(int currentRow, int lastRow);

    // --- Window actions -----------------------------------------------------------------------
    // Window load: rebuilds the table when no series is kept (state Idle).
    void windowLoaded();

    // Start (button 1): a fresh series in state Idle (reads `fields`, writes OPAK.CFG), a
    // resume in state Interrupted, a new series at row 1 with the previous parameters in states
    // Stopped and Running. Returns when the series has ended. False when nothing was started
    // (an unusable measurement time, or a series already running).
    bool start(const SeriesFields &fields);

    // Stop (button 2): the series ends at its next test; the next Start begins at row 1.
    void stop();
    // Interrupt (button 5): the series ends at its next test and keeps its rows for a resume.
    void interrupt();

    // Return (button 0): what the window does.
    enum class ReturnAction { Close, Hide, Stay };
    ReturnAction returnRequested();

    // Save (button 3), Load (button 7), Clear table (button 4).
    void save();
    void load();
    void clearTable();

    // The messages of the window.
    static QString measureTimeMessage();
    static QString overwriteQuestion();
    static QString clearQuestion();

signals:
    void stateChanged(SeriesState state);
    // true: series mode (only Stop and Interrupt enabled); false: end mode (all enabled).
    void seriesModeChanged(bool running);
    void countdownChanged(const QString &text);
    void timesChanged(const QString &text);
    void countsChanged(const QString &text);
    // The table should show `topRow` as its first visible data row.
    void scrollRequested(int topRow);
    // Row `row` has its values and its TEMP.CSV line; the stop condition comes next.
    void rowFinished(int row);

private:
    // Measured: the final spectrum was read. Partial: only spectra read while counting (the
    // row shows them, the stop condition is not judged on them). Failed: nothing was read.
    enum class Outcome { Measured, Partial, Failed };
    void setState(SeriesState s);
    void runSeries(bool beginWithWait);
    Outcome measureOnce();
    // The reading and its window count for the row (the count the row stores).
    void take(const SpectrumReading &reading, int nuclide);
    // Shows the taken reading: the panel's count line and plot, the times. Only shows.
    void spectrumShown();
    void waitFor(std::int32_t seconds);
    void appendJournal(int row);
    bool readFields(const SeriesFields &fields);
    QDateTime now() const { return now_ ? now_() : QDateTime::currentDateTime(); }

    Station &station_;
    RepeatHost *host_ = nullptr;
    std::function<QDateTime()> now_;

    SeriesSettings settings_;
    SeriesState state_ = SeriesState::Idle;
    std::int32_t wait_ = 0;
    int currentRow_ = 0;
    int lastRow_ = 100;
    QDateTime t0_, ti_, tr_;
    bool waitFlag_ = false;
    bool loopRunning_ = false;
    bool journalFailed_ = false;
    int selectedNuclide_ = 0;
    SpectrumReading reading_;  // what the row's acquisition read
    WindowCount count_;        // its window count

    SeriesTable table_;
    LongTimer waitT_;
};

}  // namespace tessaly
