#pragma once
// Key codes, shift masks and mouse buttons as the controls' events carry them (the values
// hosts compare: 13 is Enter, 39 the right arrow). The Qt faces translate Qt's keys into
// these before they reach a presenter.
#include <cstdint>

namespace corvalin::controls {

namespace key {
constexpr int16_t kBack = 8;
constexpr int16_t kTab = 9;
constexpr int16_t kReturn = 13;
constexpr int16_t kEscape = 27;
constexpr int16_t kSpace = 32;
constexpr int16_t kPageUp = 33;
constexpr int16_t kPageDown = 34;
constexpr int16_t kEnd = 35;
constexpr int16_t kHome = 36;
constexpr int16_t kLeft = 37;
constexpr int16_t kUp = 38;
constexpr int16_t kRight = 39;
constexpr int16_t kDown = 40;
constexpr int16_t kDelete = 46;
constexpr int16_t kF4 = 115;
}  // namespace key

// Shift argument of the key events: a sum of these.
constexpr int16_t kShiftMask = 1;
constexpr int16_t kCtrlMask = 2;
constexpr int16_t kAltMask = 4;

// Button argument of the mouse events.
constexpr int16_t kLeftButton = 1;
constexpr int16_t kRightButton = 2;
constexpr int16_t kMiddleButton = 4;

}  // namespace corvalin::controls
