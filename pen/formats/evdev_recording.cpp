// Kernel devices and their events made into samples. A device is a pen
// tablet when it has the pen tool and X and Y, a touchscreen when it has
// multitouch slots with positions and is direct (or has no finger tool,
// which would make it a touchpad). Each SYN_REPORT ends a frame, which
// becomes at most one sample of the pen, or one of each finger that
// changed, at the frame's time.
//
// The axes are read as libinput reads them: the whole range of X and Y
// onto the area in use; pressure from its range; tilt in units a radian by
// its resolution (the kernel's rule for angles), or its range onto -64..64
// degrees without one; ABS_Z as the Art Pen's rotation, its range a whole
// turn, a quarter turn from the pen's neutral position; a contact's size in
// the surface's units (by its own resolution where it has one), scaled as
// the positions are; its orientation a signed quarter turn from north at the
// axis's maximum. An axis the recording never reports is 0 (within its
// range), as on a device made anew from the recording.
#include "formats/evdev_recording.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quillo::pen::evdev {
namespace {

// The part of the desktop the devices map onto: the area's bounding box.
struct Box {
    double left = 0, top = 0, width = 1920, height = 1080;
};

Box boxOf(const ReadOptions& options) {
    if (!options.area || options.area->rects.empty()) return {};
    const auto& rects = options.area->rects;
    PixelRect bound = rects.front();
    for (const PixelRect& r : rects) {
        bound.left = std::min(bound.left, r.left);
        bound.top = std::min(bound.top, r.top);
        bound.right = std::max(bound.right, r.right);
        bound.bottom = std::max(bound.bottom, r.bottom);
    }
    return {static_cast<double>(bound.left), static_cast<double>(bound.top),
            static_cast<double>(std::max<std::int64_t>(bound.right - bound.left, 1)),
            static_cast<double>(std::max<std::int64_t>(bound.bottom - bound.top, 1))};
}

// A place on the area: where the box holds a gap between screens, the
// nearest pixel of a screen, as a compositor keeps the pointer on its
// outputs.
void ontoArea(const ReadOptions& options, std::int32_t& x, std::int32_t& y) {
    if (!options.area || options.area->contains(x, y)) return;
    double best = std::numeric_limits<double>::infinity();
    std::int64_t bestX = x, bestY = y;
    for (const PixelRect& r : options.area->rects) {
        if (r.right <= r.left || r.bottom <= r.top) continue;
        const std::int64_t nx = std::clamp<std::int64_t>(x, r.left, r.right - 1);
        const std::int64_t ny = std::clamp<std::int64_t>(y, r.top, r.bottom - 1);
        const double d = std::hypot(static_cast<double>(nx - x), static_cast<double>(ny - y));
        if (d < best) {
            best = d;
            bestX = nx;
            bestY = ny;
        }
    }
    x = static_cast<std::int32_t>(bestX);
    y = static_cast<std::int32_t>(bestY);
}

// The steps of an axis's range, at least one.
double stepsOf(const AbsInfo& a) {
    return std::max(1.0, static_cast<double>(a.maximum) - a.minimum + 1.0);
}

double fractionOf(const AbsInfo& a, std::int32_t value) {
    if (a.maximum <= a.minimum) return value > a.minimum ? 1.0 : 0.0;
    const double f =
        (static_cast<double>(value) - a.minimum) / (static_cast<double>(a.maximum) - a.minimum);
    return std::clamp(f, 0.0, 1.0);
}

// A position on the axis onto `length` pixels from `start`, as libinput's
// transformed coordinates place it.
std::int32_t placed(const AbsInfo& a, std::int32_t value, double start, double length) {
    const double v = std::clamp<double>(value, a.minimum, std::max(a.minimum, a.maximum));
    const double pixel = std::floor((v - a.minimum) * length / stepsOf(a));
    return static_cast<std::int32_t>(start + std::clamp(pixel, 0.0, length - 1));
}

// An axis's value before the recording reports it.
std::int32_t initialValue(const AbsInfo& a) {
    return std::clamp<std::int32_t>(0, a.minimum, std::max(a.minimum, a.maximum));
}

std::string range(const AbsInfo& a) {
    return std::to_string(a.minimum) + ".." + std::to_string(a.maximum);
}

std::string pixels(double start, double length) {
    return std::to_string(static_cast<std::int64_t>(start)) + ".." +
           std::to_string(static_cast<std::int64_t>(start + length - 1));
}

std::string twoPlaces(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// What a device is, in a few words.
enum class Kind { Tablet, Touchscreen, Other };

bool isTablet(const Device& d) { return d.keys[btnToolPen] && d.axes[absX] && d.axes[absY]; }

bool isTouchscreen(const Device& d) {
    if (!d.axes[absMtSlot] || !d.axes[absMtPositionX] || !d.axes[absMtPositionY]) return false;
    if (d.properties[propDirect]) return true;
    return !d.properties[propPointer] && !d.keys[btnToolFinger];
}

std::string describeKind(const Device& d) {
    if (isTablet(d)) return "a pen tablet";
    if (isTouchscreen(d)) return "a touchscreen";
    if (d.axes[absMtPositionX] && d.keys[btnToolFinger]) return "a touchpad";
    if (d.axes[absMtPositionX] && !d.axes[absMtSlot]) return "a multitouch device without slots";
    if (d.keys.test(0x100) && d.axes[absX]) return "a tablet's pad";
    if (d.types[evRel]) return "a mouse";
    for (unsigned code = 1; code < 0x100; ++code) {
        if (d.keys[code]) return "a keyboard";
    }
    return "a device with no pen or touch";
}

std::string deviceName(std::size_t number, const Device& d) {
    std::string text = "device " + std::to_string(number) + " \"" + d.name + "\"";
    if (!d.node.empty()) text += " (" + d.node + ")";
    return text;
}

bool sameContact(const TouchSample::Contact& a, const TouchSample::Contact& b) {
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height &&
           a.Pressure == b.Pressure && a.Orientation == b.Orientation;
}

std::string timeText(std::int64_t ns) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%06lld s", static_cast<long long>(ns / 1'000'000'000),
                  static_cast<long long>(ns % 1'000'000'000 / 1000));
    return text;
}

}  // namespace

std::optional<std::int64_t> nanoseconds(std::int64_t seconds, std::int64_t microseconds) {
    constexpr std::int64_t maxSeconds = 9'000'000'000;  // so that the sum fits
    if (seconds < 0 || seconds > maxSeconds || microseconds < 0 || microseconds > 999'999) {
        return std::nullopt;
    }
    return seconds * 1'000'000'000 + microseconds * 1000;
}

// One device of the recording and what its events have made so far.
struct Recording::Source {
    enum class Role { Pen, Touch, Skipped };

