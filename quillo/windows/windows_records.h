// Mirrors of the Windows records and constants the pen library exchanges with
// the platform, written with fixed-width types so that the layout is the same
// x86-64 layout on every system the library is built for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillo::detail {

static_assert(sizeof(void*) == 8, "the record mirrors describe the x86-64 layout");

// Pointer-sized platform handles.
using _HANDLE = std::uintptr_t;
using _HWND = std::uintptr_t;
using _HSYNTHETICPOINTERDEVICE = std::uintptr_t;

// Platform character unit (WCHAR is 16-bit on Windows).
using _WCHAR = char16_t;

inline constexpr std::uint32_t _CCHDEVICENAME = 32;
inline constexpr std::uint32_t _CCHFORMNAME = 32;
inline constexpr std::uint32_t _DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x1;
inline constexpr std::uint32_t _ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;

inline constexpr std::uint32_t _PT_TOUCH = 2;
inline constexpr std::uint32_t _PT_PEN = 3;
inline constexpr std::uint32_t _POINTER_FEEDBACK_DEFAULT = 1;
inline constexpr std::uint32_t _POINTER_FEEDBACK_INDIRECT = 2;
inline constexpr std::uint32_t _POINTER_FEEDBACK_NONE = 3;
// The most contacts a synthetic touch device may be created for.
inline constexpr std::uint32_t _MAX_TOUCH_COUNT = 256;

inline constexpr std::uint32_t _POINTER_FLAG_NONE = 0;
inline constexpr std::uint32_t _POINTER_FLAG_NEW = 0x1;
inline constexpr std::uint32_t _POINTER_FLAG_INRANGE = 0x2;
inline constexpr std::uint32_t _POINTER_FLAG_INCONTACT = 0x4;
inline constexpr std::uint32_t _POINTER_FLAG_FIRSTBUTTON = 0x10;
inline constexpr std::uint32_t _POINTER_FLAG_SECONDBUTTON = 0x20;
inline constexpr std::uint32_t _POINTER_FLAG_THIRDBUTTON = 0x40;
inline constexpr std::uint32_t _POINTER_FLAG_FOURTHBUTTON = 0x80;
inline constexpr std::uint32_t _POINTER_FLAG_FIFTHBUTTON = 0x100;
inline constexpr std::uint32_t _POINTER_FLAG_PRIMARY = 0x2000;
inline constexpr std::uint32_t _POINTER_FLAG_CANCELED = 0x8000;
inline constexpr std::uint32_t _POINTER_FLAG_DOWN = 0x10000;
inline constexpr std::uint32_t _POINTER_FLAG_UPDATE = 0x20000;
inline constexpr std::uint32_t _POINTER_FLAG_UP = 0x40000;

inline constexpr std::uint32_t _PEN_FLAG_NONE = 0;
inline constexpr std::uint32_t _PEN_FLAG_BARREL = 0x1;
inline constexpr std::uint32_t _PEN_FLAG_INVERTED = 0x2;
inline constexpr std::uint32_t _PEN_FLAG_ERASER = 0x4;
inline constexpr std::uint32_t _PEN_MASK_NONE = 0;
inline constexpr std::uint32_t _PEN_MASK_PRESSURE = 0x1;
inline constexpr std::uint32_t _PEN_MASK_ROTATION = 0x2;
inline constexpr std::uint32_t _PEN_MASK_TILT_X = 0x4;
inline constexpr std::uint32_t _PEN_MASK_TILT_Y = 0x8;

inline constexpr std::uint32_t _TOUCH_FLAG_NONE = 0;
inline constexpr std::uint32_t _TOUCH_MASK_NONE = 0;
inline constexpr std::uint32_t _TOUCH_MASK_CONTACTAREA = 0x1;
inline constexpr std::uint32_t _TOUCH_MASK_ORIENTATION = 0x2;
inline constexpr std::uint32_t _TOUCH_MASK_PRESSURE = 0x4;

