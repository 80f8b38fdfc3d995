#pragma once
// Services of the PC the station runs on: tones, the system's on-screen keyboard, power-off.
// Tests plug in a recording stand-in.

#include <QString>

namespace tessaly {

class Platform {
public:
    virtual ~Platform() = default;
    // A tone; silent where the PC has no audio device.
    virtual void beep(int frequencyHz, int durationMs) = 0;
    // Starts the first system on-screen keyboard found, detached. False when there is none.
    virtual bool startSystemKeyboard() = 0;
    // Asks the system to switch the PC off. False when the request was refused.
    virtual bool powerOff() = 0;
};

}  // namespace tessaly