    Source(std::size_t n, const Device& d, Role r, const ReadOptions& o)
        : number(n), device(d), role(r), box(boxOf(o)), options(o) {
        for (unsigned code = 0; code <= absMax; ++code) value[code] = initialValue(d.absinfo[code]);
        slotCount = std::clamp<std::size_t>(
            static_cast<std::size_t>(std::max(0, d.absinfo[absMtSlot].maximum)) + 1, 1, 64);
        slots.resize(role == Role::Touch ? slotCount : 0);
    }

    struct Slot {
        std::int32_t trackingId = -1;
        std::array<std::int32_t, 7> axis{};  // the slot's own axes, by MtAxis
        bool changed = false, begins = false, ends = false;
        bool down = false;            // a finger of the samples
        TouchSample::Contact last;    // where the slot's finger is
        TouchSample::Contact ending;  // the finger that ends in this frame
    };

    // A slot's axes, in Slot::axis.
    enum MtAxis : int { mtX, mtY, mtPressure, mtMajor, mtMinor, mtOrientation, mtToolType };
    static int mtIndex(unsigned code) {
        switch (code) {
            case absMtPositionX:
                return mtX;
            case absMtPositionY:
                return mtY;
            case absMtPressure:
                return mtPressure;
            case absMtTouchMajor:
                return mtMajor;
            case absMtTouchMinor:
                return mtMinor;
            case absMtOrientation:
                return mtOrientation;
            case absMtToolType:
                return mtToolType;
            default:
                return -1;
        }
    }

