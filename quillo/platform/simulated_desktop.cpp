// The simulated desktop's state and the platform functions it stands in for.
// Records are read and written through the platform's published offsets,
// not through the library's mirrors, so a mirror that drifts is caught.
#include "platform/simulated_desktop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "quillo/detail/windows_records.h"

namespace quillo::sim {
namespace {

using namespace quillo::detail;

// Offsets of the platform records (x86-64).
namespace offset {
// The offsets follow from the field sizes before them: the name holds 32 two-byte characters, so
// the description starts at 4 + 64 = 68, and its 128 characters end at 68 + 256 = 324, where the
// flags begin.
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
}  // namespace offset

// Four header bytes, 64 for the name, 256 for the description, 4 for the flags and two more texts
// of 256 bytes add up to 840. A caller may announce a larger record, but not a smaller one.
constexpr std::uint32_t displayDeviceSize = 840;
// Unlike the display device record, this size must match exactly, or the settings call is refused.
constexpr std::uint16_t devModeSize = 220;
constexpr std::uint32_t primaryDevice = 0x4;  // DISPLAY_DEVICE_PRIMARY_DEVICE
// Bits for dmFields, which tells the caller which members of the mode record were filled in.
constexpr std::uint32_t dmPositionField = 0x20, dmBitsPerPelField = 0x40000,
                        dmPelsWidthField = 0x80000, dmPelsHeightField = 0x100000,
                        dmDisplayFrequencyField = 0x400000;
constexpr std::uint32_t ptTouch = 2;
// These two are the ends of the accepted range of feedback modes, so 2 is valid as well.
constexpr std::uint32_t feedbackDefault = 1, feedbackNone = 3;
constexpr std::uint64_t foregroundWindowDefault = 0x10010;
// Handles start above zero because creation returns 0 to report failure.
constexpr std::uint64_t firstHandle = 0x1000;

// Copying the bytes avoids any demand on the record's alignment or declared type. Nothing checks
// bounds here: the caller must know that at + sizeof(T) lies within the record.
template <class T>
T readAt(const unsigned char* record, std::size_t at) {
    T value;
    std::memcpy(&value, record + at, sizeof(T));
    return value;
}

// The number of bytes written is the size of the argument's type, so a value must be passed in the
// exact width of its field. Callers therefore spell out std::uint32_t for literals.
template <class T>
void writeAt(unsigned char* record, std::size_t at, T value) {
    std::memcpy(record + at, &value, sizeof(T));
}

// Indexes count from 0 but display names from 1, so index 0 gives \\.\DISPLAY1. Widening character
// by character is enough because the text is plain ASCII.
std::u16string deviceName(std::size_t index) {
    const std::string name = "\\\\.\\DISPLAY" + std::to_string(index + 1);
    return {name.begin(), name.end()};
}

// A bad setting ends the process with status 2, so a run never goes on with a setup other than the
// one asked for.
[[noreturn]] void failSetting(const std::string& message) {
    std::fprintf(stderr, "quillo simulated desktop: %s\n", message.c_str());
    std::exit(2);
}

// Unwraps a parser's answer, which is either the value or a message saying what is wrong. T cannot
// be std::string, since the two alternatives are told apart by type.
template <class T>
T settingOrExit(std::variant<T, std::string> parsed) {
    if (auto* message = std::get_if<std::string>(&parsed)) failSetting(*message);
    return std::get<T>(std::move(parsed));
}

// An unset variable means no forced failure. A variable that is set, even to an empty text, goes
// to the parser and has to pass it.
std::optional<std::uint32_t> errorCodeFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return std::nullopt;
    return settingOrExit(parseErrorCode(variable, value));
}

// Kept per thread, as on the platform, so a failure in one thread does not overwrite the code
// another is about to read. Successful calls leave the old value in place.
thread_local std::uint32_t lastError = 0;

// What creation fixed for a device; each later injection is checked against it.
struct Device {
    std::uint32_t pointerType;
    std::uint32_t maxCount;
};

// Holds the one state behind all the simulated functions. Public methods take the mutex themselves
// and never call one another while holding it, which matters because std::mutex is not recursive.
class Desktop {
public:
    // The environment is read once, on construction, so changing a variable later has no effect.
    // The setters can still replace the displays, the forced errors and the foreground window
    // while the program runs.
    Desktop() : start_(std::chrono::steady_clock::now()) {
        const char* displays = std::getenv("QUILLO_SIM_DISPLAYS");
        displays_ = displays == nullptr ? std::vector<Display>{Display{1920, 1080, 0, 0}}
                                        : settingOrExit(parseDisplays(displays));
        if (const char* missing = std::getenv("QUILLO_SIM_MISSING")) {
            missing_ = settingOrExit(parseMissing(missing));
        }
        injectError_ = errorCodeFromEnvironment("QUILLO_SIM_INJECT_ERROR");
        createError_ = errorCodeFromEnvironment("QUILLO_SIM_CREATE_ERROR");
        if (const char* path = std::getenv("QUILLO_SIM_TRACE")) {
            trace_ = std::fopen(path, "wb");  // the same bytes on every system
            if (trace_ == nullptr) {
                failSetting("QUILLO_SIM_TRACE: cannot open \"" + std::string(path) +
                            "\" for writing: " + std::strerror(errno));
            }
        }
    }
    // The object owns the trace file, and a copy would close it a second time.
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop() {
        if (trace_ != nullptr) std::fclose(trace_);
    }

