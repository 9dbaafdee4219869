// The uinput tablet's screens from a Wayland compositor of the test's own,
// one that announces wl_output alone, as a compositor without xdg-output
// does: each output's box from its position, current mode, transform and
// scale, in the order announced; and the environment's order of the size
// setting, the compositor and the X server.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "uinput/screens.h"

namespace quillo::uinput {
namespace {

// What one output tells a client that binds it.
struct AnnouncedOutput {
    std::int32_t x;
    std::int32_t y;
    std::int32_t modeWidth;
    std::int32_t modeHeight;
    std::int32_t transform;
    std::int32_t scale;
};

void bindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    const auto* output = static_cast<const AnnouncedOutput*>(data);
    wl_resource* resource =
        wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, nullptr, nullptr, nullptr);
    wl_output_send_geometry(resource, output->x, output->y, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN,
                            "quillo", "test", output->transform);
    // The current mode, then another that is not.
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, output->modeWidth, output->modeHeight,
                        60000);
    wl_output_send_mode(resource, 0, 640, 480, 60000);
    if (version >= 2) {
        wl_output_send_scale(resource, output->scale);
        wl_output_send_done(resource);
    }
}

// A compositor on a socket of its own, serving its outputs from a thread
// until it is destroyed.
class TestCompositor {
public:
    explicit TestCompositor(std::vector<AnnouncedOutput> outputs)
        : outputs_(std::move(outputs)), display_(wl_display_create()) {
        char folder[] = "/tmp/quillo-compositor-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        path_ = folder_ + "/socket";
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(fd, 4) != 0 || wl_display_add_socket_fd(display_, fd) != 0) {
            if (fd >= 0) close(fd);
            path_.clear();
            return;
        }
        for (AnnouncedOutput& output : outputs_) {
            wl_global_create(display_, &wl_output_interface, 2, &output, bindOutput);
        }
        serving_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(display_);
            }
        });
    }

    ~TestCompositor() {
        stop_ = true;
        if (serving_.joinable()) serving_.join();
        wl_display_destroy(display_);
        if (!path_.empty()) unlink(path_.c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
    }

    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    // The socket's path, a WAYLAND_DISPLAY value; empty when it failed.
    const std::string& path() const { return path_; }

private:
    std::vector<AnnouncedOutput> outputs_;
    wl_display* display_;
    std::string folder_;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread serving_;
};

// A 2560 x 1440 panel turned a quarter at scale 2 (720 x 1280 logical),
// and a 1920 x 1080 monitor to its right.
const std::vector<AnnouncedOutput> twoOutputs = {
    {0, 0, 2560, 1440, WL_OUTPUT_TRANSFORM_90, 2},
    {720, 100, 1920, 1080, WL_OUTPUT_TRANSFORM_NORMAL, 1},
};

TEST(CompositorOutputs, WlOutputsBoxesInTheirOrderAndTheBoxAroundThem) {
    TestCompositor compositor(twoOutputs);
    ASSERT_FALSE(compositor.path().empty());
    const TabletDesktop desktop = waylandDesktop(compositor.path().c_str());
    ASSERT_EQ(desktop.screens.count, 2);
    const struct {
        std::int64_t x, y, width, height;
    } expected[] = {{0, 0, 720, 1280}, {720, 100, 1920, 1080}};
    for (std::size_t i = 0; i < 2; ++i) {
        const _Screen& screen = desktop.screens.screens.at(i);
        EXPECT_EQ(screen.offsetX, expected[i].x) << i;
        EXPECT_EQ(screen.offsetY, expected[i].y) << i;
        EXPECT_EQ(screen.width, expected[i].width) << i;
        EXPECT_EQ(screen.height, expected[i].height) << i;
    }
    EXPECT_EQ(desktop.area.X, 0);
    EXPECT_EQ(desktop.area.Y, 0);
    EXPECT_EQ(desktop.area.Width, 2640);
    EXPECT_EQ(desktop.area.Height, 1280);
}

// The size setting over the compositor and the X server, the compositor
// over the X server (whose own absence then does not matter), and one
// default screen with neither; an empty variable counts as unset.
TEST(CompositorOutputs, TheSettingThenTheCompositorThenTheXServer) {
    TestCompositor compositor(twoOutputs);
    ASSERT_FALSE(compositor.path().empty());
    const char* reachable = compositor.path().c_str();
    const struct {
        const char* size;
        const char* compositor;
        const char* display;
        std::int64_t count;
        std::int64_t width;
    } cases[] = {
        {"800x600", reachable, ":4711", 1, 800},
        {nullptr, reachable, ":4711", 2, 720},
        {nullptr, "quillo-no-such-compositor", nullptr, 0, 0},
        {nullptr, nullptr, ":4711", 0, 0},
        {nullptr, "", "", 1, 1920},
        {nullptr, nullptr, nullptr, 1, 1920},
    };
    const char* const names[] = {"QUILLO_UINPUT_SCREEN", "WAYLAND_DISPLAY", "DISPLAY"};
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i) {
        if (const char* value = std::getenv(names[i])) saved[i] = value;
    }
    const auto put = [&](int i, const char* value) {
        if (value != nullptr) {
            setenv(names[i], value, 1);
        } else {
            unsetenv(names[i]);
        }
    };
    for (const auto& c : cases) {
        put(0, c.size);
        put(1, c.compositor);
        put(2, c.display);
        SCOPED_TRACE(std::string(c.size ? c.size : "-") + " " +
                     (c.compositor ? c.compositor : "-") + " " + (c.display ? c.display : "-"));
        const TabletDesktop desktop = tabletDesktopFromEnvironment();
        EXPECT_EQ(desktop.screens.count, c.count);
        if (c.count > 0 && desktop.screens.count > 0) {
            EXPECT_EQ(desktop.screens.screens.at(0).width, c.width);
        }
    }
    for (int i = 0; i < 3; ++i) put(i, saved[i] ? saved[i]->c_str() : nullptr);
}

}  // namespace
}  // namespace quillo::uinput
