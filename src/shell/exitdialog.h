#pragma once
// The exit dialog Form2: back to the program, return to the system, or switch the PC off.
// Whatever leaves the program switches the detector's high voltage off first.

#include <QDialog>
#include <QString>
#include <functional>

namespace tessaly {

struct Station;
class McaLink;

enum class ExitChoice { Back, ReturnToSystem, PowerOff };

class ExitDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExitDialog(QWidget *parent = nullptr);
    ExitChoice choice() const { return choice_; }

private:
    void choose(ExitChoice choice);
    ExitChoice choice_ = ExitChoice::Back;
};

// Carries out the operator's choice. Back ends the link's quiet time. Return to the system: "SN;HV=0"
// ("Cyba komunikace !" when the MCA does not take it), then `endProgram`. Power-off: MCA.CFG
// written with the settings in force, "SN;HV=0" (same message on failure), a 200 Hz beep, the
// system asked to switch the PC off, then `endProgram`.
// In a demonstration run (station.demo) both ways out end only the program: the settings are
// written and the high voltage goes off as usual, then demoExitMessage() tells the operator that
// the PC stays on, and the system is never asked to switch off.
// The high voltage goes off as the program's last exchange (McaLink::lastExchange): an
// exchange still waiting is given up and the link is closed for good.
// What a demonstration run says when it leaves through "Návrat do Windows" or "Vypnutí PC".
QString demoExitMessage(ExitChoice choice);

void carryOutExit(ExitChoice choice, Station &station, McaLink &link,
                  const std::function<void()> &endProgram);

// The program is ended from outside: its window closed by the window manager (Alt+F4, a close
// button, a logout) or the system asking it to stop (SIGTERM, SIGHUP at a shutdown). It leaves
// as "Návrat do Windows" does, high voltage off ("SN;HV=0") and the link closed, but asks
// nothing and shows no message that would hold the ending: the last exchange takes at most
// McaLink::kLastExchangeMs whatever the MCA does (silent, unplugged, in the middle of a
// spectrum), so with the ending's grace the program is gone within 5 s.
void endFromOutside(Station &station, McaLink &link, const std::function<void()> &endProgram);

}  // namespace tessaly