// POINTER_BUTTON_CHANGE_TYPE: which button went down or up on a frame.
inline constexpr std::int32_t _POINTER_CHANGE_NONE = 0;
inline constexpr std::int32_t _POINTER_CHANGE_FIRSTBUTTON_DOWN = 1;
inline constexpr std::int32_t _POINTER_CHANGE_FIRSTBUTTON_UP = 2;
inline constexpr std::int32_t _POINTER_CHANGE_SECONDBUTTON_DOWN = 3;
inline constexpr std::int32_t _POINTER_CHANGE_SECONDBUTTON_UP = 4;
inline constexpr std::int32_t _POINTER_CHANGE_FIFTHBUTTON_UP = 10;  // the last value

// Platform error codes the library and its stand-in platform report.
inline constexpr std::uint32_t _ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t _ERROR_NOT_READY = 21;
inline constexpr std::uint32_t _ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t _ERROR_PROC_NOT_FOUND = 127;

// DISPLAY_DEVICEW
struct _DISPLAY_DEVICE {
    std::uint32_t Cb;
    _WCHAR DeviceName[_CCHDEVICENAME];
    _WCHAR DeviceString[128];
    std::uint32_t StateFlags;
    _WCHAR DeviceID[128];
    _WCHAR DeviceKey[128];
};

// DEVMODEW. The display position and orientation overlay the printer fields
// of the platform's union; only the display view is mirrored.
struct _DEVMODE {
    _WCHAR DeviceName[_CCHDEVICENAME];
    std::uint16_t SpecVersion;
    std::uint16_t DriverVersion;
    std::uint16_t Size;
    std::uint16_t DriverExtra;
    std::uint32_t Fields;
    std::int32_t positionX;
    std::int32_t positionY;
    std::uint32_t DisplayOrientation;
    std::uint32_t DisplayFixedOutput;
    std::int16_t Color;
    std::int16_t Duplex;
    std::int16_t YResolution;
    std::int16_t TTOption;
    std::int16_t Collate;
    _WCHAR FormName[_CCHFORMNAME];
    std::uint16_t LogPixels;
    std::uint32_t BitsPerPel;
    std::uint32_t PelsWidth;
    std::uint32_t PelsHeight;
    std::uint32_t DisplayFlags;
    std::uint32_t DisplayFrequency;
    std::uint32_t ICMMethod;
    std::uint32_t ICMIntent;
    std::uint32_t MediaType;
    std::uint32_t DitherType;
    std::uint32_t Reserved1;
    std::uint32_t Reserved2;
    std::uint32_t PanningWidth;
    std::uint32_t PanningHeight;
};

// POINT
struct _POINT {
    std::int32_t x;
    std::int32_t y;
};

// RECT
struct _RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// POINTER_INFO. The two HIMETRIC locations are never used by the library.
struct _POINTER_INFO {
    std::uint32_t pointerType;
    std::uint32_t pointerId;
    std::uint32_t frameId;
    std::uint32_t pointerFlags;
    _HANDLE sourceDevice;
    _HWND hwndTarget;
    _POINT ptPixelLocation;
    _POINT _himetricLocation;
    _POINT ptPixelLocationRaw;
    _POINT _himetricLocationRaw;
    std::uint32_t dwTime;
    std::uint32_t historyCount;
    std::int32_t InputData;
    std::uint32_t dwKeyStates;
    std::uint64_t PerformanceCount;
    std::int32_t ButtonChangeType;
};

// POINTER_PEN_INFO
struct _POINTER_PEN_INFO {
    _POINTER_INFO pointerInfo;
    std::uint32_t penFlags;
    std::uint32_t penMask;
    std::uint32_t pressure;
    std::uint32_t rotation;
    std::int32_t tiltX;
    std::int32_t tiltY;
};

// POINTER_TOUCH_INFO: one contact of a touch frame. It is also the largest
// member of the union in POINTER_TYPE_INFO and so sets the size the
// platform reads for every record.
struct _POINTER_TOUCH_INFO {
    _POINTER_INFO pointerInfo;
    std::uint32_t touchFlags;
    std::uint32_t touchMask;
    _RECT rcContact;
    _RECT rcContactRaw;
    std::uint32_t orientation;
    std::uint32_t pressure;
};

// POINTER_TYPE_INFO: the record handed to the platform for every frame.
struct _POINTER_TYPE_INFO {
    std::uint32_t _type;
    union {
        _POINTER_TOUCH_INFO touchInfo;
        _POINTER_PEN_INFO penInfo;
    };
};