    bool reads(const Event& e) const {
        if (role == Role::Pen) {
            if (e.type == evKey) {
                return e.code == btnToolPen || e.code == btnToolRubber || e.code == btnTouch ||
                       e.code == btnStylus;
            }
            return e.type == evAbs && (e.code == absX || e.code == absY || e.code == absPressure ||
                                       e.code == absTiltX || e.code == absTiltY || e.code == absZ);
        }
        return e.type == evAbs &&
               (e.code == absMtSlot || e.code == absMtTrackingId || mtIndex(e.code) >= 0);
    }

    // How a contact's size in its units becomes pixels: the surface's units
    // scaled as the positions are.
    double sizeScale() const {
        const AbsInfo& x = device.absinfo[absMtPositionX];
        const AbsInfo& y = device.absinfo[absMtPositionY];
        double scale = std::sqrt(box.width / stepsOf(x) * box.height / stepsOf(y));
        const AbsInfo& major = device.absinfo[absMtTouchMajor];
        if (major.resolution > 0 && x.resolution > 0) {
            scale *= static_cast<double>(x.resolution) / major.resolution;
        }
        return scale;
    }

    TouchSample::Contact contactOf(const Slot& slot, std::uint32_t finger) const {
        const auto& a = device.absinfo;
        TouchContact c{};
        c.X = placed(a[absMtPositionX], slot.axis[mtX], box.left, box.width);
        c.Y = placed(a[absMtPositionY], slot.axis[mtY], box.top, box.height);
        ontoArea(options, c.X, c.Y);
        c.Pressure = device.axes[absMtPressure]
                         ? contactPressure(fractionOf(a[absMtPressure], slot.axis[mtPressure]))
                         : 512;
        const double scale = sizeScale();
        const std::int32_t major =
            device.axes[absMtTouchMajor] ? std::max(0, slot.axis[mtMajor]) : 0;
        const std::int32_t minor =
            device.axes[absMtTouchMinor] ? std::max(0, slot.axis[mtMinor]) : major;
        c.Width = static_cast<std::uint32_t>(std::lround(std::min(major * scale, 1e6)));
        c.Height = static_cast<std::uint32_t>(std::lround(std::min(minor * scale, 1e6)));
        // The major axis from north, clockwise, in degrees; the contact's
        // width lies along it, measured clockwise from the x axis.
        const AbsInfo& o = a[absMtOrientation];
        const double fromNorth = device.axes[absMtOrientation] && o.maximum > 0
                                     ? 90.0 * slot.axis[mtOrientation] / o.maximum
                                     : 0.0;
        const long fromX = std::lround(fromNorth - 90.0);
        c.Orientation = static_cast<std::uint32_t>(((fromX % 180) + 180) % 180);
        c.Touching = true;
        c.Id = finger;
        return c;
    }

    PenState penState() const {
        const auto& a = device.absinfo;
        PenState s;
        s.InRange = toolPen || toolRubber || touch;
        s.Eraser = toolRubber;
        s.Barrel = stylus;
        s.X = placed(a[absX], value[absX], box.left, box.width);
        s.Y = placed(a[absY], value[absY], box.top, box.height);
        ontoArea(options, s.X, s.Y);
        s.Pressure = !touch ? 0
                     : device.axes[absPressure]
                         ? contactPressure(fractionOf(a[absPressure], value[absPressure]))
                         : 512;
        s.TiltX = tiltDegrees(a[absTiltX], value[absTiltX], device.axes[absTiltX]);
        s.TiltY = tiltDegrees(a[absTiltY], value[absTiltY], device.axes[absTiltY]);
        if (device.axes[absZ]) {
            const double turn =
                (static_cast<double>(value[absZ]) - a[absZ].minimum) / stepsOf(a[absZ]);
            const long degrees = std::lround(turn * 360.0 + 90.0);
            s.Rotation = static_cast<std::uint32_t>(((degrees % 360) + 360) % 360);
        }
        return s;
    }

