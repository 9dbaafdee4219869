// The uinput tablet's screens in a Wayland session: the compositor's
// outputs as a client sees them, in the order it announces them. xdg-output
// gives each output's place and size in the layout's logical pixels, which
// is where the compositor maps a tablet; without it, wl_output's position
// and its current mode, turned by the output's transform and divided by its
// scale, give the same for a compositor that does not scale fractionally.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "uinput/screens.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace quillo::uinput {
namespace {

// The versions this reader knows: wl_output's done and scale came with 2,
// xdg-output's done was replaced by wl_output's with 3.
constexpr std::uint32_t outputVersion = 2;
constexpr std::uint32_t xdgOutputVersion = 3;

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t modeWidth = 0;
    std::int32_t modeHeight = 0;
    std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::int32_t scale = 1;
    bool logical = false;  // xdg-output told the box below
    OutputBox box;

    OutputBox place() const {
        return logical ? box : outputBoxFromMode(x, y, modeWidth, modeHeight, transform, scale);
    }
};

struct Registry {
    std::vector<std::unique_ptr<Output>> outputs;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
};

const wl_output_listener outputListener = {
    .geometry =
        [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
           std::int32_t, const char*, const char*, std::int32_t transform) {
            auto* output = static_cast<Output*>(data);
            output->x = x;
            output->y = y;
            output->transform = transform;
        },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t) {
            if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
            auto* output = static_cast<Output*>(data);
            output->modeWidth = width;
            output->modeHeight = height;
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*,
                std::int32_t factor) { static_cast<Output*>(data)->scale = factor; },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener xdgOutputListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
            auto* output = static_cast<Output*>(data);
            output->box.x = x;
            output->box.y = y;
            output->logical = true;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
            auto* output = static_cast<Output*>(data);
            output->box.width = width;
            output->box.height = height;
            output->logical = true;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const wl_registry_listener registryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            auto* found = static_cast<Registry*>(data);
            if (std::strcmp(interface, wl_output_interface.name) == 0) {
                auto output = std::make_unique<Output>();
                output->output = static_cast<wl_output*>(wl_registry_bind(
                    registry, name, &wl_output_interface, std::min(version, outputVersion)));
                wl_output_add_listener(output->output, &outputListener, output.get());
                found->outputs.push_back(std::move(output));
            } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
                found->xdgOutputs = static_cast<zxdg_output_manager_v1*>(
                    wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface,
                                     std::min(version, xdgOutputVersion)));
            }
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

// A connection of our own to the compositor's socket: `name` itself when it
// is a path, else the name in XDG_RUNTIME_DIR, as libwayland finds it.
// wl_display_connect would take over a WAYLAND_SOCKET handed to the
// application instead, and close it with the connection.
wl_display* connectTo(const char* name) {
    if (name == nullptr || *name == '\0') return nullptr;
    std::string path = name;
    if (path.front() != '/') {
        const char* folder = std::getenv("XDG_RUNTIME_DIR");
        if (folder == nullptr || *folder == '\0') return nullptr;
        path = std::string(folder) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return nullptr;
    }
    // The display owns the descriptor from here on, and closes it on failure.
    return wl_display_connect_to_fd(fd);
}

}  // namespace

OutputBox outputBoxFromMode(std::int32_t x, std::int32_t y, std::int32_t modeWidth,
                            std::int32_t modeHeight, std::int32_t transform, std::int32_t scale) {
    const bool turned = (transform & WL_OUTPUT_TRANSFORM_90) != 0;
    const std::int32_t divisor = std::max(scale, 1);
    const std::int32_t width = turned ? modeHeight : modeWidth;
    const std::int32_t height = turned ? modeWidth : modeHeight;
    return OutputBox{x, y, width / divisor, height / divisor};
}

TabletDesktop waylandDesktop(const char* displayName) {
    wl_display* display = connectTo(displayName);
    if (display == nullptr) return TabletDesktop{.screens = {}, .area = {}};
    Registry found;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &found);
    // The globals, then every output's description.
    wl_display_roundtrip(display);
    if (found.xdgOutputs != nullptr) {
        for (const auto& output : found.outputs) {
            output->xdgOutput =
                zxdg_output_manager_v1_get_xdg_output(found.xdgOutputs, output->output);
            zxdg_output_v1_add_listener(output->xdgOutput, &xdgOutputListener, output.get());
        }
    }
    const bool answered = wl_display_roundtrip(display) >= 0;

    std::vector<OutputBox> boxes;
    for (const auto& output : found.outputs) {
        const OutputBox box = output->place();
        if (answered && box.width > 0 && box.height > 0) boxes.push_back(box);
        if (output->xdgOutput != nullptr) zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->output);
    }
    if (found.xdgOutputs != nullptr) zxdg_output_manager_v1_destroy(found.xdgOutputs);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return desktopAround(boxes);
}

}  // namespace quillo::uinput
