// A client of the virtual machine's Wayland compositor, as its tests read
// it: one full-screen surface on each output, the tablet protocol
// (zwp_tablet_v2) and wl_touch, and every event of the pen's tools and the
// fingers recorded in the order it arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo::uinput::vm {

// One event of a tool or a finger.
struct WaylandEvent {
    enum class Kind {
        ProximityIn,  // surface, value: the tool's type (ZWP_TABLET_TOOL_V2_TYPE_*)
        ProximityOut,
        Down,
        Up,
        Motion,    // x, y in the surface's pixels
        Pressure,  // value: 0 to 65535
        Tilt,      // x, y in degrees
        Rotation,  // x in degrees
        Button,    // value: the button's code, state: 1 pressed, 0 released
        ToolRemoved,
        TabletRemoved,
        TouchDown,  // surface, value: the touch's id, x, y
        TouchMotion,
        TouchUp,  // value: the touch's id
        TouchCancel,
    };
    Kind kind;
    int surface = -1;  // the index of the output whose surface it is on
    double x = 0;
    double y = 0;
    std::uint32_t value = 0;
    std::uint32_t state = 0;
};

// An output as the client sees it: its current mode. (Its place in the
// layout is xdg-output's to tell; wlroots gives wl_output's position as 0, 0.)
struct WaylandOutput {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A tool the tablet seat announced, with its capabilities
// (ZWP_TABLET_TOOL_V2_CAPABILITY_*).
struct WaylandTool {
    std::uint32_t type = 0;
    std::vector<std::uint32_t> capabilities;
};

class WaylandClient {
public:
    using Events = std::vector<WaylandEvent>;

    // Connects to WAYLAND_DISPLAY and puts a full-screen surface on every
    // output; ready() is false when there is no compositor, it lacks what
    // the test needs, or a surface was not shown.
    WaylandClient();
    ~WaylandClient();
    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;

    bool ready() const { return ready_; }
    const std::vector<WaylandOutput>& outputs() const { return outputs_; }
    const Events& events() const { return events_; }
    // The tools announced so far, and the tablets' names.
    std::vector<WaylandTool> tools() const;
    std::vector<std::string> tablets() const;
    // Whether the seat has a touch device.
    bool hasTouch() const { return touch_ != nullptr; }

    // Reads events until `done` accepts those recorded, for up to `limit`;
    // false when it did not.
    bool waitFor(const std::function<bool(const Events&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Reads events for `length`.
    void readFor(std::chrono::milliseconds length);

    struct Objects;

private:
    friend struct Listeners;

    bool dispatch(std::chrono::milliseconds wait);
    void record(WaylandEvent event) { events_.push_back(event); }
    int surfaceIndex(const void* surface) const;

    std::unique_ptr<Objects> objects_;
    std::vector<WaylandOutput> outputs_;
    Events events_;
    std::map<const void*, WaylandTool> tools_;
    std::map<const void*, std::string> tablets_;
    void* touch_ = nullptr;
    bool ready_ = false;
};

}  // namespace quillo::uinput::vm
