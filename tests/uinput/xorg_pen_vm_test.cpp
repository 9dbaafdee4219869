// Runs inside the test virtual machine beside a real X server (Xorg with the
// libinput driver) and QUILLO_BACKEND=uinput: the screens come from RandR,
// and the pen's position, pressure, tilt and buttons arrive as XInput 2
// events of a device the server made from the uinput tablet; quillo-pen (at
// QUILLO_VM_PEN) taps right at start, and is killed while touching.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "quillo/backend.h"
#include "quillo/quillo.h"
#include "uinput/pen_process.h"
#include "uinput/settle.h"
#include "uinput/x_client.h"

namespace {

using namespace std::chrono_literals;
using quillo::uinput::vm::PenProcess;
using quillo::uinput::vm::XInputClient;

// A valuator's value in an event and its range on the device.
struct Axis {
    double value = 0;
    double minimum = 0;
    double maximum = 0;

    double fraction() const { return (value - minimum) / (maximum - minimum); }
};

// One XInput 2 device event as the test reads it.
struct PenEvent {
    int type = 0;
    int detail = 0;
    double rootX = 0;
    double rootY = 0;
    std::map<std::string, Axis> axes;  // by label, e.g. "Abs Pressure"
};

bool isPenName(const char* name) { return std::strncmp(name, "quillo pen", 10) == 0; }

class XServer : public XInputClient {
public:
    XServer() : XInputClient({XI_Motion, XI_ButtonPress, XI_ButtonRelease, XI_HierarchyChanged}) {}
    ~XServer() {
        for (const auto& [id, device] : penDevices_) XIFreeDeviceInfo(device);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The valuators of the pen's last motion: button events carry none.
    const PenEvent& lastMotion() const { return lastMotion_; }

    // The next event of a pen device that `wanted` accepts, skipping others.
    std::optional<PenEvent> waitFor(const std::function<bool(const PenEvent&)>& wanted) {
        return nextEvent([&](const XGenericEventCookie& cookie) -> std::optional<PenEvent> {
            if (cookie.evtype == XI_HierarchyChanged) {
                forgetRemoved(*static_cast<const XIHierarchyEvent*>(cookie.data));
                return std::nullopt;
            }
            std::optional<PenEvent> pen =
                read(*static_cast<const XIDeviceEvent*>(cookie.data), cookie.evtype);
            if (pen && pen->type == XI_Motion) lastMotion_ = *pen;
            if (pen && wanted(*pen)) return pen;
            return std::nullopt;
        });
    }

private:
    // The pen's device of this id, or nullptr for another device. Kept until
    // the server says it removed it: the last events of a removed device
    // arrive after it is gone.
    const XIDeviceInfo* penDevice(int id) {
        if (const auto known = penDevices_.find(id); known != penDevices_.end()) {
            return known->second;
        }
        int count = 0;
        XIDeviceInfo* device = XIQueryDevice(display(), id, &count);
        if (device == nullptr) return nullptr;
        if (count != 1 || !isPenName(device->name)) {
            XIFreeDeviceInfo(device);
            return nullptr;
        }
        penDevices_[id] = device;
        return device;
    }

    void forgetRemoved(const XIHierarchyEvent& event) {
        for (int i = 0; i < event.num_info; ++i) {
            const auto known = penDevices_.find(event.info[i].deviceid);
            if ((event.info[i].flags & XISlaveRemoved) != 0 && known != penDevices_.end()) {
                XIFreeDeviceInfo(known->second);
                penDevices_.erase(known);
            }
        }
    }

    std::optional<PenEvent> read(const XIDeviceEvent& event, int type) {
        const XIDeviceInfo* source = penDevice(event.sourceid);
        if (source == nullptr) return std::nullopt;
        PenEvent pen{type, event.detail, event.root_x, event.root_y, {}};
        const double* value = event.valuators.values;
        for (int axis = 0; axis < event.valuators.mask_len * 8; ++axis) {
            if (!XIMaskIsSet(event.valuators.mask, axis)) continue;
            addAxis(pen, *source, axis, *value++);
        }
        return pen;
    }

    void addAxis(PenEvent& pen, const XIDeviceInfo& device, int axis, double value) {
        for (int i = 0; i < device.num_classes; ++i) {
            if (device.classes[i]->type != XIValuatorClass) continue;
            const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(device.classes[i]);
            if (valuator->number != axis || valuator->label == None) continue;
            char* name = XGetAtomName(display(), valuator->label);
            pen.axes[name] = Axis{value, valuator->min, valuator->max};
            XFree(name);
        }
    }

    PenEvent lastMotion_;
    std::map<int, XIDeviceInfo*> penDevices_;
};

TEST(PenInAnXServer, ArrivesWithPositionPressureTiltAndButtons) {
    XServer server;
    ASSERT_NE(server.display(), nullptr) << "no X server with XInput 2.2 at DISPLAY";
    ASSERT_EQ(quillo::BackendName(), "uinput");

    const quillo::_VScreensData screens = quillo::GetScreenSet();
    ASSERT_EQ(screens.count, 1);
    EXPECT_EQ(screens.screens[0].width, DisplayWidth(server.display(), 0));
    EXPECT_EQ(screens.screens[0].height, DisplayHeight(server.display(), 0));

    // This program runs with no settle time, so that the log tells how long
    // the server takes, beside the default wait.
    auto [pointer, err] = quillo::CreatePointerForScreen(0);
    ASSERT_FALSE(err) << err.Text();
    const auto created = std::chrono::steady_clock::now();
    ASSERT_NE(server.awaitDevice(isPenName), 0) << "the X server made no device of the pen";
    std::printf(
        "the X server made the pen's device %lld ms after the tablet was created "
        "(the default settle time is %lld ms)\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - created)
                                   .count()),
        static_cast<long long>(quillo::uinput::defaultTabletSettle.count()));

