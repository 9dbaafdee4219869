// The simulated desktop: a stand-in for the platform functions the library
// binds, used on every system that is not Windows and by the tests. It
// reports a configurable display layout, hands out pen and touch devices,
// decodes and records every frame it is given, and fails calls the way the
// platform does. In the Windows build it also posts the frames it accepts
// to the process's own windows as pointer messages, and answers the
// functions that read them (pointer_messages.h).
//
// A process takes its initial state from the environment:
//   QUILLO_SIM_DISPLAYS      "WIDTHxHEIGHT@X,Y;..." (a leading '~' marks a
//                            device that is not attached to the desktop);
//                            unset: one 1920x1080 display at (0, 0)
//   QUILLO_SIM_TRACE         a file that receives one JSON line per call of
//                            the synthetic-pointer functions
//   QUILLO_SIM_SVG           a file that receives an SVG picture of what the
//                            pen and touch did when a device is released
//   QUILLO_SIM_INJECT_ERROR  every injection fails with this last-error code
//   QUILLO_SIM_NOT_READY_US  an injection less than this many microseconds
//                            after the last accepted one fails with
//                            ERROR_NOT_READY
//   QUILLO_SIM_DISPLAY_CHANGE_AFTER  after this many injections the display
//                            changes, which cancels every contact
//   QUILLO_SIM_CANCEL_SILENT_MS  a device's contacts not sent again within
//                            this many milliseconds are cancelled
//   QUILLO_SIM_CREATE_ERROR  every device creation fails with this code
//   QUILLO_SIM_MISSING       comma-separated platform functions it lacks
//                            (in the Windows build, the pointer-message
//                            readers too)
// A malformed setting ends the process with a message and status 2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "windows/module_loader.h"

namespace quillo::sim {

struct Display {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool attached = true;
    // False for a display whose current mode cannot be read.
    bool modeReadable = true;

