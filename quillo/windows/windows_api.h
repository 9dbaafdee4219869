// The Windows-API back end's routines: display enumeration, the injection of
// frames, and the pen frame routines.
#pragma once

#include <cstdint>

#include "quillo/error.h"
#include "quillo/quillo.h"
#include "windows/pen_record.h"
#include "windows/windows_records.h"

namespace quillo::detail {

// Enumerates the attached displays into the normalised screen set.
_VScreensData nativeGetScreens();

// The window in the foreground now, or none on a system that cannot tell.
_HWND foregroundWindow();

// The calling thread's last-error code, or "procedure not found" on a system
// that cannot tell it.
std::uint32_t lastErrorCode();

// "call: failed(code)", the code as an unsigned decimal number.
Error callFailed(const char* call, std::uint32_t code);

// Why a synthetic `input` ("pen", "touch") device cannot be created or fed
// on this system, naming the first of the two functions it needs that the
// system lacks; or none. A device is refused at creation rather than
// silently drawing nothing.
Error missingSyntheticPointerFunctions(const char* input);

// Keeps the first failure of several frames sent for one call.
void keepFirst(Error& first, Error next);

// Injects `count` records as one frame of `device`, kept apart from the
// process's other injections and tried again while the system is not ready
// for it. The platform reads the records while the call runs.
Error injectFrames(_HSYNTHETICPOINTERDEVICE device, const _POINTER_TYPE_INFO* records,
                   std::uint32_t count);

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
