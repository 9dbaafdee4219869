// The check on Linux: the uinput back end's tablet and touchscreen read
// back from their kernel event nodes with libevdev, as a compositor reads
// them, each frame turned into the event it stands for by the rules the
// back end follows (the tool bit is proximity, BTN_TOUCH contact,
// BTN_STYLUS the barrel, BTN_TOOL_RUBBER the eraser; a slot's tracking id
// a finger, a palm before its release a cancel). Positions are placed
// where the display server puts them: X stretches an absolute tablet over
// its root window, sway over the box around its outputs, so the tablet's
// range is scaled onto that, which shows a tablet mapped onto another area
// than the display's.
#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>

#include "check/probe.h"
#include "check/script.h"
#include "quillo/quillo.h"
#include "uinput/screens.h"

namespace quillo::pen::check {
namespace {

constexpr const char* penName = "quillo pen";
constexpr const char* touchName = "quillo touchscreen";
// The area's corner on screen 0.
constexpr std::int32_t areaInset = 40;

// The event nodes of the devices called `name`.
std::set<std::string> nodesNamed(const char* name) {
    std::set<std::string> found;
    DIR* input = opendir("/dev/input");
    if (input == nullptr) return found;
    while (const dirent* entry = readdir(input)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
        const std::string node = std::string("/dev/input/") + entry->d_name;
        const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        libevdev* evdev = nullptr;
        if (libevdev_new_from_fd(fd, &evdev) == 0) {
            if (std::strcmp(libevdev_get_name(evdev), name) == 0) found.insert(node);
            libevdev_free(evdev);
        }
        close(fd);
    }
    closedir(input);
    return found;
}

// Where the display server lands a position of an axis: the axis's range
// scaled onto the span it maps onto.
struct AxisMapping {
    int minimum = 0;
    int maximum = 0;
    std::int32_t start = 0;  // the span's first pixel
    std::int32_t size = 0;   // 0: positions are the axis's values

    std::int32_t place(int value) const {
        if (size <= 0 || maximum <= minimum) return value;
        return start + static_cast<std::int32_t>(static_cast<std::int64_t>(value - minimum) * size /
                                                 (std::int64_t{maximum} - minimum + 1));
    }
};

// One device's node, read frame by frame.
class NodeReader {
public:
    explicit NodeReader(const std::string& node) {
        fd_ = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && libevdev_new_from_fd(fd_, &evdev_) != 0) evdev_ = nullptr;
    }
    ~NodeReader() {
        libevdev_free(evdev_);
        if (fd_ >= 0) close(fd_);
    }
    NodeReader(const NodeReader&) = delete;
    NodeReader& operator=(const NodeReader&) = delete;

    bool opened() const { return evdev_ != nullptr; }
    int fd() const { return fd_; }
    libevdev* evdev() const { return evdev_; }

    // The axis `code` mapped onto `span` (width or height; 0 for none).
    AxisMapping axis(unsigned code, std::int32_t start, std::int32_t span) const {
        const input_absinfo* info = libevdev_get_abs_info(evdev_, code);
        if (info == nullptr) return {};
        return {info->minimum, info->maximum, start, span};
    }

    // Each event read, then `frameEnd` at each SYN_REPORT.
    template <typename OnEvent, typename OnFrame>
    void read(OnEvent onEvent, OnFrame frameEnd) {
        input_event event{};
        int status = 0;
        while ((status = libevdev_next_event(evdev_, LIBEVDEV_READ_FLAG_NORMAL, &event)) >= 0) {
            if (status != LIBEVDEV_READ_STATUS_SUCCESS) continue;
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                frameEnd();
            } else {
                onEvent(event);
            }
        }
    }

private:
    int fd_ = -1;
    libevdev* evdev_ = nullptr;
};

