// The platform back end: display enumeration and the pen frame routines.
#pragma once

#include <cstdint>

#include "pointer_device.h"
#include "quillo/error.h"
#include "quillo/quillo.h"
#include "windows_records.h"

namespace quillo::detail {

// Enumerates the attached displays into the normalised screen set.
_VScreensData nativeGetScreens();

// The window in the foreground now, or none on a system that cannot tell.
_HWND foregroundWindow();

// Fills the creation values of a fresh pen frame.
void setupDigiInfo(_POINTER_PEN_INFO& penInfo);

// Injects the device's current frame.
Error sendDigiData(const _PointerDevice& device);

// Replaces all pointer flags of the frame with `flags`.
void clearDigiFlags(_POINTER_TYPE_INFO& pointerTypeInfo, std::uint32_t flags);
// Adds the bits of `flags` to the frame's pointer flags.
void setDigiFlags(_POINTER_TYPE_INFO& pointerTypeInfo, std::uint32_t flags);
// Removes the bits of `flags` from the frame's pointer flags.
void unsetDigiFlags(_POINTER_TYPE_INFO& pointerTypeInfo, std::uint32_t flags);

}  // namespace quillo::detail
