#pragma once
// `Graf_P`, the service panel of the main window: the service plot `graf1` with its switches and
// nuclide list, the five instrument values `Text1s`, the time and count lines, and the service
// buttons 12 to 17 (registered in the main window's ButtonArray). The shell's dispatcher calls
// the public actions by button index:
//   12 startControlMeasurement()   15 stopMeasurement()    16 saveSpectrum()
//   17 infoHw()                    14 calibrate()          13 repeated measurement (not here)
// and open() for the toolbar's "Servis MCA".
// Wiring in the main window:
//  - after NUKLIDY.DAT is read, reloadNuclides() fills `Combo2` and selects the first nuclide;
//  - the on-screen keyboard: setKeyboardHooks(show klav, hide klav), and while the panel
//    edits a field (editing()) each key's code goes to serviceKey(code);
//  - fieldEntered(): a field of the panel took the focus, so the kit panel's keyboard field
//    goes back to its first field;
//  - the repeated measurement shows its spectra with redrawPlot() + showTimeAndCounts() (after
//    putting its window count in the station) and selects a nuclide through
//    nuclideList()->setCurrentIndex(i) (which redraws).
// The measurements run through the panel's Acquisition (acquisition.h), the calibration through
// Calibration (calibration.h); the panel shows what they return.

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

#include "acquisition.h"
#include "instrument/mcainfowindow.h"
#include "servicefields.h"
#include "spectrumplot.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tessaly {

class ButtonArray;
class McaLink;
class ServicePanel;

// A service field: shows its value, takes no direct typing (keys go to the panel's rules).
class ServiceField : public QLineEdit {
    Q_OBJECT
public:
    ServiceField(ServicePanel &panel, int index, QWidget *parent);
    int index() const { return index_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    // Tab is one of the field's keys (and does nothing): it does not move the focus.
    bool focusNextPrevChild(bool) override { return false; }

private:
    ServicePanel &panel_;
    int index_;
};

class ServicePanel : public QWidget {
    Q_OBJECT
public:
    // Button indexes of the panel in the main window's array.
    enum Button { StartButton = 12, RepeatButton = 13, CalibrationButton = 14, StopButton = 15,
                  SpectrumButton = 16, InfoButton = 17 };
    static constexpr int kNormalHeight = 7455 / 15;   // 497 px
    static constexpr int kEditingHeight = 3255 / 15;  // 217 px, the keyboard below

    ServicePanel(Station &station, McaLink &link, ButtonArray &buttons, QWidget *parent = nullptr);
    ~ServicePanel() override;

    // The on-screen keyboard panel: shown when a field is double-clicked, hidden when the edit
    // ends. Set by the shell; until then nothing is shown (physical keys still work).
    void setKeyboardHooks(std::function<void()> show, std::function<void()> hide);

    // --- Actions ---------------------------------------------------------------------------
    void open();                      // "Servis MCA"
    void startControlMeasurement();   // 12 "Start"
    void stopMeasurement();           // 15 "Stop"
    void saveSpectrum();              // 16 "Spektrum"
    void infoHw();                    // 17 "Info HW"
    void calibrate();                 // 14 "Kalibrace"

    // Redraw of the service plot (the window of the selected nuclide at 661.59 keV drawn) and
    // the time and count lines; the repeated measurement shows its spectra through these.
    void redrawPlot();
    void showTimeAndCounts();

    // Fills the nuclide list `Combo2` from the station's nuclides (start-up, after NUKLIDY.DAT)
    // and selects the first, which redraws the plot.
    void reloadNuclides();

    // A key for the field `serviceField` (on-screen keyboard codes, see keyboardlayout.h).
    void serviceKey(int code);
    // Focus moved to field 1 to 5 / a double-click on it.
    void fieldFocused(int index);
    void fieldDoubleClicked(int index);

    // --- State for tests and the shell ------------------------------------------------------
    SpectrumPlot *plot() const { return plot_; }
    ServiceField *field(int index) const { return fields_[std::size_t(index - 1)]; }
    QComboBox *nuclideList() const { return combo2_; }
    QPushButton *logSwitch() const { return check1_; }
    QPushButton *axisSwitch() const { return check2_; }
    QString timeLine() const;
    QString countLine() const;
    McaInfoWindow *infoWindow() const { return info_; }
    int serviceField() const { return serviceField_; }
    // A field is being edited (the panel is tall, the keyboard up).
    bool editing() const { return editing_; }
    bool actionRunning() const { return running_; }
    // Writes the five fields from the instrument settings (start-up and opening).
    void fillFields();

signals:
    // The control measurement or calibration ended (tests and the shell).
    void actionFinished();
    // A field of the panel took the focus.
    void fieldEntered();

private:
    void buildLayout();
    void endEdit(int fieldIndex, bool reportVoltageFailure);
    void cancelEdit();
    void leaveEditMode();
    void paintFields(int highlighted);
    void setButtonsEnabled(std::initializer_list<int> indexes, bool enabled);
    void setMeasureLock(bool locked);
    // Shows a reading: its count in the window of the listed nuclide, the plot, the lines.
    void showReading(const SpectrumReading &reading);
    void appendInfo(bool withFinalLineEnd);
    Dialogs &dialogs();

    Station &station_;
    McaLink &link_;
    ButtonArray &buttons_;
    SpectrumPlot *plot_ = nullptr;
    std::array<ServiceField *, kServiceFields> fields_{};
    QComboBox *combo2_ = nullptr;
    QPushButton *check1_ = nullptr;
    QPushButton *check2_ = nullptr;
    QLabel *timeLabel_ = nullptr;
    QLabel *countLabel_ = nullptr;
    QLabel *portStatus_ = nullptr;
    std::array<QPushButton *, 6> own_{};
    QPointer<McaInfoWindow> info_;
    int serviceField_ = 0;
    bool editing_ = false;
    bool running_ = false;
    Acquisition acquisition_;
    std::function<void()> showKeyboard_, hideKeyboard_;
};

}  // namespace tessaly
