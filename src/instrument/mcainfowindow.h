#pragma once
// The MCA info window (form Form_info), "Info HW": the technician's console for the MCA. A log of
// exchanges, the minimum high-voltage current, gain and lower threshold on three scroll bars, the
// input resistance, the MCA's demonstration mode, its hardware settings, "HW nastav" (the whole
// detector setting to the MCA) and the serial settings dialog.

#include <QString>
#include <QWidget>
#include <functional>

#include "core/station.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace tessaly {

class McaLink;

// Where the three scroll bars stand for the settings, and what that makes of the settings.
//  - current: minCurrent / 2 on 100..25000 (200 to 50000 nA). A current below the scale's start
//    (the default 0 among them) stands at the start, 100 (200 nA); above its end at the end,
//    and `warning` says so.
//  - gain: gain / 100 on 5..1000; a gain below 500 becomes 500.
//  - lld: on 0..1023; below 0 it becomes 1.
// The settings then take the values the positions give (minCurrent = 2 x position ...).
struct InfoScales {
    int current = 100;
    int gain = 5;
    int lld = 5;
    QString warning;  // "Pozor : ..." when a value had to be brought into its scale
};
InfoScales infoScalesFor(InstrumentSettings &settings);

// Value labels: the current in nA, the gain factor "#0.000", the threshold "#0".
QString currentLabelText(int position);
QString gainLabelText(int position);
QString lldLabelText(int position);

// One log entry: CR LF and the exchange label, then CR LF, the frame, CR LF and the reply.
QString exchangeLogEntry(const LinkState &link);

class McaInfoWindow : public QWidget {
    Q_OBJECT
public:
    McaInfoWindow(Station &station, McaLink &link, QWidget *parent = nullptr);

    // Opening: above all others, scroll bars from the settings, shown without waiting.
    void open();

    // Appends text to the log as it is (CR LF and lone CR end lines).
    void appendLog(const QString &text);
    QString logText() const;

    // The serial settings dialog, run by "RS232". Tests replace it; by default a PortDialog.
    void setPortDialogRunner(std::function<void()> runner) { portDialogRunner_ = std::move(runner); }

    QPushButton *button(int index) const;  // 0 Ok ... 6 RS232
    QRadioButton *option(int index) const; // 0 "10kOhm", 1 "50Ohm"
    QScrollBar *scrollBar(int index) const;  // 1 current, 2 gain, 3 lld
    QLabel *valueLabel(int index) const;     // 1 to 3

    // The buttons' actions (the window's clicks call these).
    void demoOn() { sendAndLog(QStringLiteral("DEMO1")); }
    void demoOff() { sendAndLog(QStringLiteral("DEMO0")); }
    void hardwareInfo() { sendAndLog(QStringLiteral("GN;HW")); }
    void clearLog();
    void sendSettings();
    void serialSettings();
    void chooseInputResistance(int option);

private:
    void sendAndLog(const QString &command);
    void scrollBarMoved(int index, int position);

    Station &station_;
    McaLink &link_;
    QPlainTextEdit *log_;
    QString logRaw_;
    QPushButton *buttons_[7]{};
    QRadioButton *options_[2]{};
    QScrollBar *bars_[4]{};
    QLabel *values_[4]{};
    std::function<void()> portDialogRunner_;
};

}  // namespace tessaly