    static std::int32_t tiltDegrees(const AbsInfo& a, std::int32_t v, bool present) {
        if (!present) return 0;
        double degrees = 0;
        if (a.resolution != 0 && a.maximum > 0 && a.minimum < 0) {
            degrees = 180.0 / std::numbers::pi * v / a.resolution;
        } else {
            degrees = (fractionOf(a, v) * 2 - 1) * 64;
        }
        return static_cast<std::int32_t>(std::lround(std::clamp(degrees, -90.0, 90.0)));
    }

    std::string mapping(const std::string& areaName) const {
        const auto& a = device.absinfo;
        if (role == Role::Pen) {
            std::string text = "pen: " + deviceName(number, device) + ": x " + range(a[absX]) +
                               " onto " + pixels(box.left, box.width) + ", y " + range(a[absY]) +
                               " onto " + pixels(box.top, box.height) + " of " + areaName;
            text += device.axes[absPressure]
                        ? "; pressure " + range(a[absPressure]) + " onto 0..1024"
                        : "; no pressure axis: 512 in contact";
            for (const auto& [code, word] :
                 {std::pair{absTiltX, "tilt x"}, std::pair{absTiltY, "tilt y"}}) {
                if (!device.axes[code]) continue;
                const AbsInfo& t = a[code];
                text += "; " + std::string(word) + " " + range(t) +
                        (t.resolution != 0 && t.maximum > 0 && t.minimum < 0
                             ? " at " + std::to_string(t.resolution) + " a radian"
                             : " onto -64..64 degrees");
            }
            if (device.axes[absZ]) text += "; rotation " + range(a[absZ]) + " a whole turn (ABS_Z)";
            return text;
        }
        std::string text = "fingers: " + deviceName(number, device) + ": x " +
                           range(a[absMtPositionX]) + " onto " + pixels(box.left, box.width) +
                           ", y " + range(a[absMtPositionY]) + " onto " +
                           pixels(box.top, box.height) + " of " + areaName + ", " +
                           std::to_string(slotCount) + (slotCount == 1 ? " slot" : " slots");
        text += device.axes[absMtPressure]
                    ? "; pressure " + range(a[absMtPressure]) + " onto 0..1024"
                    : "; no pressure axis: 512";
        if (device.axes[absMtTouchMajor]) {
            text += "; contact size " + twoPlaces(sizeScale()) + " pixels a unit";
        }
        if (device.axes[absMtOrientation]) {
            text += "; orientation " + range(a[absMtOrientation]) + " (a quarter turn at " +
                    std::to_string(a[absMtOrientation].maximum) + ")";
        }
        return text;
    }

    std::size_t number;
    Device device;
    Role role;
    Box box;
    const ReadOptions& options;
    std::array<std::int32_t, absMax + 1> value{};
    bool toolPen = false, toolRubber = false, touch = false, stylus = false;
    std::int64_t lastNs = std::numeric_limits<std::int64_t>::min();
    std::optional<std::int64_t> firstFrameNs;
    std::size_t frameLines = 0;     // lines read into the frame under way
    std::size_t frameUnplayed = 0;  // of them, events with nothing to play
    std::size_t events = 0;         // of a skipped device
    bool inRange = false;
    std::optional<PenState> lastState;
    // The touchscreen's slots, the one events go to, and its fingers.
    std::size_t slotCount = 1;
    std::vector<Slot> slots;
    std::size_t slot = 0;
    FingerIds ids;
    bool fingersChanged = false;
};

Recording::Recording(const ReadOptions& options) : options_(options) {}

Recording::~Recording() = default;

std::size_t Recording::addDevice(const Device& device) {
    using Role = Source::Role;
    Role role = Role::Skipped;
    if (isTablet(device) && !penTaken_) {
        role = Role::Pen;
        penTaken_ = true;
    } else if (!isTablet(device) && isTouchscreen(device) && !touchTaken_) {
        role = Role::Touch;
        touchTaken_ = true;
    }
    sources_.push_back(std::make_unique<Source>(sources_.size(), device, role, options_));
    kinds_.push_back(describeKind(device));
    return sources_.size() - 1;
}

bool Recording::hasInput() const { return penTaken_ || touchTaken_; }

std::string Recording::devicesSeen() const {
    std::string text;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        if (i > 0) text += ", ";
        text += kinds_[i];
    }
    return text.empty() ? "no device" : text;
}

