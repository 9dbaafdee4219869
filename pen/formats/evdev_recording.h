// What the readers of Linux recordings share: the kernel's evdev devices as
// the recording describes them, told apart as a pen tablet, a touchscreen
// or something else, and their events turned into the pen's samples and the
// fingers', mapped onto the area in use as a desktop maps a tablet.
// libinput recordings and evemu files carry the same devices and events;
// only their text differs.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/text_input.h"
#include "model.h"

namespace quillo::pen::evdev {

// The codes the readers look at, from the kernel's input-event-codes.h.
inline constexpr unsigned evSyn = 0, evKey = 1, evRel = 2, evAbs = 3, evMax = 0x1f;
inline constexpr unsigned synReport = 0, synDropped = 3;
inline constexpr unsigned keyMax = 0x2ff, absMax = 0x3f, propMax = 0x1f;
inline constexpr unsigned btnToolPen = 0x140, btnToolRubber = 0x141, btnToolFinger = 0x145,
                          btnTouch = 0x14a, btnStylus = 0x14b, btnStylus2 = 0x14c;
inline constexpr unsigned absX = 0x00, absY = 0x01, absZ = 0x02, absPressure = 0x18,
                          absTiltX = 0x1a, absTiltY = 0x1b, absMtSlot = 0x2f,
                          absMtTouchMajor = 0x30, absMtTouchMinor = 0x31, absMtOrientation = 0x34,
                          absMtPositionX = 0x35, absMtPositionY = 0x36, absMtToolType = 0x37,
                          absMtTrackingId = 0x39, absMtPressure = 0x3a;
inline constexpr unsigned propPointer = 0x00, propDirect = 0x01;
inline constexpr int mtToolPalm = 2;

// One axis as struct input_absinfo gives it (the recordings do not keep
// its current value).
struct AbsInfo {
    std::int32_t minimum = 0, maximum = 0, fuzz = 0, flat = 0, resolution = 0;
};

// A device as the recording describes it.
struct Device {
    std::string name;
    std::string node;              // "/dev/input/event5" where the recording says
    std::bitset<evMax + 1> types;  // event types it reports
    std::bitset<keyMax + 1> keys;  // EV_KEY codes
    std::bitset<absMax + 1> axes;  // EV_ABS codes
    std::array<AbsInfo, absMax + 1> absinfo{};
    std::bitset<propMax + 1> properties;
};

// One event of a device, as struct input_event holds it: the time in
// nanoseconds, the type, the code and the value.
struct Event {
    std::int64_t tNs = 0;
    std::uint32_t type = 0, code = 0;
    std::int32_t value = 0;
};

// The samples of every device of a recording: the first pen tablet gives
// the pen, the first touchscreen the fingers; the events of every other
// device are counted and skipped.
class Recording {
public:
    explicit Recording(const ReadOptions& options);
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording();

    // A device described: its number (from 0) in the order added; its
    // events come after it.
    std::size_t addDevice(const Device& device);
    // One event of a device added before; a message when it cannot be
    // played (the device's time going back, events dropped, more fingers
    // than a touch device has, too many samples).
    std::optional<std::string> add(std::size_t device, const Event& event);

    // A line of a record beside the kernel's events (libinput's own events,
    // a HID report): nothing to play, counted as skipped.
    void skipRecordLine();

    // Whether a pen tablet or a touchscreen was among the devices.
    bool hasInput() const;
    // "a keyboard, a mouse": what the devices were, for the message that
    // none is played.
    std::string devicesSeen() const;
    // The samples, timed from the first frame of a device played, and what
    // was skipped and how each device maps; `result` keeps its error.
    void finish(ReadResult& result);

private:
    struct Source;
    std::optional<std::string> takeTouchEvent(Source& s, const Event& e);
    std::optional<std::string> endPenFrame(Source& s, std::int64_t tNs, std::size_t lines);
    std::optional<std::string> endTouchFrame(Source& s, std::int64_t tNs, std::size_t lines);
    bool full() const;
    static std::string tooMany();

    const ReadOptions& options_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<std::string> kinds_;
    ReadResult result_;
    bool penTaken_ = false, touchTaken_ = false;
    // The first and last frame of the devices played, which the run spans.
    std::int64_t earliestFrameNs_ = std::numeric_limits<std::int64_t>::max();
    std::int64_t latestFrameNs_ = 0;
};

// The text of an event's time, "12.345678", read from seconds and
// microseconds (each at most 2^53), or nothing when it does not fit.
std::optional<std::int64_t> nanoseconds(std::int64_t seconds, std::int64_t microseconds);

// "NAME:LINE:COLUMN: message": where a recording is refused.
inline Error refusalAt(const std::string& name, std::size_t line, std::size_t column,
                       const std::string& message) {
    return Error(name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message);
}

// Hands each line of a recording to `readLine`, with `lineNumber` set to
// its number, until the text ends; false once `readLine` refuses a line or
// a line is too long to hold (then said through `fail(column, message)`).
template <typename ReadLine, typename Fail>
bool readEachLine(LineReader& lines, std::size_t& lineNumber, ReadLine readLine, Fail fail) {
    std::string line;
    for (;;) {
        const LineReader::Status status = lines.next(line);
        lineNumber = lines.lineNumber();
        if (status == LineReader::Status::End) return true;
        if (status == LineReader::Status::TooLong) {
            fail(1, "expected lines of at most " + std::to_string(LineReader::maxLineBytes) +
                        " bytes");
            return false;
        }
        if (!readLine(line)) return false;
    }
}

}  // namespace quillo::pen::evdev
