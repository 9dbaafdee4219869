// The platform's record layouts as the simulated desktop reads and writes
// them: its own table of offsets (x86-64), apart from the library's mirrors,
// so that a mirror that drifts is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillo::sim::records {

// Offsets of the platform records (x86-64).
namespace offset {
constexpr std::size_t ddCb = 0, ddDeviceName = 4, ddDeviceString = 68, ddStateFlags = 324;
constexpr std::size_t dmSize = 68, dmFields = 72, dmPositionX = 76, dmPositionY = 80,
                      dmBitsPerPel = 168, dmPelsWidth = 172, dmPelsHeight = 176,
                      dmDisplayFrequency = 184;
// POINTER_TYPE_INFO: the type, then POINTER_PEN_INFO at 8.
constexpr std::size_t type = 0, pointerType = 8, pointerId = 12, frameId = 16, pointerFlags = 20,
                      sourceDevice = 24, hwndTarget = 32, ptPixelLocation = 40,
                      ptPixelLocationRaw = 56, dwTime = 72, historyCount = 76, InputData = 80,
                      dwKeyStates = 84, PerformanceCount = 88, ButtonChangeType = 96,
                      penFlags = 104, penMask = 108, pressure = 112, rotation = 116, tiltX = 120,
                      tiltY = 124;
// POINTER_TYPE_INFO of a touch contact: the same POINTER_INFO, then the
// fields of POINTER_TOUCH_INFO after it.
constexpr std::size_t touchFlags = 104, touchMask = 108, rcContact = 112, rcContactRaw = 128,
                      orientation = 144, touchPressure = 148;
}  // namespace offset

template <class T>
T readAt(const unsigned char* record, std::size_t at) {
    T value;
    std::memcpy(&value, record + at, sizeof(T));
    return value;
}

template <class T>
void writeAt(unsigned char* record, std::size_t at, T value) {
    std::memcpy(record + at, &value, sizeof(T));
}

}  // namespace quillo::sim::records
