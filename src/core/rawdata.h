#pragma once
// What a purity test counted, kept with its result: every background repetition and every part
// with its window counts, live and real time and final spectrum, and the window it was counted
// in. The net rates and their uncertainties are computed from it, when the pass is judged and
// whenever the stored result is shown again.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/station.h"

namespace tessaly {

struct CountReading {
    std::int64_t windowCounts = 0;  // counts in the nuclide's window
    double liveTime = 0;            // s
    double realTime = 0;            // s
    Spectrum spectrum{};            // the final spectrum (channels 1 to 1024)
};

// Slots in the order of PartRates: Spod_1, Horn_1, Spod_2, Horn_2, Spod_3, Horn_3.
constexpr int kPartSlots = 6;

struct PassRawData {
    std::vector<CountReading> background;                       // one per repetition
    std::array<std::optional<CountReading>, kPartSlots> parts;  // a slot measured in this pass
    int windowLow = 0, windowHigh = 0;                          // channels of the window
    float energyLow = 0, energyHigh = 0;                        // keV, from NUKLIDY.DAT
    QString nuclide;
};

}  // namespace tessaly
