// A client of the virtual machine's X server, as its tests read it: the
// connection at DISPLAY with XInput 2.2, chosen events of every device
// selected on the root window, the server's devices by name, and the
// extension's events one at a time.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

// Xlib after the test framework, whose names its macros (None, Bool) would
// replace.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace quillo::uinput::vm {

class XInputClient {
public:
    // Connects and selects `events`; display() is null when there is no
    // server at DISPLAY or it lacks XInput 2.2.
    explicit XInputClient(std::initializer_list<int> events) : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 2;
        if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(display_, &major, &minor) != Success || major * 100 + minor < 202) {
            XCloseDisplay(display_);
            display_ = nullptr;
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        for (const int type : events) XISetMask(bits, type);
        XIEventMask mask{XIAllDevices, sizeof(bits), bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XFlush(display_);
    }
    ~XInputClient() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    XInputClient(const XInputClient&) = delete;
    XInputClient& operator=(const XInputClient&) = delete;

    Display* display() const { return display_; }

    // The server's id of a device whose name `named` accepts, or 0 while it
    // has none.
    template <class Named>
    int deviceId(Named named) const {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        int id = 0;
        for (int i = 0; i < count; ++i) {
            if (named(devices[i].name)) id = devices[i].deviceid;
        }
        XIFreeDeviceInfo(devices);
        return id;
    }

    // The same, waiting up to 20 s for the server to make the device.
    template <class Named>
    int awaitDevice(Named named) const {
        using namespace std::chrono_literals;
        const auto givenUp = std::chrono::steady_clock::now() + 20s;
        int id = 0;
        while ((id = deviceId(named)) == 0 && std::chrono::steady_clock::now() < givenUp) {
            poll(nullptr, 0, 10);
        }
        return id;
    }

    // What `take` makes of the next event of the extension it does not
    // skip (by returning an empty optional), waiting up to 20 s; `take` sees
    // the event's cookie while its data is held.
    template <class Take>
    auto nextEvent(Take&& take) -> std::invoke_result_t<Take&, const XGenericEventCookie&> {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XPending(display_) == 0) {
                pollfd fd{ConnectionNumber(display_), POLLIN, 0};
                poll(&fd, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode_ ||
                !XGetEventData(display_, &event.xcookie)) {
                continue;
            }
            auto taken = take(std::as_const(event.xcookie));
            XFreeEventData(display_, &event.xcookie);
            if (taken) return taken;
        }
        return std::nullopt;
    }

private:
    Display* display_;
    int opcode_ = 0;
};

}  // namespace quillo::uinput::vm
