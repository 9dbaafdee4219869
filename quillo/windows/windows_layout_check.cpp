// Compile-time proof that the record mirrors and constants agree with the
// platform's own declarations. Built only for Windows; it adds no code.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006  // NTDDI_WIN10_RS5: declares the synthetic pointer API
#endif
#ifndef _WIN32_WINNT
// Both version macros have to be set before windows.h is included, since the header leaves out
// declarations newer than the version asked for. A value given by the build is kept.
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>

#include <cstddef>
#include <type_traits>

#include "windows/platform_functions.h"
#include "windows/windows_records.h"

namespace quillo::detail {
namespace {

// Compares where a field starts and how many bytes it takes, not its type or signedness. The last
// assertion has no semicolon, so each use supplies it.
#define QUILLO_SAME_FIELD(mirror, mirrorField, platform, platformField)                \
    static_assert(offsetof(mirror, mirrorField) == offsetof(platform, platformField)); \
    static_assert(sizeof(mirror::mirrorField) == sizeof(platform::platformField))

// The size counts beyond a single record: injectFrames passes a pointer and a count, and the
// platform steps from one record to the next by its own size.
static_assert(sizeof(_POINTER_TYPE_INFO) == sizeof(POINTER_TYPE_INFO));
static_assert(alignof(_POINTER_TYPE_INFO) == alignof(POINTER_TYPE_INFO));
QUILLO_SAME_FIELD(_POINTER_TYPE_INFO, _type, POINTER_TYPE_INFO, type);
// Pen and touch details share one union in the platform's record, so both have to start at the
// same offset. In a 64-bit build that is 8, not 4: the handles inside need 8-byte alignment, which
// leaves padding after the type.
QUILLO_SAME_FIELD(_POINTER_TYPE_INFO, penInfo, POINTER_TYPE_INFO, penInfo);
QUILLO_SAME_FIELD(_POINTER_TYPE_INFO, touchInfo, POINTER_TYPE_INFO, touchInfo);

// The total size is compared as well as the fields, so a member missing at the end or different
// tail padding stops the build too.
static_assert(sizeof(_POINTER_TOUCH_INFO) == sizeof(POINTER_TOUCH_INFO));
QUILLO_SAME_FIELD(_POINTER_TOUCH_INFO, pointerInfo, POINTER_TOUCH_INFO, pointerInfo);
QUILLO_SAME_FIELD(_POINTER_TOUCH_INFO, touchFlags, POINTER_TOUCH_INFO, touchFlags);
QUILLO_SAME_FIELD(_POINTER_TOUCH_INFO, touchMask, POINTER_TOUCH_INFO, touchMask);
QUILLO_SAME_FIELD(_POINTER_TOUCH_INFO, rcContact, POINTER_TOUCH_INFO, rcContact);
QUILLO_SAME_FIELD(_POINTER_TOUCH_INFO, rcContactRaw, POINTER_TOUCH_INFO, rcContactRaw);
QUILLO_SAME_FIELD(_POINTER_TOUCH_INFO, orientation, POINTER_TOUCH_INFO, orientation);
QUILLO_SAME_FIELD(_POINTER_TOUCH_INFO, pressure, POINTER_TOUCH_INFO, pressure);
// Four edges of equal width would keep the same total size in any order, so each edge's offset is
// compared.
static_assert(sizeof(_RECT) == sizeof(RECT));
QUILLO_SAME_FIELD(_RECT, left, RECT, left);
QUILLO_SAME_FIELD(_RECT, top, RECT, top);
QUILLO_SAME_FIELD(_RECT, right, RECT, right);
QUILLO_SAME_FIELD(_RECT, bottom, RECT, bottom);

// Pressure, rotation and the two tilts are neighbours of equal width. Swapping two of them would
// leave the size unchanged, and only the offsets would tell.
static_assert(sizeof(_POINTER_PEN_INFO) == sizeof(POINTER_PEN_INFO));
QUILLO_SAME_FIELD(_POINTER_PEN_INFO, pointerInfo, POINTER_PEN_INFO, pointerInfo);
QUILLO_SAME_FIELD(_POINTER_PEN_INFO, penFlags, POINTER_PEN_INFO, penFlags);
QUILLO_SAME_FIELD(_POINTER_PEN_INFO, penMask, POINTER_PEN_INFO, penMask);
QUILLO_SAME_FIELD(_POINTER_PEN_INFO, pressure, POINTER_PEN_INFO, pressure);
QUILLO_SAME_FIELD(_POINTER_PEN_INFO, rotation, POINTER_PEN_INFO, rotation);
QUILLO_SAME_FIELD(_POINTER_PEN_INFO, tiltX, POINTER_PEN_INFO, tiltX);
QUILLO_SAME_FIELD(_POINTER_PEN_INFO, tiltY, POINTER_PEN_INFO, tiltY);

// This record is the first part of both the pen and the touch record, so a shift here would move
// everything behind it. In a 64-bit build four 32-bit fields fill 16 bytes, which puts
// sourceDevice at 16 and hwndTarget at 24.
static_assert(sizeof(_POINTER_INFO) == sizeof(POINTER_INFO));
QUILLO_SAME_FIELD(_POINTER_INFO, pointerType, POINTER_INFO, pointerType);
QUILLO_SAME_FIELD(_POINTER_INFO, pointerId, POINTER_INFO, pointerId);
QUILLO_SAME_FIELD(_POINTER_INFO, frameId, POINTER_INFO, frameId);
QUILLO_SAME_FIELD(_POINTER_INFO, pointerFlags, POINTER_INFO, pointerFlags);
QUILLO_SAME_FIELD(_POINTER_INFO, sourceDevice, POINTER_INFO, sourceDevice);
// A window handle is a pointer to a struct; its size is what is compared.
// NOLINTNEXTLINE(bugprone-sizeof-expression)
QUILLO_SAME_FIELD(_POINTER_INFO, hwndTarget, POINTER_INFO, hwndTarget);
QUILLO_SAME_FIELD(_POINTER_INFO, ptPixelLocation, POINTER_INFO, ptPixelLocation);
// The mirror's name differs from the platform's, which does no harm, as only the place counts. The
// pen code never writes the himetric fields, but they must take up their space for the raw pixel
// location to land where the platform reads it.
QUILLO_SAME_FIELD(_POINTER_INFO, _himetricLocation, POINTER_INFO, ptHimetricLocation);
QUILLO_SAME_FIELD(_POINTER_INFO, ptPixelLocationRaw, POINTER_INFO, ptPixelLocationRaw);
QUILLO_SAME_FIELD(_POINTER_INFO, _himetricLocationRaw, POINTER_INFO, ptHimetricLocationRaw);
QUILLO_SAME_FIELD(_POINTER_INFO, dwTime, POINTER_INFO, dwTime);
QUILLO_SAME_FIELD(_POINTER_INFO, historyCount, POINTER_INFO, historyCount);
QUILLO_SAME_FIELD(_POINTER_INFO, InputData, POINTER_INFO, InputData);
QUILLO_SAME_FIELD(_POINTER_INFO, dwKeyStates, POINTER_INFO, dwKeyStates);
QUILLO_SAME_FIELD(_POINTER_INFO, PerformanceCount, POINTER_INFO, PerformanceCount);
QUILLO_SAME_FIELD(_POINTER_INFO, ButtonChangeType, POINTER_INFO, ButtonChangeType);
QUILLO_SAME_FIELD(_POINT, x, POINT, x);
QUILLO_SAME_FIELD(_POINT, y, POINT, y);

// The W form is named outright because the plain name follows the UNICODE setting. Its size is 840
// bytes: 4 + 64 + 256 + 4 + 256 + 256, with two bytes to a character.
static_assert(sizeof(_DISPLAY_DEVICE) == sizeof(DISPLAY_DEVICEW));
QUILLO_SAME_FIELD(_DISPLAY_DEVICE, Cb, DISPLAY_DEVICEW, cb);
QUILLO_SAME_FIELD(_DISPLAY_DEVICE, DeviceName, DISPLAY_DEVICEW, DeviceName);
QUILLO_SAME_FIELD(_DISPLAY_DEVICE, DeviceString, DISPLAY_DEVICEW, DeviceString);
QUILLO_SAME_FIELD(_DISPLAY_DEVICE, StateFlags, DISPLAY_DEVICEW, StateFlags);
QUILLO_SAME_FIELD(_DISPLAY_DEVICE, DeviceID, DISPLAY_DEVICEW, DeviceID);
QUILLO_SAME_FIELD(_DISPLAY_DEVICE, DeviceKey, DISPLAY_DEVICEW, DeviceKey);

// Only some members are compared by name. Those between them are covered together: if one had the
// wrong width, a later offset or the total size would normally differ.
static_assert(sizeof(_DEVMODE) == sizeof(DEVMODEW));
QUILLO_SAME_FIELD(_DEVMODE, DeviceName, DEVMODEW, dmDeviceName);
QUILLO_SAME_FIELD(_DEVMODE, Size, DEVMODEW, dmSize);
QUILLO_SAME_FIELD(_DEVMODE, DriverExtra, DEVMODEW, dmDriverExtra);
QUILLO_SAME_FIELD(_DEVMODE, Fields, DEVMODEW, dmFields);
// The platform nests the position in a POINTL while the mirror has two plain fields, so the
// offsets are added: dmPosition starts at 76, which puts x at 76 and y at 80.
static_assert(offsetof(_DEVMODE, positionX) ==
              offsetof(DEVMODEW, dmPosition) + offsetof(POINTL, x));
static_assert(offsetof(_DEVMODE, positionY) ==
              offsetof(DEVMODEW, dmPosition) + offsetof(POINTL, y));
static_assert(sizeof(_DEVMODE::positionX) == sizeof(POINTL::x));
QUILLO_SAME_FIELD(_DEVMODE, FormName, DEVMODEW, dmFormName);
QUILLO_SAME_FIELD(_DEVMODE, BitsPerPel, DEVMODEW, dmBitsPerPel);
QUILLO_SAME_FIELD(_DEVMODE, PelsWidth, DEVMODEW, dmPelsWidth);
QUILLO_SAME_FIELD(_DEVMODE, PelsHeight, DEVMODEW, dmPelsHeight);
QUILLO_SAME_FIELD(_DEVMODE, DisplayFrequency, DEVMODEW, dmDisplayFrequency);
QUILLO_SAME_FIELD(_DEVMODE, PanningHeight, DEVMODEW, dmPanningHeight);

// Handles are opaque, so only their width matters: 8 bytes in a 64-bit build, 4 in a 32-bit one.
static_assert(sizeof(_HSYNTHETICPOINTERDEVICE) == sizeof(HSYNTHETICPOINTERDEVICE));
static_assert(sizeof(_HWND) == sizeof(HWND));
// Windows characters are 16 bits wide, while wchar_t is often 32 bits on other systems; a wider
// mirror would stretch each name array.
static_assert(sizeof(_WCHAR) == sizeof(WCHAR));

// From here on values are compared. A wrong constant would still compile elsewhere and only show
// as a refused call or a frame with another meaning.
static_assert(_CCHDEVICENAME == CCHDEVICENAME);
static_assert(_CCHFORMNAME == CCHFORMNAME);
static_assert(_DISPLAY_DEVICE_ATTACHED_TO_DESKTOP == DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
static_assert(_ENUM_CURRENT_SETTINGS == ENUM_CURRENT_SETTINGS);
// The pen type is used twice, in the call that creates the device and in each record sent through
// it.
static_assert(_PT_PEN == PT_PEN);
static_assert(_PT_TOUCH == PT_TOUCH);
static_assert(_POINTER_FEEDBACK_DEFAULT == POINTER_FEEDBACK_DEFAULT);
static_assert(_POINTER_FEEDBACK_INDIRECT == POINTER_FEEDBACK_INDIRECT);
static_assert(_POINTER_FEEDBACK_NONE == POINTER_FEEDBACK_NONE);
static_assert(_MAX_TOUCH_COUNT == MAX_TOUCH_COUNT);
static_assert(_TOUCH_FLAG_NONE == TOUCH_FLAG_NONE);
static_assert(_TOUCH_MASK_NONE == TOUCH_MASK_NONE);
static_assert(_TOUCH_MASK_CONTACTAREA == TOUCH_MASK_CONTACTAREA);
static_assert(_TOUCH_MASK_ORIENTATION == TOUCH_MASK_ORIENTATION);
static_assert(_TOUCH_MASK_PRESSURE == TOUCH_MASK_PRESSURE);
// Pointer flags are joined with OR into one word, so a wrong bit would silently turn one state
// into another, such as a lift into an update.
static_assert(_POINTER_FLAG_NONE == POINTER_FLAG_NONE);
static_assert(_POINTER_FLAG_NEW == POINTER_FLAG_NEW);
static_assert(_POINTER_FLAG_INRANGE == POINTER_FLAG_INRANGE);
static_assert(_POINTER_FLAG_INCONTACT == POINTER_FLAG_INCONTACT);
static_assert(_POINTER_FLAG_FIRSTBUTTON == POINTER_FLAG_FIRSTBUTTON);
static_assert(_POINTER_FLAG_SECONDBUTTON == POINTER_FLAG_SECONDBUTTON);
static_assert(_POINTER_FLAG_THIRDBUTTON == POINTER_FLAG_THIRDBUTTON);
static_assert(_POINTER_FLAG_FOURTHBUTTON == POINTER_FLAG_FOURTHBUTTON);
static_assert(_POINTER_FLAG_FIFTHBUTTON == POINTER_FLAG_FIFTHBUTTON);
static_assert(_POINTER_FLAG_PRIMARY == POINTER_FLAG_PRIMARY);
static_assert(_POINTER_FLAG_DOWN == POINTER_FLAG_DOWN);
static_assert(_POINTER_FLAG_UPDATE == POINTER_FLAG_UPDATE);
static_assert(_POINTER_FLAG_UP == POINTER_FLAG_UP);
static_assert(_POINTER_FLAG_CANCELED == POINTER_FLAG_CANCELED);
static_assert(_PEN_FLAG_NONE == PEN_FLAG_NONE);
static_assert(_PEN_FLAG_BARREL == PEN_FLAG_BARREL);
static_assert(_PEN_FLAG_INVERTED == PEN_FLAG_INVERTED);
static_assert(_PEN_FLAG_ERASER == PEN_FLAG_ERASER);
// The mask bits tell the platform which optional pen fields to read, so a wrong one would have a
// filled field ignored or an unfilled one used.
static_assert(_PEN_MASK_NONE == PEN_MASK_NONE);
static_assert(_PEN_MASK_PRESSURE == PEN_MASK_PRESSURE);
static_assert(_PEN_MASK_ROTATION == PEN_MASK_ROTATION);
static_assert(_PEN_MASK_TILT_X == PEN_MASK_TILT_X);
static_assert(_PEN_MASK_TILT_Y == PEN_MASK_TILT_Y);
// Button changes are consecutive numbers, not bits, so a frame carries exactly one: the second
// button's press is 3 and its release 4.
static_assert(_POINTER_CHANGE_NONE == POINTER_CHANGE_NONE);
static_assert(_POINTER_CHANGE_FIRSTBUTTON_DOWN == POINTER_CHANGE_FIRSTBUTTON_DOWN);
static_assert(_POINTER_CHANGE_FIRSTBUTTON_UP == POINTER_CHANGE_FIRSTBUTTON_UP);
static_assert(_POINTER_CHANGE_SECONDBUTTON_DOWN == POINTER_CHANGE_SECONDBUTTON_DOWN);
static_assert(_POINTER_CHANGE_SECONDBUTTON_UP == POINTER_CHANGE_SECONDBUTTON_UP);
static_assert(_POINTER_CHANGE_FIFTHBUTTON_UP == POINTER_CHANGE_FIFTHBUTTON_UP);
// The platform's field is an enum, and the mirror stores it as a plain 32-bit integer, so the
// widths have to match.
static_assert(sizeof(std::int32_t) == sizeof(POINTER_BUTTON_CHANGE_TYPE));
static_assert(_ERROR_INVALID_HANDLE == ERROR_INVALID_HANDLE);
// injectFrames sends a frame again only on this code; with another value, a passing refusal would
// be reported at once.
static_assert(_ERROR_NOT_READY == ERROR_NOT_READY);
static_assert(_ERROR_INVALID_PARAMETER == ERROR_INVALID_PARAMETER);
// The library also returns this code itself, when a function it needs could not be bound.
static_assert(_ERROR_PROC_NOT_FOUND == ERROR_PROC_NOT_FOUND);

// The bound function types take what the platform's declarations take.
static_assert(sizeof(std::uint32_t) == sizeof(POINTER_INPUT_TYPE));
// Functions are bound by name and cast to the table's types, so the compiler never compares those
// types with the platform's declarations. These widths stand in for part of that comparison.
static_assert(sizeof(std::uint32_t) == sizeof(ULONG));
static_assert(sizeof(std::uint32_t) == sizeof(POINTER_FEEDBACK_MODE));
// BOOL is a 32-bit integer in which any nonzero value means success, so results are tested against
// 0, not 1.
static_assert(sizeof(std::int32_t) == sizeof(BOOL));
static_assert(sizeof(std::uint32_t) == sizeof(DWORD));

#undef QUILLO_SAME_FIELD

}  // namespace
}  // namespace quillo::detail
