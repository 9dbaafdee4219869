// The simulated desktop's state: its displays, the pen and touch devices it
// handed out, the per-thread last error, the recorded calls and the trace. One
// instance per process, set up from the environment on first use.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "cmdline/quote.h"
#include "simulated/output_file.h"
#include "simulated/picture.h"
#include "simulated/pointer_messages.h"
#include "simulated/records.h"
#include "simulated/simulated_desktop.h"
#include "windows/windows_records.h"

namespace quillo::sim::internal {

using namespace quillo::detail;
using namespace quillo::sim::records;

// Answers display queries and synthetic pointer calls from state held in memory, reading and
// writing the caller's raw records at fixed offsets. The constructor takes the starting values
// from QUILLO_SIM variables, and the setters can replace some of them later. A frame given to
// inject() is decoded, then checked against the forced error, the known handles, the ready time
// and the frame rules, and its outcome updates the device's history. record() then passes the
// finished call to the trace, the call list and the picture, where these are on. One mutex covers
// this path, while failure codes go to a per-thread lastError.
constexpr std::uint32_t displayDeviceSize = 840;
constexpr std::uint16_t devModeSize = 220;
constexpr std::uint32_t primaryDevice = 0x4;  // DISPLAY_DEVICE_PRIMARY_DEVICE
constexpr std::uint32_t dmPositionField = 0x20, dmBitsPerPelField = 0x40000,
                        dmPelsWidthField = 0x80000, dmPelsHeightField = 0x100000,
                        dmDisplayFrequencyField = 0x400000;
constexpr std::uint32_t feedbackDefault = 1, feedbackNone = 3;
constexpr std::uint64_t foregroundWindowDefault = 0x10010;
// Handles count up from here in steps of 4: 0x1000, 0x1004, 0x1008. Zero must stay unused, because
// createDevice() returns it for failure.
constexpr std::uint64_t firstHandle = 0x1000;

// Numbers displays from one, so index 0 gives DISPLAY1. enumDisplaySettings() rebuilds names with
// this same function to find a display, so both queries agree on the spelling. Copying char by
// char into UTF-16 works because the text is plain ASCII.
inline std::u16string deviceName(std::size_t index) {
    const std::string name = "\\\\.\\DISPLAY" + std::to_string(index + 1);
    return {name.begin(), name.end()};
}

// The constructor is what calls this, directly or through settingOrExit(). The static Desktop is
// not complete at that point, so std::exit does not run its destructor.
[[noreturn]] inline void failSetting(const std::string& message) {
    std::fprintf(stderr, "quillo simulated desktop: %s\n", message.c_str());
    std::exit(2);
}

// A parser returns either the value or a message, and a message ends the process. T cannot itself
// be std::string, since get_if and get by type need distinct alternatives.
template <class T>
T settingOrExit(std::variant<T, std::string> parsed) {
    if (auto* message = std::get_if<std::string>(&parsed)) failSetting(*message);
    return std::get<T>(std::move(parsed));
}

// Only an unset variable yields nullopt, meaning no forced error; a set one goes to the parser,
// and a text it rejects ends the process.
inline std::optional<std::uint32_t> errorCodeFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return std::nullopt;
    return settingOrExit(parseErrorCode(variable, value));
}

// The calling thread's last-error code, as GetLastError reports it.
inline thread_local std::uint32_t lastError = 0;

struct Device {
    std::uint32_t pointerType;
    std::uint32_t maxCount;
    PenHistory history{};
    // A touch device's contacts in range, with room for all it may have.
    std::vector<TouchContactHistory> touches{};
    // When the desktop last took a frame of the device; its contacts are in
    // every frame it takes, so it is when they were last heard of.
    std::optional<std::uint64_t> lastTakenNs{};

    // The platform drops the device's contacts: the next frame of each must
    // begin it again.
    void cancelContacts() {
        history.touching = false;
        touches.clear();
    }
};