    // Needs no lock because missing_ is filled in the constructor and not changed afterwards.
    bool lacks(std::string_view name) const { return missing_.contains(std::string(name)); }

    std::int32_t enumDisplayDevices(const _WCHAR* device, std::uint32_t index,
                                    unsigned char* record, std::uint32_t /*flags*/) {
        const std::lock_guard lock(mutex_);
        // Only adapters are listed, so naming a device is refused. The size is tested last because
        // reading it needs a non-null record.
        if (device != nullptr || record == nullptr ||
            readAt<std::uint32_t>(record, offset::ddCb) < displayDeviceSize) {
            lastError = _ERROR_INVALID_PARAMETER;
            return 0;
        }
        // Running past the last display is how a caller finds the end of the list, so it returns 0
        // but leaves lastError alone, unlike a bad argument.
        if (index >= displays_.size()) return 0;
        const Display& display = displays_[index];
        const std::u16string name = deviceName(index);
        // Both texts with their terminating null, as the platform writes them.
        std::memcpy(record + offset::ddDeviceName, name.c_str(),
                    (name.size() + 1) * sizeof(char16_t));
        const std::u16string description = u"Simulated Display";
        std::memcpy(record + offset::ddDeviceString, description.c_str(),
                    (description.size() + 1) * sizeof(char16_t));
        // A detached display is still listed, only without the attached flag, so callers have to
        // look at the flags rather than count entries.
        std::uint32_t state = display.attached ? _DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0;
        // Windows places the primary display's top-left corner at the origin of the desktop, so
        // the position alone decides this flag.
        if (display.attached && display.x == 0 && display.y == 0) state |= primaryDevice;
        writeAt(record, offset::ddStateFlags, state);
        return 1;
    }

    std::int32_t enumDisplaySettings(const _WCHAR* name, std::uint32_t mode, unsigned char* record,
                                     std::uint32_t /*flags*/) {
        const std::lock_guard lock(mutex_);
        if (name == nullptr || record == nullptr ||
            readAt<std::uint16_t>(record, offset::dmSize) != devModeSize) {
            lastError = _ERROR_INVALID_PARAMETER;
            return 0;
        }
        const std::u16string wanted(name);
        // Searches by rebuilding each display's name, so the names accepted here are exactly those
        // that enumDisplayDevices hands out, compared with case.
        for (std::size_t index = 0; index < displays_.size(); ++index) {
            if (deviceName(index) != wanted) continue;
            const Display& display = displays_[index];
            // Leaving the loop leads to the common failure below, so a detached display, an
            // unreadable mode and a request for anything but the current settings end just like an
            // unknown name.
            if (mode != _ENUM_CURRENT_SETTINGS || !display.attached || !display.modeReadable) {
                break;
            }
            writeAt(record, offset::dmFields,
                    dmPositionField | dmBitsPerPelField | dmPelsWidthField | dmPelsHeightField |
                        dmDisplayFrequencyField);
            writeAt(record, offset::dmPositionX, display.x);
            writeAt(record, offset::dmPositionY, display.y);
            writeAt(record, offset::dmBitsPerPel, std::uint32_t{32});
            writeAt(record, offset::dmPelsWidth, display.width);
            writeAt(record, offset::dmPelsHeight, display.height);
            writeAt(record, offset::dmDisplayFrequency, std::uint32_t{60});
            return 1;
        }
        lastError = _ERROR_INVALID_PARAMETER;
        return 0;
    }