std::optional<std::string> Recording::add(std::size_t device, const Event& e) {
    Source& s = *sources_[device];
    if (s.role == Source::Role::Skipped) {
        ++s.events;
        ++result_.skipped.otherDevices;
        return std::nullopt;
    }
    if (e.tNs < s.lastNs) {
        return "time goes back: " + timeText(e.tNs) + " after " + timeText(s.lastNs) + " on " +
               deviceName(s.number, s.device);
    }
    s.lastNs = e.tNs;
    if (e.type == evSyn && e.code == synDropped) {
        return "the kernel dropped events here (SYN_DROPPED): what " +
               deviceName(s.number, s.device) +
               " did next is not known, so the recording is not played; record it again";
    }
    if (e.type == evSyn && e.code != synReport) {
        ++result_.skipped.unplayedEvents;
        return std::nullopt;
    }
    if (e.type != evSyn) {
        if (!s.reads(e)) {
            ++s.frameUnplayed;
            ++s.frameLines;
            return std::nullopt;
        }
        ++s.frameLines;
        if (s.role == Source::Role::Pen) {
            if (e.type == evKey) {
                const bool held = e.value != 0;
                if (e.code == btnToolPen) s.toolPen = held;
                if (e.code == btnToolRubber) s.toolRubber = held;
                if (e.code == btnTouch) s.touch = held;
                if (e.code == btnStylus) s.stylus = held;
            } else {
                s.value[e.code] = e.value;
            }
            return std::nullopt;
        }
        return takeTouchEvent(s, e);
    }

    // SYN_REPORT: the frame is whole.
    if (!s.firstFrameNs) s.firstFrameNs = e.tNs;
    earliestFrameNs_ = std::min(earliestFrameNs_, *s.firstFrameNs);
    latestFrameNs_ = std::max(latestFrameNs_, e.tNs);
    if (latestFrameNs_ - earliestFrameNs_ > maxRunNs) {
        return "the devices played span more than 100 days";
    }
    result_.skipped.unplayedEvents += s.frameUnplayed;
    const std::size_t lines = s.frameLines - s.frameUnplayed + 1;
    s.frameLines = s.frameUnplayed = 0;
    if (s.role == Source::Role::Pen) return endPenFrame(s, e.tNs, lines);
    return endTouchFrame(s, e.tNs, lines);
}

void Recording::skipRecordLine() { ++result_.skipped.unplayedEvents; }

bool Recording::full() const { return result_.samples.size() + result_.touch.size() >= maxSamples; }

std::string Recording::tooMany() {
    return "expected at most " + std::to_string(maxSamples) + " pen and touch samples";
}

std::optional<std::string> Recording::takeTouchEvent(Source& s, const Event& e) {
    if (e.code == absMtSlot) {
        if (e.value < 0 || static_cast<std::size_t>(e.value) >= s.slotCount) {
            return "slot " + std::to_string(e.value) + " is beyond the " +
                   std::to_string(s.slotCount) + " slots of " + deviceName(s.number, s.device);
        }
        s.slot = static_cast<std::size_t>(e.value);
        return std::nullopt;
    }
    Source::Slot& slot = s.slots[s.slot];
    if (e.code == absMtTrackingId) {
        // A finger down ends when its contact does, or when another
        // contact takes its slot.
        const bool replaced = e.value < 0 || e.value != slot.trackingId;
        if (replaced && slot.down && !slot.begins) {
            slot.ending = slot.last;
            slot.ends = true;
            slot.down = false;
        }
        if (e.value < 0) {
            slot.begins = false;
        } else if (e.value != slot.trackingId) {
            slot.begins = true;
            slot.axis[Source::mtToolType] = 0;
        }
        slot.trackingId = e.value < 0 ? -1 : e.value;
        s.fingersChanged = true;
        return std::nullopt;
    }
    slot.axis[static_cast<std::size_t>(Source::mtIndex(e.code))] = e.value;
    slot.changed = true;
    s.fingersChanged = true;
    return std::nullopt;
}