    friend bool operator==(const Display&, const Display&) = default;
};

// What every record begins with as the platform reads it: its type, then
// the POINTER_INFO fields that pen and touch records share.
struct PointerInfoFrame {
    std::uint32_t type = 0;
    std::uint32_t pointerType = 0;
    std::uint32_t pointerId = 0;
    std::uint32_t frameId = 0;
    std::uint32_t pointerFlags = 0;
    std::uint64_t sourceDevice = 0;
    std::uint64_t hwndTarget = 0;
    std::int32_t ptPixelLocation[2] = {0, 0};
    std::int32_t ptPixelLocationRaw[2] = {0, 0};
    std::uint32_t dwTime = 0;
    std::uint32_t historyCount = 0;
    std::int32_t InputData = 0;
    std::uint32_t dwKeyStates = 0;
    std::uint64_t PerformanceCount = 0;
    std::int32_t ButtonChangeType = 0;
};

// A pen frame as the platform reads it from the bytes it is given.
struct PenFrame : PointerInfoFrame {
    std::uint32_t penFlags = 0;
    std::uint32_t penMask = 0;
    std::uint32_t pressure = 0;
    std::uint32_t rotation = 0;
    std::int32_t tiltX = 0;
    std::int32_t tiltY = 0;
};

// One contact of a touch frame as the platform reads it from its
// POINTER_TYPE_INFO record (the type, then POINTER_TOUCH_INFO).
struct TouchFrame : PointerInfoFrame {
    std::uint32_t touchFlags = 0;
    std::uint32_t touchMask = 0;
    std::int32_t rcContact[4] = {0, 0, 0, 0};  // left, top, right, bottom
    std::int32_t rcContactRaw[4] = {0, 0, 0, 0};
    std::uint32_t orientation = 0;
    std::uint32_t pressure = 0;
};

// Size of one POINTER_TYPE_INFO record as the platform reads it.
inline constexpr std::size_t pointerTypeInfoSize = 152;

// Decodes a pen frame from the platform's record layout.
PenFrame decodePenFrame(const unsigned char* record);

// What is wrong with a pen frame the platform would refuse (with
// ERROR_INVALID_PARAMETER), or null when it would accept it.
const char* penFrameFault(const PenFrame& frame);

// What the platform remembers of a pen from the frames it accepted, for
// the rules across frames.
struct PenHistory {
    bool framed = false;  // a frame was accepted
    std::int32_t x = 0;   // where the last accepted frame was
    std::int32_t y = 0;
    bool touching = false;  // a contact is down and not lifted or cancelled
};

// What is wrong with a pen frame after the ones `history` holds, with its
// rule, when the platform would refuse it for them (with
// ERROR_INVALID_PARAMETER), or null.
const char* penSequenceFault(const PenHistory& history, const PenFrame& frame);
// What the platform remembers after it accepted `frame`.
PenHistory afterAccepted(const PenHistory& history, const PenFrame& frame);
// Whether the refusal of `frame` as `penSequenceFault` says cancels every
// contact of every device (a lift not where the frame before it was); any
// other refusal changes nothing.
bool refusalCancelsAll(const PenHistory& history, const PenFrame& frame);

// Decodes one touch contact from the platform's record layout.
TouchFrame decodeTouchFrame(const unsigned char* record);

// What the platform remembers of one contact of a touch device that is in
// range, from the frames it accepted.
struct TouchContactHistory {
    std::uint32_t pointerId = 0;
    bool touching = false;  // down, and not lifted or cancelled
    std::int32_t x = 0;     // where its last accepted record was
    std::int32_t y = 0;
};

// The platform's verdict on a touch frame: what is wrong with it, or null
// when it accepts it; and whether the refusal cancels every contact of
// every device (a lift not where the contact was).
struct TouchVerdict {
    const char* fault = nullptr;
    bool cancelsAll = false;
};

// Where the flat desktop space (the library's coordinates) starts in the
// platform's desktop coordinates: at the smaller of 0 and the left-most
// (top-most) edge of an attached display.
struct FlatOrigin {
    std::int64_t x = 0;
    std::int64_t y = 0;
};
FlatOrigin flatOrigin(std::span<const Display> displays);

// The far edges of the desktop's bounding box in the flat desktop space,
// where the attached displays are shifted so that none lies at a negative
// position: a point is on the desktop when 0 <= x < right and
// 0 <= y < bottom, gaps between displays included.
struct DesktopExtent {
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};
DesktopExtent desktopExtent(std::span<const Display> displays);

// What is wrong with one touch record on its own (ERROR_INVALID_PARAMETER),
// or null.
const char* touchRecordFault(const TouchFrame& record);
// The verdict on a frame of touch records after the contacts in range that
// `history` holds, on a desktop of `extent`. Accepted, `after` holds the
// contacts in range after it; it is written with no more room than
// `history` and the frame need.
TouchVerdict touchFrameVerdict(std::span<const TouchContactHistory> history,
                               std::span<const TouchFrame> frame, DesktopExtent extent,
                               std::vector<TouchContactHistory>& after);

// One call of a synthetic-pointer function.
struct Call {
    enum class Kind { Create, Inject, Destroy };
    Kind kind = Kind::Create;
    std::uint64_t tNs = 0;  // monotonic nanoseconds since the desktop started
    // Create
    std::uint32_t pointerType = 0;
    std::uint32_t maxCount = 0;
    std::uint32_t mode = 0;
    // Inject and Destroy
    std::uint64_t device = 0;
    std::uint32_t count = 0;
    // Create: the handle; Inject: 0 or 1
    std::uint64_t result = 0;
    std::uint32_t lastError = 0;
    // Inject of a pen: its frame, when there was one to read.
    std::optional<PenFrame> frame = std::nullopt;
    // Inject of a touch device: one record per contact read, in order.
    std::vector<TouchFrame> touchFrames = {};
};

// Room for the longest trace line: a call's names and numbers (under 2048
// bytes), and for a touch device of the platform's most contacts, 256
// records of under 1024 bytes each (names and punctuation under 400, some
// 30 numbers of at most 20 digits).
inline constexpr std::size_t traceRecordRoom = 1024;
using TraceLineBuffer = std::array<char, 2048 + 256 * traceRecordRoom>;

// The JSON line the trace holds for a call, newline included, written into
// `buffer` without allocating.
std::string_view formatTraceLine(const Call& call, TraceLineBuffer& buffer);
// The same line as a string, without the newline.
std::string traceLine(const Call& call);

// Parsing of the environment settings; an error names the variable and the
// offending entry.
std::variant<std::vector<Display>, std::string> parseDisplays(std::string_view text);
std::variant<std::uint32_t, std::string> parseErrorCode(std::string_view variable,
                                                        std::string_view text);
std::variant<std::set<std::string>, std::string> parseMissing(std::string_view text);
std::variant<std::uint32_t, std::string> parseCount(std::string_view variable,
                                                    std::string_view text);
std::variant<std::uint32_t, std::string> parseMicroseconds(std::string_view variable,
                                                           std::string_view text);

// Test controls. They change the desktop of this process from now on; the
// library's screen set, captured at start-up, does not follow.
void setDisplays(std::vector<Display> displays);
void setInjectError(std::optional<std::uint32_t> code);
// Refuses, with ERROR_NOT_READY, an injection less than `gap` microseconds
// after the last accepted one (none: never).
void setNotReadyMicroseconds(std::optional<std::uint32_t> gap);
void setCreateError(std::optional<std::uint32_t> code);
// Cancels every contact of a device not sent again within `silence`
// milliseconds (none: never).
void setCancelSilentMilliseconds(std::optional<std::uint32_t> silence);
// The display changes now: every contact of every device is cancelled.
void changeDisplay();
void setForegroundWindow(std::uint64_t window);
// Keeps calls in memory for calls() from now on (off by default, so a long
// run does not grow without bound).
void recordCalls(bool on);
std::vector<Call> calls();
void clearCalls();

// The functions of a module the desktop stands in for ("user32.dll" and
// "Kernel32.dll", in any case), looked up by name; null when it lacks one.
platform::ModuleHandle findModule(std::string_view name);
platform::GenericProc findFunction(platform::ModuleHandle module, std::string_view name);

}  // namespace quillo::sim
