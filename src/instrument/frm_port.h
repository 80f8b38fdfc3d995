#pragma once
// `frm_port`, "Nastavení RS-232": the COM port and line settings of the MCA connection. Opened
// by "RS232" of the MCA information window; Ok applies the choice to the open port at once and
// saves it in MCA.CFG, Storno and Esc leave everything as it was.

#include <QDialog>
#include <QStringList>

#include "core/station.h"

class QComboBox;
class QPushButton;

namespace tessaly {

class McaLink;

// The entries of the five lists, in their order.
// Speeds are offered only where a spectrum at its widest (about 12.4 kB) comes within
// kLongestSpectrumWireMs on an 8-bit line without parity: "4800" ... "256000". On the slower
// speeds of the serial control (110 to 2400 baud) every spectrum poll of an acquisition would
// hold the link for minutes, and so would the switching off of the high voltage at the end.
inline constexpr qint64 kLongestSpectrumWireMs = 30000;
QStringList portSpeedEntries();     // "4800" ... "256000"
QStringList portDataBitEntries();   // "4" ... "8"
QStringList portParityEntries();    // "Even", "Mark", "None", "Odd", "Space"
QStringList portStopBitEntries();   // "1", "1.5", "2"
constexpr int kPortEntries = 16;    // "Com1" to "Com16"

// What the dialog selects when it opens, read from the settings text by position: with L its
// length and d = 2 when it holds "." (1.5 stop bits) else 0, the speed is the first L-d-6
// characters, the parity letter stands at L-d-4, the data bits at L-d-2 (counting from 1) and
// the stop bits are the last d+1 characters. A value that matches no entry selects nothing (-1).
struct PortSelection {
    int port = -1;      // index into Com1..Com16
    int speed = -1;
    int parity = -1;
    int dataBits = -1;
    int stopBits = -1;
};
PortSelection portSelectionFromSettings(const QString &settingsText, int portNumber);

// The settings text of a choice: speed, parity's first letter in lower case, data bits, stop
// bits, separated by ",": "19200,o,7,2".
QString portSettingsText(const QString &speed, const QString &parity, const QString &dataBits,
                         const QString &stopBits);

// The port list's entry for port N: "ComN", and the device it opens ("COMN" of the program
// folder when it exists, else /dev/ttyS<N-1>), followed by the adapter's stable name from
// `byIdFolder` (/dev/serial/by-id, e.g. "usb-FTDI_FT232R_USB_UART_A10K1B2C-if00-port0") when
// one of its links leads to the same device.
QString portEntryText(const QString &programFolder, int portNumber,
                      const QString &byIdFolder = QStringLiteral("/dev/serial/by-id"));

class PortDialog : public QDialog {
    Q_OBJECT
public:
    PortDialog(Station &station, McaLink &link, QWidget *parent = nullptr);

    QComboBox *cboPort() const { return cboPort_; }
    QComboBox *cboSpeed() const { return cboSpeed_; }
    QComboBox *cboDataBits() const { return cboDataBits_; }
    QComboBox *cboParity() const { return cboParity_; }
    QComboBox *cboStopBits() const { return cboStopBits_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }

    // Ok: applies the choice to the port and saves MCA.CFG; stays open with a message on a
    // failure. Returns true when the dialog closed.
    bool applyChoice();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Station &station_;
    McaLink &link_;
    QComboBox *cboPort_;
    QComboBox *cboSpeed_;
    QComboBox *cboDataBits_;
    QComboBox *cboParity_;
    QComboBox *cboStopBits_;
    QPushButton *ok_;
    QPushButton *cancel_;
};

}  // namespace tessaly
