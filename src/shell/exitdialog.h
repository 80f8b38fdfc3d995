#pragma once
// The exit dialog Form2: back to the program, return to the system, or switch the PC off.
// Whatever leaves the program switches the detector's high voltage off first.

#include <QDialog>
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

// Carries out the operator's choice. Back clears linkBusy. Return to the system: "SN;HV=0"
// ("Cyba komunikace !" when the MCA does not take it), then `endProgram`. Power-off: MCA.CFG
// written with the settings in force, "SN;HV=0" (same message on failure), a 200 Hz beep, the
// system asked to switch the PC off, then `endProgram`.
void carryOutExit(ExitChoice choice, Station &station, McaLink &link,
                  const std::function<void()> &endProgram);

}  // namespace tessaly