class UinputProbe : public Probe {
public:
    UinputProbe(std::int32_t x, std::int32_t y)
        : x_(x), y_(y), penBefore_(nodesNamed(penName)), touchBefore_(nodesNamed(touchName)) {
        // Where the display server maps an absolute tablet: a Wayland
        // compositor (sway) over the box around its outputs, X over its
        // root window.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* display = std::getenv("DISPLAY");
        if (wayland != nullptr && *wayland != '\0') {
            const uinput::TabletDesktop outputs = uinput::waylandDesktop(wayland);
            if (!outputs.screens.screens.empty()) {
                land_ = outputs.area;
                landName_ = "the box around the compositor's outputs";
            }
        } else if (display != nullptr && *display != '\0') {
            const uinput::TabletDesktop x11 = uinput::randrDesktop(display);
            if (!x11.screens.screens.empty()) {
                land_ = x11.area;
                landName_ = "the X server's root window";
            }
        }
    }

    std::int32_t originX() const override { return x_; }
    std::int32_t originY() const override { return y_; }

    std::optional<std::string> devicesReady() override {
        const auto givenUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            const std::string pen = newNode(penName, penBefore_);
            const std::string touch = newNode(touchName, touchBefore_);
            if (!pen.empty() && !touch.empty()) {
                pen_ = std::make_unique<NodeReader>(pen);
                touch_ = std::make_unique<NodeReader>(touch);
                if (!pen_->opened() || !touch_->opened()) {
                    std::string why = "check: cannot read the event nodes " + pen;
                    why += " and " + touch;
                    why += " back; run it as a user who may read /dev/input";
                    return why;
                }
                mapAxes();
                return std::nullopt;
            }
            if (std::chrono::steady_clock::now() >= givenUp) {
                return "check: the event nodes of the quillo pen and touchscreen did not appear "
                       "in /dev/input, so what the kernel passes on cannot be read back";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<Observation> collect(const Enough& enough, int waitMs) override {
        std::vector<Observation> arrived;
        const auto start = std::chrono::steady_clock::now();
        auto until = start + std::chrono::milliseconds(waitMs);
        bool settled = false;
        for (;;) {
            readPen(arrived);
            readTouch(arrived);
            const auto now = std::chrono::steady_clock::now();
            if (!settled && enough(arrived)) {
                settled = true;
                until = std::min(until, now + std::chrono::milliseconds(20));
            }
            if (now >= until || pen_ == nullptr) break;
            pollfd ready[2] = {{pen_->fd(), POLLIN, 0}, {touch_->fd(), POLLIN, 0}};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
            poll(ready, 2, static_cast<int>(left) + 1);
        }
        return arrived;
    }

    CheckFacts facts() override {
        CheckFacts facts;
        facts.backend = "uinput";
        facts.area = "an area of " + std::to_string(areaWidth) + " x " +
                     std::to_string(areaHeight) + " at " + std::to_string(x_) + "," +
                     std::to_string(y_) + " of the flat desktop";
        utsname system{};
        if (uname(&system) == 0) facts.system.emplace_back("Linux", system.release);
        const char* display = std::getenv("DISPLAY");
        facts.system.emplace_back("DISPLAY", display != nullptr ? display : "unset");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        facts.system.emplace_back("WAYLAND_DISPLAY", wayland != nullptr ? wayland : "unset");
        std::string land = "no display server reached: the kernel's positions as they are";
        if (land_) {
            land = landName_ + ", " + size(land_->Width, land_->Height) + " at " +
                   std::to_string(land_->X) + "," + std::to_string(land_->Y);
        }
        facts.system.emplace_back("the display maps the tablet onto", land);
        for (const char* setting :
             {"QUILLO_UINPUT_SCREEN", "QUILLO_UINPUT_TOUCH_CANCEL", "QUILLO_UINPUT_SETTLE_MS"}) {
            const char* value = std::getenv(setting);
            facts.system.emplace_back(setting, value != nullptr ? value : "unset");
        }
        const char* cancel = std::getenv("QUILLO_UINPUT_TOUCH_CANCEL");
        facts.cancelAsLift = cancel != nullptr && std::string_view(cancel) == "lift";
        const _VScreensData screens = GetScreenSet();
        for (std::size_t i = 0; i < screens.screens.size(); ++i) {
            const _Screen& s = screens.screens[i];
            facts.system.emplace_back("screen " + std::to_string(i),
                                      size(s.width, s.height) + " at " + std::to_string(s.offsetX) +
                                          "," + std::to_string(s.offsetY));
        }
        if (tablet_) {
            facts.system.emplace_back("the tablet spans", size(tablet_->Width, tablet_->Height) +
                                                              " at " + std::to_string(tablet_->X) +
                                                              "," + std::to_string(tablet_->Y));
            if (land_ && (land_->Width != tablet_->Width || land_->Height != tablet_->Height)) {
                facts.mapping = "the tablet spans " + size(tablet_->Width, tablet_->Height) +
                                ", the display maps it onto " + landName_ + " of " +
                                size(land_->Width, land_->Height);
            }
        }
        return facts;
    }

private:
    static std::string size(std::int64_t width, std::int64_t height) {
        return std::to_string(width) + " x " + std::to_string(height);
    }

    static std::string newNode(const char* name, const std::set<std::string>& before) {
        for (const std::string& node : nodesNamed(name)) {
            if (before.count(node) == 0) return node;
        }
        return "";
    }

    void mapAxes() {
        const std::int32_t rootX = land_ ? land_->X : 0, rootY = land_ ? land_->Y : 0;
        const std::int32_t width = land_ ? land_->Width : 0, height = land_ ? land_->Height : 0;
        penX_ = pen_->axis(ABS_X, rootX, width);
        penY_ = pen_->axis(ABS_Y, rootY, height);
        touchX_ = touch_->axis(ABS_MT_POSITION_X, rootX, width);
        touchY_ = touch_->axis(ABS_MT_POSITION_Y, rootY, height);
        tablet_ =
            uinput::TabletArea{penX_.minimum, penY_.minimum, penX_.maximum - penX_.minimum + 1,
                               penY_.maximum - penY_.minimum + 1};
    }

    int penValue(unsigned type, unsigned code) const {
        return libevdev_get_event_value(pen_->evdev(), type, code);
    }

    void readPen(std::vector<Observation>& arrived) {
        if (pen_ == nullptr) return;
        pen_->read([](const input_event&) {},
                   [&] {
                       const bool eraser = penValue(EV_KEY, BTN_TOOL_RUBBER) != 0;
                       const bool inRange = eraser || penValue(EV_KEY, BTN_TOOL_PEN) != 0;
                       const bool touching = inRange && penValue(EV_KEY, BTN_TOUCH) != 0;
                       Observation o;
                       o.device = Device::Pen;
                       o.x = penX_.place(penValue(EV_ABS, ABS_X)) - x_;
                       o.y = penY_.place(penValue(EV_ABS, ABS_Y)) - y_;
                       if (!inRange) {
                           if (penInRange_) {
                               o.eraser = penEraser_;
                               if (penTouching_) {
                                   o.phase = Phase::Up;
                                   arrived.push_back(o);
                               }
                               o.phase = Phase::Leave;
                               arrived.push_back(o);
                           }
                       } else {
                           o.phase = touching && penTouching_ ? Phase::Move
                                     : touching               ? Phase::Down
                                     : penTouching_           ? Phase::Up
                                                              : Phase::Hover;
                           o.pressure = static_cast<std::uint32_t>(penValue(EV_ABS, ABS_PRESSURE));
                           o.tiltX = penValue(EV_ABS, ABS_TILT_X);
                           o.tiltY = penValue(EV_ABS, ABS_TILT_Y);
                           // The axis carries the rotation less a quarter turn.
                           o.rotation =
                               static_cast<std::uint32_t>((penValue(EV_ABS, ABS_Z) + 90) % 360);
                           o.barrel = penValue(EV_KEY, BTN_STYLUS) != 0;
                           o.eraser = eraser;
                           arrived.push_back(o);
                       }
                       penInRange_ = inRange;
                       penTouching_ = touching;
                       penEraser_ = eraser;
                   });
    }

    struct Slot {
        int id = -1;
        int endedId = -1;  // the tracking id this frame ended
        bool began = false, moved = false;
        int x = 0, y = 0;
        int tool = MT_TOOL_FINGER;
    };

    void readTouch(std::vector<Observation>& arrived) {
        if (touch_ == nullptr) return;
        touch_->read(
            [this](const input_event& e) {
                if (e.type != EV_ABS) return;
                if (e.code == ABS_MT_SLOT) {
                    slot_ = static_cast<std::size_t>(std::max(e.value, 0));
                    return;
                }
                if (slot_ >= slots_.size()) slots_.resize(slot_ + 1);
                Slot& s = slots_[slot_];
                switch (e.code) {
                    case ABS_MT_TRACKING_ID:
                        if (e.value < 0) {
                            s.endedId = s.id;
                        } else {
                            s.began = true;
                            s.tool = MT_TOOL_FINGER;
                        }
                        s.id = e.value;
                        break;
                    case ABS_MT_POSITION_X:
                        s.x = e.value;
                        s.moved = true;
                        break;
                    case ABS_MT_POSITION_Y:
                        s.y = e.value;
                        s.moved = true;
                        break;
                    case ABS_MT_TOOL_TYPE:
                        s.tool = e.value;
                        break;
                    default:
                        break;
                }
            },
            [&] {
                for (Slot& s : slots_) {
                    Observation o;
                    o.device = Device::Touch;
                    o.x = touchX_.place(s.x) - x_;
                    o.y = touchY_.place(s.y) - y_;
                    if (s.endedId >= 0) {
                        o.phase = s.tool == MT_TOOL_PALM ? Phase::Cancel : Phase::Up;
                        o.pointer = static_cast<std::uint32_t>(s.endedId);
                        arrived.push_back(o);
                    } else if (s.id >= 0 && s.tool != MT_TOOL_PALM && (s.began || s.moved)) {
                        o.phase = s.began ? Phase::Down : Phase::Move;
                        o.pointer = static_cast<std::uint32_t>(s.id);
                        arrived.push_back(o);
                    }
                    s.endedId = -1;
                    s.began = s.moved = false;
                }
            });
    }

    std::int32_t x_, y_;
    std::set<std::string> penBefore_, touchBefore_;
    std::optional<uinput::TabletArea> land_;
    std::string landName_;
    std::optional<uinput::TabletArea> tablet_;
    std::unique_ptr<NodeReader> pen_, touch_;
    AxisMapping penX_, penY_, touchX_, touchY_;
    bool penInRange_ = false, penTouching_ = false, penEraser_ = false;
    std::vector<Slot> slots_;
    std::size_t slot_ = 0;
};

}  // namespace

std::variant<std::unique_ptr<Probe>, std::string> openProbe(const std::string& backend) {
    if (backend != "uinput") return uncheckable(backend);
    const _VScreensData screens = GetScreenSet();
    if (screens.screens.empty()) return std::string("check: the uinput back end has no screen");
    const _Screen& first = screens.screens.front();
    if (first.width < areaInset + areaWidth || first.height < areaInset + areaHeight) {
        return "check: screen 0 is smaller than the check's area of " +
               std::to_string(areaInset + areaWidth) + " x " +
               std::to_string(areaInset + areaHeight) + " pixels";
    }
    return std::make_unique<UinputProbe>(static_cast<std::int32_t>(first.offsetX) + areaInset,
                                         static_cast<std::int32_t>(first.offsetY) + areaInset);
}

}  // namespace quillo::pen::check
