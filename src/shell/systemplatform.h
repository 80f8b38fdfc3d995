#pragma once
// The PC's services for the station: tones through the sound card (silent without one), the
// system's on-screen keyboard, power-off.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QProcess>

#include "core/platform.h"

namespace tessaly {

// A mono 16-bit 22 050 Hz WAV file of a sine tone (with short fades, so it does not click).
QByteArray sineWave(int frequencyHz, int durationMs);

class SystemPlatform : public Platform {
public:
    // How long power-off waits for a tone still playing beyond the tone's own length.
    static constexpr int kToneGraceMs = 1500;

    ~SystemPlatform() override;
    // Plays the tone without waiting for it.
    void beep(int frequencyHz, int durationMs) override;
    bool startSystemKeyboard() override;
    // Lets the tones still playing finish (each at most its length and kToneGraceMs; a player
    // that hangs is stopped), so the power-off beep is heard, then asks the system to switch
    // the PC off.
    bool powerOff() override;

private:
    struct Tone {
        QPointer<QProcess> player;
        int durationMs = 0;
    };
    QList<Tone> tones_;
};

}  // namespace tessaly