    // The server's first event of a new device may still show the pointer
    // where it was; the hover must follow.
    ASSERT_FALSE(pointer->Send({.X = 300, .Y = 200}));
    EXPECT_TRUE(server.waitFor([](const PenEvent& e) {
        return e.type == XI_Motion && std::abs(e.rootX - 300) <= 1 && std::abs(e.rootY - 200) <= 1;
    })) << "no hover at (300, 200)";

    ASSERT_FALSE(pointer->Send({.X = 310, .Y = 220, .Pressure = 512, .TiltX = 30, .TiltY = -20}));
    const auto down =
        server.waitFor([](const PenEvent& e) { return e.type == XI_ButtonPress && e.detail == 1; });
    ASSERT_TRUE(down) << "no press of the tip";
    EXPECT_NEAR(down->rootX, 310, 1);
    EXPECT_NEAR(down->rootY, 220, 1);
    // Pressure as the share of its range: 512 of 1024, less the small
    // threshold libinput keeps below a touch. Tilt in degrees, through the
    // axes' resolution.
    const auto& axes = server.lastMotion().axes;
    ASSERT_TRUE(axes.contains("Abs Pressure") && axes.contains("Abs Tilt X") &&
                axes.contains("Abs Tilt Y"));
    EXPECT_NEAR(axes.at("Abs Pressure").fraction(), 0.5, 0.02);
    EXPECT_NEAR(axes.at("Abs Tilt X").value, 30, 1);
    EXPECT_NEAR(axes.at("Abs Tilt Y").value, -20, 1);

    ASSERT_FALSE(pointer->Send(
        {.X = 320, .Y = 230, .Pressure = 512, .TiltX = 30, .TiltY = -20, .Barrel = true}));
    EXPECT_TRUE(server.waitFor([](const PenEvent& e) {
        return e.type == XI_ButtonPress && e.detail == 2;
    })) << "no press of the barrel button";

    ASSERT_FALSE(pointer->Send({.X = 320, .Y = 230}));
    EXPECT_TRUE(server.waitFor([](const PenEvent& e) {
        return e.type == XI_ButtonRelease && e.detail == 1;
    })) << "no release of the tip";
    EXPECT_FALSE(pointer->Send({.InRange = false}));
}

bool isTip(const PenEvent& event, int type) { return event.type == type && event.detail == 1; }

// quillo-pen waits its default settle time after making the tablet, so that
// a tap given right at start reaches X whole.
TEST(PenInAnXServer, ATapRightAtStartArrivesAsAPressAndARelease) {
    if (PenProcess::program() == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
    XServer server;
    ASSERT_NE(server.display(), nullptr) << "no X server with XInput 2.2 at DISPLAY";
    PenProcess pen({"tap", "--backend", "uinput", "400", "300"}, "");
    ASSERT_TRUE(pen.started());
    const auto press = server.waitFor([](const PenEvent& e) { return isTip(e, XI_ButtonPress); });
    ASSERT_TRUE(press) << "the tap's press did not arrive; quillo-pen: " << pen.output();
    EXPECT_NEAR(press->rootX, 400, 1);
    EXPECT_NEAR(press->rootY, 300, 1);
    EXPECT_TRUE(server.waitFor([](const PenEvent& e) { return isTip(e, XI_ButtonRelease); }))
        << "the tap's release did not arrive";
    ASSERT_TRUE(pen.await(20s));
    EXPECT_TRUE(WIFEXITED(pen.status()) && WEXITSTATUS(pen.status()) == 0) << pen.output();
}

// A pen killed while touching: the kernel releases the tablet's keys as it
// removes it, and the server releases the tip.
TEST(PenInAnXServer, KilledWhileTouchingTheTipIsReleased) {
    if (PenProcess::program() == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
    XServer server;
    ASSERT_NE(server.display(), nullptr) << "no X server with XInput 2.2 at DISPLAY";
    PenProcess pen({"draw", "--backend", "uinput", "--duration-ms", "20000", "200,200 900,600"},
                   "");
    ASSERT_TRUE(pen.started());
    ASSERT_TRUE(server.waitFor([](const PenEvent& e) { return isTip(e, XI_ButtonPress); }))
        << "the stroke's press did not arrive; quillo-pen: " << pen.output();
    kill(pen.pid(), SIGKILL);
    EXPECT_TRUE(server.waitFor([](const PenEvent& e) { return isTip(e, XI_ButtonRelease); }))
        << "the tip stayed pressed";
    ASSERT_TRUE(pen.await(5s));
    EXPECT_TRUE(WIFSIGNALED(pen.status()) && WTERMSIG(pen.status()) == SIGKILL);
}

}  // namespace