    std::uint64_t createDevice(std::uint32_t pointerType, std::uint32_t maxCount,
                               std::uint32_t mode) {
        const std::lock_guard lock(mutex_);
        Call call{.kind = Call::Kind::Create,
                  .tNs = now(),
                  .pointerType = pointerType,
                  .maxCount = maxCount,
                  .mode = mode};
        // A pen device takes exactly one contact, a touch device 1 to 256. A pen with maxCount 2
        // is therefore refused as an invalid parameter.
        const bool valid = (pointerType == _PT_PEN && maxCount == 1) ||
                           (pointerType == ptTouch && maxCount >= 1 && maxCount <= 256);
        const bool validMode = mode >= feedbackDefault && mode <= feedbackNone;
        // The forced error comes before validation, so it also replaces the code that bad
        // arguments would have produced.
        if (createError_) {
            call.lastError = *createError_;
        } else if (!valid || !validMode) {
            call.lastError = _ERROR_INVALID_PARAMETER;
        } else {
            // Handles only go up, 0x1000, 0x1004, 0x1008 and so on. A destroyed handle is never
            // given out again, so its later use is reported as an invalid handle.
            call.result = nextHandle_;
            nextHandle_ += 4;
            devices_.emplace(call.result, Device{pointerType, maxCount});
        }
        const std::uint64_t handle = call.result;
        // The failing branches do not touch result, so this test relies on a new Call starting
        // with 0 there.
        if (handle == 0) lastError = call.lastError;
        record(call);
        return handle;
    }

    std::int32_t inject(std::uint64_t device, const unsigned char* records, std::uint32_t count) {
        const std::lock_guard lock(mutex_);
        Call call{.kind = Call::Kind::Inject, .tNs = now(), .device = device, .count = count};
        const auto found = devices_.find(device);
        // Limits how much caller memory is read. With count 5 on a device made for 1 contact, one
        // record is read; for an unknown device it is at most one, and for count 0 none.
        const std::uint32_t readable =
            std::min(count, found != devices_.end() ? found->second.maxCount : 1U);
        if (records != nullptr && readable >= 1) {
            // Read every record the platform would accept, whole.
            const std::vector<unsigned char> bytes(records,
                                                   records + pointerTypeInfoSize * readable);
            // Only the first record is decoded. This happens before the call is judged, so a
            // refused injection is still recorded with its frame.
            call.frame = decodePenFrame(bytes.data());
        }
        // The order of these tests matters. The last one dereferences call.frame, which is set by
        // then: the device is known, records is not null, and count and maxCount are both at least
        // 1.
        if (injectError_) {
            call.lastError = *injectError_;
        } else if (found == devices_.end()) {
            call.lastError = _ERROR_INVALID_HANDLE;
        } else if (records == nullptr || count < 1 || count > found->second.maxCount ||
                   call.frame->type != found->second.pointerType) {
            call.lastError = _ERROR_INVALID_PARAMETER;
        } else {
            call.result = 1;
        }
        if (call.result == 0) lastError = call.lastError;
        const auto result = static_cast<std::int32_t>(call.result);
        record(call);
        return result;
    }

    // An unknown or already destroyed handle removes nothing and sets no error, but the call is
    // recorded all the same.
    void destroyDevice(std::uint64_t device) {
        const std::lock_guard lock(mutex_);
        devices_.erase(device);
        record(Call{.kind = Call::Kind::Destroy, .tNs = now(), .device = device});
    }

    std::uint64_t foregroundWindow() {
        const std::lock_guard lock(mutex_);
        return foregroundWindow_;
    }

