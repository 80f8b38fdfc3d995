#pragma once
// The PC's services for the station: tones through the sound card (silent without one), the
// system's on-screen keyboard, power-off.

#include <QByteArray>

#include "core/platform.h"

namespace tessaly {

// A mono 16-bit 22 050 Hz WAV file of a sine tone (with short fades, so it does not click).
QByteArray sineWave(int frequencyHz, int durationMs);

class SystemPlatform : public Platform {
public:
    void beep(int frequencyHz, int durationMs) override;
    bool startSystemKeyboard() override;
    bool powerOff() override;
};

}  // namespace tessaly