// The pen's state at the end of a frame: a sample where it changed.
std::optional<std::string> Recording::endPenFrame(Source& s, std::int64_t tNs, std::size_t lines) {
    PenState state = s.penState();
    if (!state.InRange) {
        if (!s.inRange) {
            result_.skipped.noChange += lines;
            return std::nullopt;
        }
        state = *s.lastState;
        state.InRange = false;
        state.Pressure = 0;
    } else if (s.lastState && s.inRange && sameState(state, *s.lastState)) {
        result_.skipped.noChange += lines;
        return std::nullopt;
    }
    if (full()) return tooMany();
    result_.samples.push_back({tNs, state, false});
    s.lastState = state;
    s.inRange = state.InRange;
    return std::nullopt;
}

// The fingers at the end of a frame: a sample of each that came down,
// moved or ended.
std::optional<std::string> Recording::endTouchFrame(Source& s, std::int64_t tNs,
                                                    std::size_t lines) {
    if (!s.fingersChanged) {
        result_.skipped.noChange += lines;
        return std::nullopt;
    }
    s.fingersChanged = false;
    const std::size_t before = result_.touch.size();
    // Fingers coming down and moving first, while the fingers that end
    // still hold their numbers; then the ends, and their numbers go back.
    for (Source::Slot& slot : s.slots) {
        if (slot.trackingId >= 0 && slot.begins && slot.axis[Source::mtToolType] != mtToolPalm) {
            const std::uint32_t finger = s.ids.take();
            if (finger >= maxTouchContacts) {
                return "more than " + std::to_string(maxTouchContacts) +
                       " fingers down at once on " + deviceName(s.number, s.device);
            }
            if (full()) return tooMany();
            slot.last = s.contactOf(slot, finger);
            slot.down = true;
            result_.touch.push_back({tNs, slot.last, false, false});
        } else if (slot.down && slot.changed && !slot.begins) {
            if (full()) return tooMany();
            if (slot.axis[Source::mtToolType] == mtToolPalm) {
                // A palm: libinput ends the touch as cancelled.
                TouchSample::Contact contact = slot.last;
                contact.Canceled = true;
                result_.touch.push_back({tNs, contact, true, false});
                s.ids.release(contact.Id);
                slot.down = false;
            } else {
                const TouchSample::Contact contact = s.contactOf(slot, slot.last.Id);
                if (!sameContact(contact, slot.last)) {
                    result_.touch.push_back({tNs, contact, false, false});
                    slot.last = contact;
                }
            }
        }
        slot.begins = slot.changed = false;
    }
    for (Source::Slot& slot : s.slots) {
        if (!slot.ends) continue;
        slot.ends = false;
        if (full()) return tooMany();
        result_.touch.push_back({tNs, slot.ending, true, false});
        s.ids.release(slot.ending.Id);
    }
    if (result_.touch.size() == before) result_.skipped.noChange += lines;
    return std::nullopt;
}

void Recording::finish(ReadResult& result) {
    std::optional<std::int64_t> origin;
    for (const auto& s : sources_) {
        if (s->firstFrameNs && (!origin || *s->firstFrameNs < *origin)) origin = s->firstFrameNs;
    }
    const std::int64_t start = origin.value_or(0);
    for (PenSample& sample : result_.samples) sample.tNs -= start;
    for (TouchSample& sample : result_.touch) sample.tNs -= start;
    const std::string areaName = options_.area ? options_.area->name : "a 1920 x 1080 screen";
    for (const auto& s : sources_) {
        // Events after the last frame never formed one.
        result_.skipped.unplayedEvents += s->frameLines;
        if (s->role == Source::Role::Skipped) {
            result_.sources.push_back("skipped: " + deviceName(s->number, s->device) + ", " +
                                      kinds_[s->number] + ": " + std::to_string(s->events) +
                                      (s->events == 1 ? " event" : " events"));
        } else {
            result_.sources.push_back(s->mapping(areaName));
        }
    }
    result_.error = std::move(result.error);
    result = std::move(result_);
}

}  // namespace quillo::pen::evdev