    void setDisplays(std::vector<Display> displays) {
        const std::lock_guard lock(mutex_);
        displays_ = std::move(displays);
    }
    // A code makes every following injection fail with it; nullopt brings back the normal checks.
    void setInjectError(std::optional<std::uint32_t> code) {
        const std::lock_guard lock(mutex_);
        injectError_ = code;
    }
    void setCreateError(std::optional<std::uint32_t> code) {
        const std::lock_guard lock(mutex_);
        createError_ = code;
    }
    void setForegroundWindow(std::uint64_t window) {
        const std::lock_guard lock(mutex_);
        foregroundWindow_ = window;
    }
    // Switching recording off keeps the calls gathered so far, and the trace file is written
    // either way.
    void recordCalls(bool on) {
        const std::lock_guard lock(mutex_);
        recording_ = on;
    }
    // Returns a copy made under the lock, so calls arriving later do not change what the caller
    // holds.
    std::vector<Call> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        const std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    // Nanoseconds since the desktop was built, from a clock that never runs backwards. Callers
    // read it with the mutex held, so times do not decrease from one recorded call to the next.
    std::uint64_t now() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now() - start_)
                                              .count());
    }

    // Writes the call to the trace at once, so a killed run keeps it.
    void record(const Call& call) {
        // Callers hold the mutex, which keeps lines from different threads whole and the trace in
        // the same order as calls_.
        if (trace_ != nullptr) {
            const std::string line = traceLine(call) + "\n";
            std::fputs(line.c_str(), trace_);
            std::fflush(trace_);
        }
        if (recording_) calls_.push_back(call);
    }

    // Guards the members that change after construction; start_, missing_ and trace_ stay as the
    // constructor left them.
    std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_;
    std::vector<Display> displays_;
    std::set<std::string> missing_;
    std::optional<std::uint32_t> injectError_;
    std::optional<std::uint32_t> createError_;
    std::uint64_t foregroundWindow_ = foregroundWindowDefault;
    std::uint64_t nextHandle_ = firstHandle;
    std::map<std::uint64_t, Device> devices_;
    bool recording_ = false;
    std::vector<Call> calls_;
    std::FILE* trace_ = nullptr;
};

// Built on first use, which may be a lookup made before main. The language guarantees a single
// construction even when several threads arrive together.
Desktop& desktop() {
    static Desktop instance;
    return instance;
}

// The platform functions, with the platform's signatures.
_HSYNTHETICPOINTERDEVICE simCreateSyntheticPointerDevice(std::uint32_t pointerType,
                                                         std::uint32_t maxCount,
                                                         std::uint32_t mode) {
    return desktop().createDevice(pointerType, maxCount, mode);
}

std::int32_t simInjectSyntheticPointerInput(_HSYNTHETICPOINTERDEVICE device,
                                            const _POINTER_TYPE_INFO* pointerInfo,
                                            std::uint32_t count) {
    // The record is passed on as plain bytes, so its fields are reached through the offsets above
    // and not through the library's struct.
    return desktop().inject(device, reinterpret_cast<const unsigned char*>(pointerInfo), count);
}

void simDestroySyntheticPointerDevice(_HSYNTHETICPOINTERDEVICE device) {
    desktop().destroyDevice(device);
}

_HWND simGetForegroundWindow() { return desktop().foregroundWindow(); }

std::int32_t simEnumDisplayDevicesW(const _WCHAR* device, std::uint32_t devNum,
                                    _DISPLAY_DEVICE* displayDevice, std::uint32_t flags) {
    return desktop().enumDisplayDevices(device, devNum,
                                        reinterpret_cast<unsigned char*>(displayDevice), flags);
}

std::int32_t simEnumDisplaySettingsExW(const _WCHAR* deviceName, std::uint32_t modeNum,
                                       _DEVMODE* devMode, std::uint32_t flags) {
    return desktop().enumDisplaySettings(deviceName, modeNum,
                                         reinterpret_cast<unsigned char*>(devMode), flags);
}

// Reads the calling thread's own code and does not reset it.
std::uint32_t simGetLastError() { return lastError; }

struct Export {
    std::string_view name;
    platform::GenericProc proc;
};

// The cast drops the signature, so the compiler cannot notice a function that disagrees with the
// pointer type it is later bound to. It must be converted back to its real type before the call.
template <class Fn>
platform::GenericProc generic(Fn fn) {
    return reinterpret_cast<platform::GenericProc>(fn);
}