class Desktop {
public:
    Desktop() : start_(std::chrono::steady_clock::now()) {
        const char* displays = std::getenv("QUILLO_SIM_DISPLAYS");
        displays_ = displays == nullptr ? std::vector<Display>{Display{1920, 1080, 0, 0}}
                                        : settingOrExit(parseDisplays(displays));
        extent_ = desktopExtent(displays_);
        if (const char* missing = std::getenv("QUILLO_SIM_MISSING")) {
            missing_ = settingOrExit(parseMissing(missing));
        }
        injectError_ = errorCodeFromEnvironment("QUILLO_SIM_INJECT_ERROR");
        createError_ = errorCodeFromEnvironment("QUILLO_SIM_CREATE_ERROR");
        if (const char* after = std::getenv("QUILLO_SIM_INJECT_ERROR_AFTER")) {
            injectErrorAfter_ = settingOrExit(parseCount("QUILLO_SIM_INJECT_ERROR_AFTER", after));
        }
        if (const char* gap = std::getenv("QUILLO_SIM_NOT_READY_US")) {
            notReadyUs_ = settingOrExit(parseMicroseconds("QUILLO_SIM_NOT_READY_US", gap));
        }
        if (const char* after = std::getenv("QUILLO_SIM_DISPLAY_CHANGE_AFTER")) {
            displayChangeAfter_ =
                settingOrExit(parseCount("QUILLO_SIM_DISPLAY_CHANGE_AFTER", after));
        }
        if (const char* silent = std::getenv("QUILLO_SIM_CANCEL_SILENT_MS")) {
            cancelSilentMs_ = settingOrExit(parseCount("QUILLO_SIM_CANCEL_SILENT_MS", silent));
        }
        failExitAfterOutputFailure();
        if (const char* path = std::getenv("QUILLO_SIM_TRACE")) {
            tracePath_ = cmdline::quote(path);
            trace_ = openOutputFile(path);  // the same bytes on every system
            if (trace_ == nullptr) {
                failSetting("QUILLO_SIM_TRACE: cannot open " + tracePath_ +
                            " for writing: " + std::strerror(errno));
            }
        }
        if (const char* path = std::getenv("QUILLO_SIM_SVG")) {
            picture_ = settingOrExit(PictureFile::open(path, displays_));
        }
        // Room for the largest frame the platform takes, so that no frame
        // allocates.
        recordBytes_.reserve(pointerTypeInfoSize * _MAX_TOUCH_COUNT);
        inject_.touchFrames.reserve(_MAX_TOUCH_COUNT);
        touchesAfter_.reserve(_MAX_TOUCH_COUNT);
#ifdef _WIN32
        preparePointerMessages();
#endif
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop() {
        if (trace_ != nullptr) std::fclose(trace_);
    }

    // findFunction() returns null for a name listed here, so callers meet an absent platform
    // function. No lock is needed because missing_ changes only in the constructor.
    bool lacks(std::string_view name) const { return missing_.contains(std::string(name)); }

    // Fills the record for one index. Only displays themselves can be enumerated, so a non-null
    // device name is refused, as is a record whose size field is below 840.
    std::int32_t enumDisplayDevices(const _WCHAR* device, std::uint32_t index,
                                    unsigned char* record, std::uint32_t /*flags*/) {
        const std::lock_guard lock(mutex_);
        if (device != nullptr || record == nullptr ||
            readAt<std::uint32_t>(record, offset::ddCb) < displayDeviceSize) {
            lastError = _ERROR_INVALID_PARAMETER;
            return 0;
        }
        // This is how an enumeration ends. The last error is left alone, as running past the last
        // display is not a bad argument.
        if (index >= displays_.size()) return 0;
        const Display& display = displays_[index];
        const std::u16string name = deviceName(index);
        // Both texts with their terminating null, as the platform writes them.
        std::memcpy(record + offset::ddDeviceName, name.c_str(),
                    (name.size() + 1) * sizeof(char16_t));
        const std::u16string description = u"Simulated Display";
        std::memcpy(record + offset::ddDeviceString, description.c_str(),
                    (description.size() + 1) * sizeof(char16_t));
        // Detached displays are still reported, only without the attached bit, so they keep their
        // index. With the second of three detached, a caller that skips it sees indexes 0 and 2.
        std::uint32_t state = display.attached ? _DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0;
        if (display.attached && display.x == 0 && display.y == 0) state |= primaryDevice;
        writeAt(record, offset::ddStateFlags, state);
        return 1;
    }

    // Looks a display up by the exact name that enumDisplayDevices() wrote. The size field must be
    // exactly 220 here, not merely large enough.
    std::int32_t enumDisplaySettings(const _WCHAR* name, std::uint32_t mode, unsigned char* record,
                                     std::uint32_t /*flags*/) {
        const std::lock_guard lock(mutex_);
        if (name == nullptr || record == nullptr ||
            readAt<std::uint16_t>(record, offset::dmSize) != devModeSize) {
            lastError = _ERROR_INVALID_PARAMETER;
            return 0;
        }
        const std::u16string wanted(name);
        for (std::size_t index = 0; index < displays_.size(); ++index) {
            if (deviceName(index) != wanted) continue;
            const Display& display = displays_[index];
            // Leaving the loop joins the path of an unknown name, so a detached display, an
            // unreadable mode and any request but the current settings all fail with the same code
            // and leave the record unwritten.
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

    // Returns the new handle, or 0 with the reason in lastError. Failed attempts are recorded too,
    // and use up no handle.
    std::uint64_t createDevice(std::uint32_t pointerType, std::uint32_t maxCount,
                               std::uint32_t mode) {
        const std::lock_guard lock(mutex_);
        Call call{.kind = Call::Kind::Create,
                  .tNs = now(),
                  .pointerType = pointerType,
                  .maxCount = maxCount,
                  .mode = mode};
        const bool valid =
            (pointerType == _PT_PEN && maxCount == 1) ||
            (pointerType == _PT_TOUCH && maxCount >= 1 && maxCount <= _MAX_TOUCH_COUNT);
        const bool validMode = mode >= feedbackDefault && mode <= feedbackNone;
        // The forced error is tested first, so it also replaces the code that an invalid request
        // would have earned.
        if (createError_) {
            call.lastError = *createError_;
        } else if (!valid || !validMode) {
            call.lastError = _ERROR_INVALID_PARAMETER;
        } else {
            call.result = nextHandle_;
            nextHandle_ += 4;
            Device& created =
                devices_.emplace(call.result, Device{pointerType, maxCount}).first->second;
            if (pointerType == _PT_TOUCH) created.touches.reserve(maxCount);
        }
        const std::uint64_t handle = call.result;
        if (handle == 0) lastError = call.lastError;
        record(call);
        return handle;
    }

    std::int32_t inject(std::uint64_t device, const unsigned char* records, std::uint32_t count) {
        const std::lock_guard lock(mutex_);
        // One call kept from frame to frame, so that its touch records keep
        // their room.
        Call& call = inject_;
        call.kind = Call::Kind::Inject;
        call.tNs = now();
        call.device = device;
        call.count = count;
        call.result = 0;
        call.lastError = 0;
        call.frame.reset();
        call.touchFrames.clear();
        // "All active contacts are cancelled when a WM_DISPLAYCHANGE is
        // received."
        if (displayChangeAfter_ && injections_ == *displayChangeAfter_) cancelEveryContact();
        const auto found = devices_.find(device);
        if (found != devices_.end()) cancelIfSilent(found->second, call.tNs);
        // A frame for a device the desktop does not know is read by its
        // record's own type, so the trace shows what was sent.
        const bool touch = found != devices_.end()
                               ? found->second.pointerType == _PT_TOUCH
                               : records != nullptr && count >= 1 &&
                                     readAt<std::uint32_t>(records, offset::type) == _PT_TOUCH;
        const std::uint32_t readable =
            std::min(count, found != devices_.end() ? found->second.maxCount : 1U);
        if (records != nullptr && readable >= 1) {
            // Read every record the platform would accept, whole, into a
            // buffer that keeps its capacity from frame to frame.
            recordBytes_.assign(records, records + pointerTypeInfoSize * readable);
            if (touch) {
                for (std::uint32_t i = 0; i < readable; ++i) {
                    call.touchFrames.push_back(
                        decodeTouchFrame(recordBytes_.data() + pointerTypeInfoSize * i));
                }
            } else {
                call.frame = decodePenFrame(recordBytes_.data());
            }
        }
        if (injectError_ && injections_ >= injectErrorAfter_) {
            call.lastError = *injectError_;
        } else if (found == devices_.end()) {
            call.lastError = _ERROR_INVALID_HANDLE;
        } else if (tooSoon(call.tNs)) {
            call.lastError = _ERROR_NOT_READY;
        } else if (records == nullptr || count < 1 || count > found->second.maxCount ||
                   (!touch && (call.frame->type != found->second.pointerType ||
                               penFrameFault(*call.frame) != nullptr))) {
            call.lastError = _ERROR_INVALID_PARAMETER;
        } else if (touch) {
            std::vector<TouchContactHistory>& touches = found->second.touches;
            const TouchVerdict verdict =
                touchFrameVerdict(touches, call.touchFrames, extent_, touchesAfter_);
            if (verdict.fault != nullptr) {
                call.lastError = _ERROR_INVALID_PARAMETER;
                // "... and all active injection contacts are cancelled":
                // the pen's and every touch device's too.
                if (verdict.cancelsAll) cancelEveryContact();
            } else {
                call.result = 1;
                touches = touchesAfter_;  // within the room reserved for them
                lastAcceptedNs_ = call.tNs;
                found->second.lastTakenNs = call.tNs;
                deliver(device, count);
            }
        } else if (PenHistory& history = found->second.history;
                   penSequenceFault(history, *call.frame) != nullptr) {
            call.lastError = _ERROR_INVALID_PARAMETER;
            if (refusalCancelsAll(history, *call.frame)) cancelEveryContact();
        } else {
            call.result = 1;
            history = afterAccepted(history, *call.frame);
            lastAcceptedNs_ = call.tNs;
            found->second.lastTakenNs = call.tNs;
            deliver(device, 1);
        }
        if (call.result == 0) lastError = call.lastError;
        const auto result = static_cast<std::int32_t>(call.result);
        ++injections_;
        record(call);
        return result;
    }

    void destroyDevice(std::uint64_t device) {
        const std::lock_guard lock(mutex_);
        devices_.erase(device);
#ifdef _WIN32
        forgetPointerMessages(device);
#endif
        record(Call{.kind = Call::Kind::Destroy, .tNs = now(), .device = device});
    }

    std::uint64_t foregroundWindow() {
        const std::lock_guard lock(mutex_);
        return foregroundWindow_;
    }

    void setDisplays(std::vector<Display> displays) {
        const std::lock_guard lock(mutex_);
        displays_ = std::move(displays);
        extent_ = desktopExtent(displays_);
        if (picture_ != nullptr) picture_->setDisplays(displays_);
    }
    void setInjectError(std::optional<std::uint32_t> code) {
        const std::lock_guard lock(mutex_);
        injectError_ = code;
    }
    void setNotReadyMicroseconds(std::optional<std::uint32_t> gap) {
        const std::lock_guard lock(mutex_);
        notReadyUs_ = gap;
    }
    void setCancelSilentMilliseconds(std::optional<std::uint32_t> silence) {
        const std::lock_guard lock(mutex_);
        cancelSilentMs_ = silence;
    }
    void changeDisplay() {
        const std::lock_guard lock(mutex_);
        cancelEveryContact();
    }
    void setCreateError(std::optional<std::uint32_t> code) {
        const std::lock_guard lock(mutex_);
        createError_ = code;
    }
    void setForegroundWindow(std::uint64_t window) {
        const std::lock_guard lock(mutex_);
        foregroundWindow_ = window;
    }
    void recordCalls(bool on) {
        const std::lock_guard lock(mutex_);
        recording_ = on;
    }
    std::vector<Call> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        const std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    // Nanoseconds since construction, from a clock that does not go backwards. inject() reads it
    // under the lock, so tooSoon() cannot subtract a later time from an earlier one.
    std::uint64_t now() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now() - start_)
                                              .count());
    }

