// Controller services: one sample of the buttons, read without waiting.
#pragma once

#include <cstdint>

// Button bits of CtrlSample::buttons.
constexpr uint32_t kButtonSelect = 0x000001;
constexpr uint32_t kButtonStart = 0x000008;
constexpr uint32_t kButtonUp = 0x000010;
constexpr uint32_t kButtonRight = 0x000020;
constexpr uint32_t kButtonDown = 0x000040;
constexpr uint32_t kButtonLeft = 0x000080;
constexpr uint32_t kButtonLTrigger = 0x000100;
constexpr uint32_t kButtonRTrigger = 0x000200;
constexpr uint32_t kButtonTriangle = 0x001000;
constexpr uint32_t kButtonCircle = 0x002000;
constexpr uint32_t kButtonCross = 0x004000;
constexpr uint32_t kButtonSquare = 0x008000;
constexpr uint32_t kButtonHome = 0x010000;
constexpr uint32_t kButtonVolumeUp = 0x100000;
constexpr uint32_t kButtonVolumeDown = 0x200000;
constexpr uint32_t kButtonScreen = 0x400000;
constexpr uint32_t kButtonNote = 0x800000;

// One controller sample, 16 bytes.
struct CtrlSample {
  uint32_t timeStamp;  // microseconds, free-running, wraps at 2^32
  uint32_t buttons;    // kButton* bits held
  uint8_t analogX;     // 0 to 255, 128 at rest
  uint8_t analogY;
  uint8_t reserved[6];
};
static_assert(sizeof(CtrlSample) == 16, "controller sample is 16 bytes");

extern "C" {

// Fills count samples with the latest state without waiting.
int32_t sceCtrlPeekBufferPositive(CtrlSample* samples, int32_t count);

}  // extern "C"
