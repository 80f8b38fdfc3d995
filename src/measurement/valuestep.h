#pragma once
// Stepping rules of the value boxes of the background and sample-time dialogs. The number lives
// in the box's text; every press reads it back as a whole number and writes the new value.

#include <QString>

namespace tessaly {

// Increase: value + 1, but `max` when that exceeds `max` (a value above `max` falls to `max`).
int stepUp(int value, int max);

// Decrease: value - 1, but 1 when that is 0 or less.
int stepDown(int value);

// The whole number in a value box's text (leading number, halves to even; no number gives 0).
int boxValue(const QString &text);

inline constexpr int kMaxRepetitions = 9;
inline constexpr int kMaxSeconds = 99;
inline constexpr int kOpeningRepetitions = 3;
inline constexpr int kOpeningBackgroundSeconds = 10;

}  // namespace tessaly