    // An injection the system is not ready for: less than the set time
    // after the last one it accepted, from any device.
    bool tooSoon(std::uint64_t tNs) const {
        // A gap of 500 becomes 500000 ns: a frame 499999 ns after the last accepted one is too
        // soon, one at 500000 ns is not. Refused frames do not move the mark, so retrying does not
        // lengthen the wait. Before the first acceptance nothing is too soon.
        return notReadyUs_ && lastAcceptedNs_ &&
               tNs - *lastAcceptedNs_ < std::uint64_t{*notReadyUs_} * 1000;
    }

    // The accepted frame's records as the pointer messages Windows posts;
    // elsewhere the desktop has no windows to post them to.
    void deliver([[maybe_unused]] std::uint64_t device, [[maybe_unused]] std::uint32_t count) {
#ifdef _WIN32
        deliverPointerMessages(device, recordBytes_.data(), count);
#endif
    }

    void cancelEveryContact() {
        for (auto& [handle, device] : devices_) device.cancelContacts();
    }

    // Hosts that work on Windows find a contact not sent again within about
    // a second cancelled: so is every contact of a device silent longer
    // than the set time.
    void cancelIfSilent(Device& device, std::uint64_t tNs) const {
        if (cancelSilentMs_ && device.lastTakenNs &&
            tNs - *device.lastTakenNs > std::uint64_t{*cancelSilentMs_} * 1'000'000) {
            device.cancelContacts();
        }
    }

