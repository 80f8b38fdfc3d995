#pragma once
// The serial line to the MCA, as plain rules without a port: which device a port number means,
// what a line settings text ("115200,n,8,1") says, and the status line text of each port event.

#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessaly {

// Line settings read from a settings text "speed,parity,data bits,stop bits".
struct LineSettings {
    qint32 baudRate = 115200;   // bit/s, greater than 0
    char parity = 'n';          // 'e' even, 'm' mark, 'n' none, 'o' odd, 's' space
    int dataBits = 8;           // 4 to 8
    QString stopBits = QStringLiteral("1");  // "1", "1.5" or "2"
};

// The default line of the station.
inline constexpr const char *kDefaultPortSettings = "115200,n,8,1";

// Reads a settings text. Blanks around the fields are ignored, the parity letter may be
// written in either case. On a malformed text returns nothing and, when `error` is given,
// a Czech description of what is wrong.
std::optional<LineSettings> parseLineSettings(const QString &text, QString *error = nullptr);

// What this PC cannot do although the text is well-formed (4 data bits, 1.5 stop bits):
// a Czech description, or an empty text when the line can be set up as asked.
QString unsupportedLineSettings(const LineSettings &settings);

// Bits one character takes on the line: the start bit, the data bits, the parity bit (none for
// "n") and the stop bits (1, 1.5 or 2).
double bitsPerCharacter(const LineSettings &settings);

// Time in milliseconds that `bytes` characters take on the line, rounded up.
qint64 wireTimeMs(qint64 bytes, const LineSettings &settings);

// Device path of port number N: the entry "COM<N>" of the program folder when it exists
// (a device or a symbolic link to one, e.g. to /dev/ttyUSB0 or to the simulator's
// pseudo-terminal; a link whose target is gone still counts, so opening it fails clearly),
// otherwise /dev/ttyS<N-1>.
QString serialPortPath(const QString &programFolder, int portNumber);

// Whether the account lacks the group of the serial device `path` (normally dialout; looked up
// by name when the device is not there) while the device's rights keep it out. False for root.
bool accountLacksPortGroup(const QString &path);

// A lock file of the serial device `path` left by a program that no longer runs: the toolkit
// locks each port it opens with "LCK..<name>" in the system's lock folder, and a program that was
// killed (or crashed) under another account leaves it there, where this account may not delete it
// (the folder is shared and sticky): the port then stays refused until the file goes.
struct StaleSerialLock {
    QString file;      // the lock file's path
    QString account;   // the account that made it (its number where it has no name)
    qint64 pid = 0;    // the process it names, no longer running
};
// Looks in `lockFolders` (empty: the toolkit's own list) for such a file. Empty when none is there
// or its process still runs.
std::optional<StaleSerialLock> staleSerialLock(const QString &path, QStringList lockFolders = {});

// Why port number N (device `path`) did not open, for the operator: the system's own text.
// A refusal (PermissionError) is either the account outside the port's group
// (`accountLacksGroup`: what to do about it, join the group dialout) or the port held by
// another program (the system refuses a busy port the same way).
// A refusal with a stale lock file (`staleLock`) says whose it is and how it goes.
QString portOpenFailure(int portNumber, const QString &path, QSerialPort::SerialPortError error,
                        const QString &systemText, const QString &userName,
                        bool accountLacksGroup,
                        const std::optional<StaleSerialLock> &staleLock = std::nullopt);

// Status line text of a port event by its event code: "Stav: " + event text for the events
// 1 and 3 to 7, "Stav: Data přijata." for 2 (received characters), "Chyba: " + error text
// for 1001 to 1011 and "Chyba: Unknown error or event" for any other code.
QString portEventStatus(int code);

// The status line before any event.
inline QString initialPortStatus() { return QStringLiteral("MCA"); }

}  // namespace tessaly