// Function-local, so that lookups made while the library starts, before
// this file's namespace-scope objects exist, find the tables filled.
const std::array<Export, 6>& user32Exports() {
    // These names have to match, case included, the ones the library binds; a name not found here
    // leaves its slot null.
    static const std::array<Export, 6> exports = {{
        {"CreateSyntheticPointerDevice", generic(&simCreateSyntheticPointerDevice)},
        {"InjectSyntheticPointerInput", generic(&simInjectSyntheticPointerInput)},
        {"DestroySyntheticPointerDevice", generic(&simDestroySyntheticPointerDevice)},
        {"GetForegroundWindow", generic(&simGetForegroundWindow)},
        {"EnumDisplayDevicesW", generic(&simEnumDisplayDevicesW)},
        {"EnumDisplaySettingsExW", generic(&simEnumDisplaySettingsExW)},
    }};
    return exports;
}
const std::array<Export, 1>& kernel32Exports() {
    static const std::array<Export, 1> exports = {{
        {"GetLastError", generic(&simGetLastError)},
    }};
    return exports;
}

// Module names are matched without case because the library asks for "Kernel32.dll" while
// findModule compares with "kernel32.dll". Only ASCII letters are folded.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Writes its own leading comma, so an object's first member has to be written before it. Callers
// widen with braces, which picks the overload clearly and would reject a narrowing conversion.
void appendField(std::ostringstream& out, const char* name, std::uint64_t value) {
    out << ",\"" << name << "\":" << value;
}
// Signed fields need this overload: a tilt of -30 is printed as -30, not as a huge unsigned
// number.
void appendField(std::ostringstream& out, const char* name, std::int64_t value) {
    out << ",\"" << name << "\":" << value;
}
void appendPoint(std::ostringstream& out, const char* name, const std::int32_t (&point)[2]) {
    out << ",\"" << name << "\":[" << point[0] << "," << point[1] << "]";
}

std::string frameObject(const PenFrame& f) {
    std::ostringstream out;
    out << "{\"type\":" << f.type;
    appendField(out, "pointerType", std::uint64_t{f.pointerType});
    appendField(out, "pointerId", std::uint64_t{f.pointerId});
    appendField(out, "frameId", std::uint64_t{f.frameId});
    appendField(out, "pointerFlags", std::uint64_t{f.pointerFlags});
    appendField(out, "sourceDevice", f.sourceDevice);
    appendField(out, "hwndTarget", f.hwndTarget);
    appendPoint(out, "ptPixelLocation", f.ptPixelLocation);
    appendPoint(out, "ptPixelLocationRaw", f.ptPixelLocationRaw);
    appendField(out, "dwTime", std::uint64_t{f.dwTime});
    appendField(out, "historyCount", std::uint64_t{f.historyCount});
    appendField(out, "InputData", std::int64_t{f.InputData});
    appendField(out, "dwKeyStates", std::uint64_t{f.dwKeyStates});
    appendField(out, "PerformanceCount", f.PerformanceCount);
    appendField(out, "ButtonChangeType", std::int64_t{f.ButtonChangeType});
    appendField(out, "penFlags", std::uint64_t{f.penFlags});
    appendField(out, "penMask", std::uint64_t{f.penMask});
    appendField(out, "pressure", std::uint64_t{f.pressure});
    appendField(out, "rotation", std::uint64_t{f.rotation});
    appendField(out, "tiltX", std::int64_t{f.tiltX});
    appendField(out, "tiltY", std::int64_t{f.tiltY});
    out << "}";
    return out.str();
}

}  // namespace

// The last field read is tiltY at 124, so r must point to at least 128 readable bytes. The pointer
// type is not checked, and the pen fields are read for any record.
PenFrame decodePenFrame(const unsigned char* r) {
    PenFrame f;
    f.type = readAt<std::uint32_t>(r, offset::type);
    f.pointerType = readAt<std::uint32_t>(r, offset::pointerType);
    f.pointerId = readAt<std::uint32_t>(r, offset::pointerId);
    f.frameId = readAt<std::uint32_t>(r, offset::frameId);
    f.pointerFlags = readAt<std::uint32_t>(r, offset::pointerFlags);
    f.sourceDevice = readAt<std::uint64_t>(r, offset::sourceDevice);
    f.hwndTarget = readAt<std::uint64_t>(r, offset::hwndTarget);
    f.ptPixelLocation[0] = readAt<std::int32_t>(r, offset::ptPixelLocation);
    // A point is two 32-bit integers, so y lies 4 bytes after x, here at 40 + 4 = 44.
    f.ptPixelLocation[1] = readAt<std::int32_t>(r, offset::ptPixelLocation + 4);
    f.ptPixelLocationRaw[0] = readAt<std::int32_t>(r, offset::ptPixelLocationRaw);
    f.ptPixelLocationRaw[1] = readAt<std::int32_t>(r, offset::ptPixelLocationRaw + 4);
    f.dwTime = readAt<std::uint32_t>(r, offset::dwTime);
    f.historyCount = readAt<std::uint32_t>(r, offset::historyCount);
    f.InputData = readAt<std::int32_t>(r, offset::InputData);
    f.dwKeyStates = readAt<std::uint32_t>(r, offset::dwKeyStates);
    f.PerformanceCount = readAt<std::uint64_t>(r, offset::PerformanceCount);
    f.ButtonChangeType = readAt<std::int32_t>(r, offset::ButtonChangeType);
    f.penFlags = readAt<std::uint32_t>(r, offset::penFlags);
    f.penMask = readAt<std::uint32_t>(r, offset::penMask);
    f.pressure = readAt<std::uint32_t>(r, offset::pressure);
    f.rotation = readAt<std::uint32_t>(r, offset::rotation);
    f.tiltX = readAt<std::int32_t>(r, offset::tiltX);
    f.tiltY = readAt<std::int32_t>(r, offset::tiltY);
    return f;
}