    // Writes the call to the trace at once, so a killed run keeps it. A
    // record that cannot be written is said, and the trace is given up; the
    // calls go on being answered, so that the run ends as runs end.
    void record(const Call& call) {
        if (trace_ != nullptr) {
            const std::string_view line = formatTraceLine(call, traceLine_);
            if (std::fwrite(line.data(), 1, line.size(), trace_) != line.size() ||
                std::fflush(trace_) == EOF) {
                reportOutputFailure("QUILLO_SIM_TRACE", tracePath_, std::strerror(errno));
                std::fclose(trace_);
                trace_ = nullptr;
            }
        }
        if (recording_) calls_.push_back(call);
        if (picture_ != nullptr) picture_->record(call);
    }

    std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_;
    std::vector<Display> displays_;
    DesktopExtent extent_;  // of displays_, for the touch records
    std::set<std::string> missing_;
    std::optional<std::uint32_t> injectError_;
    std::uint32_t injectErrorAfter_ = 0;  // injections that succeed before the error starts
    std::uint64_t injections_ = 0;
    std::optional<std::uint32_t> notReadyUs_;
    std::optional<std::uint64_t> lastAcceptedNs_;
    std::optional<std::uint64_t> displayChangeAfter_;  // injections before the display changes
    std::optional<std::uint32_t> cancelSilentMs_;
    std::optional<std::uint32_t> createError_;
    std::uint64_t foregroundWindow_ = foregroundWindowDefault;
    std::uint64_t nextHandle_ = firstHandle;
    std::map<std::uint64_t, Device> devices_;
    bool recording_ = false;
    std::vector<Call> calls_;
    std::vector<unsigned char> recordBytes_;
    Call inject_;
    // Scratch space for inject(), meaningful only between a touch verdict and the copy into the
    // device.
    std::vector<TouchContactHistory> touchesAfter_;
    std::FILE* trace_ = nullptr;
    TraceLineBuffer traceLine_{};
    std::string tracePath_;  // quoted for messages
    std::unique_ptr<PictureFile> picture_;
};

// The process's one desktop.
Desktop& desktop();

}  // namespace quillo::sim::internal