// The platform reads whole records, so each mirror must have the platform's
// size exactly, and every field the library or its stand-in platform touches
// must sit at the platform's offset.
static_assert(sizeof(_DISPLAY_DEVICE) == 840);
static_assert(offsetof(_DISPLAY_DEVICE, DeviceName) == 4);
static_assert(offsetof(_DISPLAY_DEVICE, DeviceString) == 68);
static_assert(offsetof(_DISPLAY_DEVICE, StateFlags) == 324);
static_assert(offsetof(_DISPLAY_DEVICE, DeviceID) == 328);
static_assert(offsetof(_DISPLAY_DEVICE, DeviceKey) == 584);

static_assert(sizeof(_DEVMODE) == 220);
static_assert(offsetof(_DEVMODE, Size) == 68);
static_assert(offsetof(_DEVMODE, DriverExtra) == 70);
static_assert(offsetof(_DEVMODE, Fields) == 72);
static_assert(offsetof(_DEVMODE, positionX) == 76);
static_assert(offsetof(_DEVMODE, positionY) == 80);
static_assert(offsetof(_DEVMODE, FormName) == 102);
static_assert(offsetof(_DEVMODE, BitsPerPel) == 168);
static_assert(offsetof(_DEVMODE, PelsWidth) == 172);
static_assert(offsetof(_DEVMODE, PelsHeight) == 176);
static_assert(offsetof(_DEVMODE, DisplayFrequency) == 184);

static_assert(sizeof(_POINTER_INFO) == 96);
static_assert(offsetof(_POINTER_INFO, pointerType) == 0);
static_assert(offsetof(_POINTER_INFO, pointerId) == 4);
static_assert(offsetof(_POINTER_INFO, frameId) == 8);
static_assert(offsetof(_POINTER_INFO, pointerFlags) == 12);
static_assert(offsetof(_POINTER_INFO, sourceDevice) == 16);
static_assert(offsetof(_POINTER_INFO, hwndTarget) == 24);
static_assert(offsetof(_POINTER_INFO, ptPixelLocation) == 32);
static_assert(offsetof(_POINTER_INFO, ptPixelLocationRaw) == 48);
static_assert(offsetof(_POINTER_INFO, dwTime) == 64);
static_assert(offsetof(_POINTER_INFO, historyCount) == 68);
static_assert(offsetof(_POINTER_INFO, InputData) == 72);
static_assert(offsetof(_POINTER_INFO, dwKeyStates) == 76);
static_assert(offsetof(_POINTER_INFO, PerformanceCount) == 80);
static_assert(offsetof(_POINTER_INFO, ButtonChangeType) == 88);

static_assert(sizeof(_POINTER_PEN_INFO) == 120);
static_assert(offsetof(_POINTER_PEN_INFO, penFlags) == 96);
static_assert(offsetof(_POINTER_PEN_INFO, penMask) == 100);
static_assert(offsetof(_POINTER_PEN_INFO, pressure) == 104);
static_assert(offsetof(_POINTER_PEN_INFO, rotation) == 108);
static_assert(offsetof(_POINTER_PEN_INFO, tiltX) == 112);
static_assert(offsetof(_POINTER_PEN_INFO, tiltY) == 116);

static_assert(sizeof(_RECT) == 16);
static_assert(sizeof(_POINTER_TOUCH_INFO) == 144);
static_assert(offsetof(_POINTER_TOUCH_INFO, touchFlags) == 96);
static_assert(offsetof(_POINTER_TOUCH_INFO, touchMask) == 100);
static_assert(offsetof(_POINTER_TOUCH_INFO, rcContact) == 104);
static_assert(offsetof(_POINTER_TOUCH_INFO, rcContactRaw) == 120);
static_assert(offsetof(_POINTER_TOUCH_INFO, orientation) == 136);
static_assert(offsetof(_POINTER_TOUCH_INFO, pressure) == 140);

static_assert(sizeof(_POINTER_TYPE_INFO) == 152);
static_assert(offsetof(_POINTER_TYPE_INFO, penInfo) == 8);
static_assert(offsetof(_POINTER_TYPE_INFO, touchInfo) == 8);

}  // namespace quillo::detail