// Builds one JSON object without a line break, which record adds. Nothing needs escaping, since
// the values are numbers and the names are fixed.
std::string traceLine(const Call& call) {
    std::ostringstream out;
    switch (call.kind) {
        case Call::Kind::Create:
            out << "{\"call\":\"CreateSyntheticPointerDevice\",\"t_ns\":" << call.tNs;
            appendField(out, "pointerType", std::uint64_t{call.pointerType});
            appendField(out, "maxCount", std::uint64_t{call.maxCount});
            appendField(out, "mode", std::uint64_t{call.mode});
            // A refused creation shows up as result 0; its error code is kept in the Call but not
            // printed.
            appendField(out, "result", call.result);
            break;
        case Call::Kind::Inject:
            out << "{\"call\":\"InjectSyntheticPointerInput\",\"t_ns\":" << call.tNs;
            appendField(out, "device", call.device);
            appendField(out, "count", std::uint64_t{call.count});
            appendField(out, "result", call.result);
            appendField(out, "lastError", std::uint64_t{call.lastError});
            // Left out when no record was read, that is for a null pointer or a count of 0.
            if (call.frame) out << ",\"frame\":" << frameObject(*call.frame);
            break;
        case Call::Kind::Destroy:
            out << "{\"call\":\"DestroySyntheticPointerDevice\",\"t_ns\":" << call.tNs;
            appendField(out, "device", call.device);
            break;
    }
    out << "}";
    return out.str();
}

// Each of these builds the desktop if nothing has yet, and so reads the environment before its own
// change is applied.
void setDisplays(std::vector<Display> displays) { desktop().setDisplays(std::move(displays)); }
void setInjectError(std::optional<std::uint32_t> code) { desktop().setInjectError(code); }
void setCreateError(std::optional<std::uint32_t> code) { desktop().setCreateError(code); }
void setForegroundWindow(std::uint64_t window) { desktop().setForegroundWindow(window); }
void recordCalls(bool on) { desktop().recordCalls(on); }
std::vector<Call> calls() { return desktop().calls(); }
void clearCalls() { desktop().clearCalls(); }

platform::ModuleHandle findModule(std::string_view name) {
    // Distinct non-null tokens for the two modules.
    static char user32 = 0;
    static char kernel32 = 0;
    // Only the addresses of the two variables count. They stay the same for the whole run, so
    // findFunction can compare a handle with them.
    if (equalsIgnoringCase(name, "user32.dll")) return &user32;
    if (equalsIgnoringCase(name, "kernel32.dll")) return &kernel32;
    return nullptr;
}

platform::GenericProc findFunction(platform::ModuleHandle module, std::string_view name) {
    const auto search = [&](const auto& exports) -> platform::GenericProc {
        for (const Export& entry : exports) {
            // A function listed as missing is reported like one the system lacks. The desktop is
            // consulted only for names found in the table.
            if (entry.name == name) return desktop().lacks(name) ? nullptr : entry.proc;
        }
        return nullptr;
    };
    // findModule gives non-null tokens for both names, so a null or foreign handle matches neither
    // and ends in nullptr.
    if (module == findModule("user32.dll")) return search(user32Exports());
    if (module == findModule("kernel32.dll")) return search(kernel32Exports());
    return nullptr;
}

}  // namespace quillo::sim
