// The virtual machine's Wayland test client: the globals it binds, its
// full-screen surfaces (a blank shared-memory buffer each, the size the
// compositor configures), and the listeners that record the tablet's tools
// and the touches.
#include "uinput/wayland_client.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "tablet-unstable-v2-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace quillo::uinput::vm {

namespace {

// Listener data of one wl_output. Held through a unique_ptr so that its address, which libwayland
// keeps, stays the same while the vector of outputs grows.
struct OutputState {
    WaylandClient* client = nullptr;
    wl_output* output = nullptr;
    // Position in the client's outputs_, and the number a recorded event gives as its surface.
    std::size_t index = 0;
};

// Listener data shared by a window's xdg_surface and xdg_toplevel; like OutputState it must keep
// its address. The toplevel's configure fills width and height, and the xdg_surface's configure
// that follows acts on them.
struct SurfaceState {
    WaylandClient* client = nullptr;
    std::size_t output = 0;
    wl_surface* surface = nullptr;
    xdg_surface* shell = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    std::int32_t width = 0;  // as last configured
    std::int32_t height = 0;
    // Starts at 0 x 0, so the first configure with a real size always differs and attaches a
    // buffer.
    std::int32_t shownWidth = 0;  // of the buffer attached
    std::int32_t shownHeight = 0;
};

// A blank buffer of `width` x `height` pixels, or nullptr.
wl_buffer* blankBuffer(wl_shm* shm, std::int32_t width, std::int32_t height) {
    // XRGB8888 takes 4 bytes a pixel: 1280 x 800 gives a stride of 5120 and a size of 4,096,000
    // bytes.
    const std::int32_t stride = width * 4;
    const std::int32_t size = stride * height;
    const int fd = memfd_create("quillo-wayland-test", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // Growing the empty file fills it with zeros, which read as black, so the memory is never
    // mapped or written here.
    if (ftruncate(fd, size) != 0) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive in the compositor, and libwayland duplicates the
    // descriptor when it queues the request, so both can go at once.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace

// Defined here so that the header needs no Wayland types. A global that is still null after the
// constructor's roundtrips was not announced.
struct WaylandClient::Objects {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_seat* seat = nullptr;
    zwp_tablet_manager_v2* tablets = nullptr;
    zwp_tablet_seat_v2* tabletSeat = nullptr;
    wl_touch* touch = nullptr;
    std::vector<std::unique_ptr<OutputState>> outputs;
    std::vector<std::unique_ptr<SurfaceState>> surfaces;
};

// The C callbacks libwayland calls, a friend of WaylandClient so that they can reach its private
// members. Their `data` is the client, except in the output's callbacks (OutputState) and the
// xdg_surface's and toplevel's (SurfaceState); casting to the wrong one would compile.
struct Listeners {
    using Kind = WaylandEvent::Kind;

    static WaylandClient& client(void* data) { return *static_cast<WaylandClient*>(data); }

    // Runs once for each global the compositor announces, in whatever order it chooses, so nothing
    // here may depend on another global being bound already.
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        WaylandClient& self = client(data);
        WaylandClient::Objects& o = *self.objects_;
        // Binding above the announced version is a protocol error, and binding above `highest`
        // would bring in events of later versions. A seat offered at 8 is bound at 5, one offered
        // at 3 at 3.
        const auto bind = [&](const wl_interface* type, std::uint32_t highest) {
            return wl_registry_bind(registry, name, type, std::min(version, highest));
        };
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            o.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            o.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
            o.shell = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
            xdg_wm_base_add_listener(o.shell, &shellListener, data);
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && o.seat == nullptr) {
            // Takes the first seat only; a later one matches no branch and is left unbound.
            o.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
            wl_seat_add_listener(o.seat, &seatListener, data);
        } else if (std::strcmp(interface, zwp_tablet_manager_v2_interface.name) == 0) {
            o.tablets =
                static_cast<zwp_tablet_manager_v2*>(bind(&zwp_tablet_manager_v2_interface, 1));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            // The index is read before outputs_ grows, so the first output gets 0 and the second
            // 1. Its events come in a later dispatch, when the entry exists. Moving the unique_ptr
            // afterwards leaves the listener's pointer valid.
            auto output = std::make_unique<OutputState>();
            output->client = &self;
            output->index = self.outputs_.size();
            output->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
            wl_output_add_listener(output->output, &outputListener, output.get());
            self.outputs_.emplace_back();
            o.outputs.push_back(std::move(output));
        }
    }
    // Entries of outputs_ are never erased, so the indexes held by outputs and surfaces stay
    // valid.
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    // Looks the entry up by index each time, since outputs_ may reallocate as further outputs are
    // announced and a kept pointer would dangle.
    static WaylandOutput& output(void* data) {
        auto* state = static_cast<OutputState*>(data);
        return state->client->outputs_.at(state->index);
    }
    static void geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t, const char*, const char*, std::int32_t) {}
    static void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                     std::int32_t height, std::int32_t) {
        // An output may list several modes; only the one in use gives the size.
        if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
        output(data).width = width;
        output(data).height = height;
    }
    static void outputDone(void*, wl_output*) {}
    static void outputScale(void*, wl_output*, std::int32_t) {}
    static void outputName(void*, wl_output*, const char*) {}

    static void ping(void*, xdg_wm_base* shell, std::uint32_t serial) {
        xdg_wm_base_pong(shell, serial);
    }

    // Only stores the size. The xdg_surface's configure closes the sequence, and surfaceConfigure
    // then applies it; 0 means the compositor leaves that dimension to the client.
    static void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width,
                                  std::int32_t height, wl_array*) {
        auto* surface = static_cast<SurfaceState*>(data);
        surface->width = width;
        surface->height = height;
    }
    static void toplevelClose(void*, xdg_toplevel*) {}
    static void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
    static void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
    // Answers a configure: acknowledge, attach a buffer if the size changed, commit. The
    // constructor waits for shownWidth and shownHeight, which are set here.
    static void surfaceConfigure(void* data, xdg_surface* shell, std::uint32_t serial) {
        auto* surface = static_cast<SurfaceState*>(data);
        // Must come before the commit below, which is what makes the acknowledged state take
        // effect.
        xdg_surface_ack_configure(shell, serial);
        const WaylandOutput& place = surface->client->outputs_.at(surface->output);
        // Each dimension falls back to the output's mode on its own when the compositor gave 0.
        const std::int32_t width = surface->width > 0 ? surface->width : place.width;
        const std::int32_t height = surface->height > 0 ? surface->height : place.height;
        // A repeated configure of the same size, such as a change of focus, keeps the buffer and
        // is only acknowledged and committed.
        if (width != surface->shownWidth || height != surface->shownHeight) {
            if (surface->buffer != nullptr) wl_buffer_destroy(surface->buffer);
            surface->buffer = blankBuffer(surface->client->objects_->shm, width, height);
            wl_surface_attach(surface->surface, surface->buffer, 0, 0);
            wl_surface_damage(surface->surface, 0, 0, width, height);
            surface->shownWidth = width;
            surface->shownHeight = height;
        }
        wl_surface_commit(surface->surface);
    }

    // Sent on binding and again whenever the seat's devices change, so a touchscreen that appears
    // or goes during a run creates or releases the wl_touch. A repeat with touch still present
    // keeps the existing object, and no second listener records each touch twice.
    static void capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
        WaylandClient& self = client(data);
        WaylandClient::Objects& o = *self.objects_;
        const bool touch = (caps & WL_SEAT_CAPABILITY_TOUCH) != 0;
        if (touch && o.touch == nullptr) {
            o.touch = wl_seat_get_touch(seat);
            wl_touch_add_listener(o.touch, &touchListener, data);
        } else if (!touch && o.touch != nullptr) {
            wl_touch_release(o.touch);
            o.touch = nullptr;
        }
        // Mirrors the pointer for hasTouch(), which sees no Wayland types.
        self.touch_ = o.touch;
    }
    static void seatName(void*, wl_seat*, const char*) {}

    // Coordinates are 24.8 fixed point, relative to the surface: a raw 25600 is 100.0.
    static void touchDown(void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface,
                          std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
        client(data).record({.kind = Kind::TouchDown,
                             .surface = client(data).surfaceIndex(surface),
                             .x = wl_fixed_to_double(x),
                             .y = wl_fixed_to_double(y),
                             .value = static_cast<std::uint32_t>(id)});
    }
    static void touchUp(void* data, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t id) {
        client(data).record({.kind = Kind::TouchUp, .value = static_cast<std::uint32_t>(id)});
    }
    // The protocol names the surface only at touch down, so it stays -1 here; a reader has to
    // match the motion to its touch by id.
    static void touchMotion(void* data, wl_touch*, std::uint32_t, std::int32_t id, wl_fixed_t x,
                            wl_fixed_t y) {
        client(data).record({.kind = Kind::TouchMotion,
                             .x = wl_fixed_to_double(x),
                             .y = wl_fixed_to_double(y),
                             .value = static_cast<std::uint32_t>(id)});
    }
    static void touchFrame(void*, wl_touch*) {}
    // A cancel concerns the whole touch session, so there is no id to record.
    static void touchCancel(void* data, wl_touch*) {
        client(data).record({.kind = Kind::TouchCancel});
    }
    static void touchShape(void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {}
    static void touchOrientation(void*, wl_touch*, std::int32_t, wl_fixed_t) {}

    // The empty name makes tablets() non-empty as soon as the tablet is announced; tabletName
    // fills it in. The listener has to be added within this handler, since libwayland drops events
    // for an object without one.
    static void tabletAdded(void* data, zwp_tablet_seat_v2*, zwp_tablet_v2* tablet) {
        client(data).tablets_[tablet] = "";
        zwp_tablet_v2_add_listener(tablet, &tabletListener, data);
    }
    static void toolAdded(void* data, zwp_tablet_seat_v2*, zwp_tablet_tool_v2* tool) {
        client(data).tools_[tool] = WaylandTool{};
        zwp_tablet_tool_v2_add_listener(tool, &toolListener, data);
    }
    static void padAdded(void*, zwp_tablet_seat_v2*, zwp_tablet_pad_v2*) {}

    static void tabletName(void* data, zwp_tablet_v2* tablet, const char* name) {
        client(data).tablets_[tablet] = name;
    }
    static void tabletId(void*, zwp_tablet_v2*, std::uint32_t, std::uint32_t) {}
    static void tabletPath(void*, zwp_tablet_v2*, const char*) {}
    static void tabletDone(void*, zwp_tablet_v2*) {}
    // Forgets the tablet before destroying its proxy: the map's key is the proxy's address, which
    // a later object may be given again.
    static void tabletRemoved(void* data, zwp_tablet_v2* tablet) {
        client(data).tablets_.erase(tablet);
        client(data).record({.kind = Kind::TabletRemoved});
        zwp_tablet_v2_destroy(tablet);
    }

    // operator[] would add an entry for an unknown tool; toolAdded has already made one for each
    // tool that has this listener.
    static WaylandTool& tool(void* data, zwp_tablet_tool_v2* tool) {
        return client(data).tools_[tool];
    }
    static void toolType(void* data, zwp_tablet_tool_v2* t, std::uint32_t type) {
        tool(data, t).type = type;
    }
    static void toolSerial(void*, zwp_tablet_tool_v2*, std::uint32_t, std::uint32_t) {}
    // Arrives once per capability, so the list builds up over several calls.
    static void toolCapability(void* data, zwp_tablet_tool_v2* t, std::uint32_t capability) {
        tool(data, t).capabilities.push_back(capability);
    }
    static void toolDone(void*, zwp_tablet_tool_v2*) {}
    static void toolRemoved(void* data, zwp_tablet_tool_v2* t) {
        client(data).tools_.erase(t);
        client(data).record({.kind = Kind::ToolRemoved});
        zwp_tablet_tool_v2_destroy(t);
    }
    // Copies the tool's type into the event, so a pen can be told from an eraser even after the
    // tool is removed and gone from tools_.
    static void proximityIn(void* data, zwp_tablet_tool_v2* t, std::uint32_t, zwp_tablet_v2*,
                            wl_surface* surface) {
        client(data).record({.kind = Kind::ProximityIn,
                             .surface = client(data).surfaceIndex(surface),
                             .value = tool(data, t).type});
    }
    static void proximityOut(void* data, zwp_tablet_tool_v2*) {
        client(data).record({.kind = Kind::ProximityOut});
    }
    static void down(void* data, zwp_tablet_tool_v2*, std::uint32_t) {
        client(data).record({.kind = Kind::Down});
    }
    static void up(void* data, zwp_tablet_tool_v2*) { client(data).record({.kind = Kind::Up}); }
    static void motion(void* data, zwp_tablet_tool_v2*, wl_fixed_t x, wl_fixed_t y) {
        client(data).record(
            {.kind = Kind::Motion, .x = wl_fixed_to_double(x), .y = wl_fixed_to_double(y)});
    }
    static void pressure(void* data, zwp_tablet_tool_v2*, std::uint32_t value) {
        client(data).record({.kind = Kind::Pressure, .value = value});
    }
    static void distance(void*, zwp_tablet_tool_v2*, std::uint32_t) {}
    static void tilt(void* data, zwp_tablet_tool_v2*, wl_fixed_t x, wl_fixed_t y) {
        client(data).record(
            {.kind = Kind::Tilt, .x = wl_fixed_to_double(x), .y = wl_fixed_to_double(y)});
    }
    // A single angle, kept in x; y stays 0.
    static void rotation(void* data, zwp_tablet_tool_v2*, wl_fixed_t degrees) {
        client(data).record({.kind = Kind::Rotation, .x = wl_fixed_to_double(degrees)});
    }
    static void slider(void*, zwp_tablet_tool_v2*, std::int32_t) {}
    static void wheel(void*, zwp_tablet_tool_v2*, wl_fixed_t, std::int32_t) {}
    static void button(void* data, zwp_tablet_tool_v2*, std::uint32_t, std::uint32_t code,
                       std::uint32_t state) {
        client(data).record({.kind = Kind::Button, .value = code, .state = state});
    }
    static void toolFrame(void*, zwp_tablet_tool_v2*, std::uint32_t) {}

    // Static because libwayland keeps the pointer to a listener table, not a copy, for as long as
    // the proxy lives. Ignored events still need a function: libwayland aborts on a null entry.
    static const wl_registry_listener registryListener;
    static const wl_output_listener outputListener;
    static const xdg_wm_base_listener shellListener;
    static const xdg_surface_listener surfaceListener;
    static const xdg_toplevel_listener toplevelListener;
    static const wl_seat_listener seatListener;
    static const wl_touch_listener touchListener;
    static const zwp_tablet_seat_v2_listener tabletSeatListener;
    static const zwp_tablet_v2_listener tabletListener;
    static const zwp_tablet_tool_v2_listener toolListener;
};

const wl_registry_listener Listeners::registryListener = {global, globalRemove};
// outputName stands twice, for the name and the description, which share a signature.
const wl_output_listener Listeners::outputListener = {geometry,    mode,       outputDone,
                                                      outputScale, outputName, outputName};
const xdg_wm_base_listener Listeners::shellListener = {ping};
const xdg_surface_listener Listeners::surfaceListener = {surfaceConfigure};
const xdg_toplevel_listener Listeners::toplevelListener = {toplevelConfigure, toplevelClose,
                                                           toplevelBounds, toplevelCapabilities};
const wl_seat_listener Listeners::seatListener = {capabilities, seatName};
const wl_touch_listener Listeners::touchListener = {
    touchDown, touchUp, touchMotion, touchFrame, touchCancel, touchShape, touchOrientation};
const zwp_tablet_seat_v2_listener Listeners::tabletSeatListener = {tabletAdded, toolAdded,
                                                                   padAdded};
const zwp_tablet_v2_listener Listeners::tabletListener = {tabletName, tabletId, tabletPath,
                                                          tabletDone, tabletRemoved};
// Entries are matched by position to the protocol's order of events. pressure and distance have
// the same signature, as do motion and tilt, so swapping them would compile and record the wrong
// kind. toolSerial serves both the hardware serial and the hardware id.
const zwp_tablet_tool_v2_listener Listeners::toolListener = {
    toolType,     toolSerial, toolSerial, toolCapability, toolDone, toolRemoved, proximityIn,
    proximityOut, down,       up,         motion,         pressure, distance,    tilt,
    rotation,     slider,     wheel,      button,         toolFrame};

// Each early return leaves ready_ false, with the destructor still able to clean up.
WaylandClient::WaylandClient() : objects_(std::make_unique<Objects>()) {
    Objects& o = *objects_;
    o.display = wl_display_connect(nullptr);
    if (o.display == nullptr) return;
    o.registry = wl_display_get_registry(o.display);
    wl_registry_add_listener(o.registry, &Listeners::registryListener, this);
    // The globals, then the outputs' descriptions and the seat's capabilities.
    wl_display_roundtrip(o.display);
    // The binds were sent from the handlers of the first roundtrip, so their replies are certain
    // to be in only after a second; without it outputs() could still read 0 x 0.
    wl_display_roundtrip(o.display);
    if (o.compositor == nullptr || o.shm == nullptr || o.shell == nullptr || o.seat == nullptr ||
        o.tablets == nullptr || outputs_.empty()) {
        return;
    }
    // Needs both the manager and the seat, which may be announced in either order, so it cannot be
    // done in global().
    o.tabletSeat = zwp_tablet_manager_v2_get_tablet_seat(o.tablets, o.seat);
    zwp_tablet_seat_v2_add_listener(o.tabletSeat, &Listeners::tabletSeatListener, this);

    for (const auto& output : o.outputs) {
        auto surface = std::make_unique<SurfaceState>();
        surface->client = this;
        surface->output = output->index;
        surface->surface = wl_compositor_create_surface(o.compositor);
        surface->shell = xdg_wm_base_get_xdg_surface(o.shell, surface->surface);
        xdg_surface_add_listener(surface->shell, &Listeners::surfaceListener, surface.get());
        surface->toplevel = xdg_surface_get_toplevel(surface->shell);
        xdg_toplevel_add_listener(surface->toplevel, &Listeners::toplevelListener, surface.get());
        xdg_toplevel_set_title(surface->toplevel, "quillo wayland test");
        xdg_toplevel_set_fullscreen(surface->toplevel, output->output);
        // A commit without a buffer asks for the first configure; attaching a buffer before that
        // configure is a protocol error.
        wl_surface_commit(surface->surface);
        o.surfaces.push_back(std::move(surface));
    }
    // Shown once every surface has a buffer of its output's size.
    ready_ = waitFor(
        [&](const Events&) {
            // Looks at the surfaces instead of the recorded events. On a 1280 x 800 output, a
            // surface configured at 1280 x 770 does not count, and ready_ turns false after ten
            // seconds.
            return std::all_of(o.surfaces.begin(), o.surfaces.end(), [&](const auto& surface) {
                const WaylandOutput& place = outputs_.at(surface->output);
                return surface->shownWidth == place.width && surface->shownHeight == place.height;
            });
        },
        std::chrono::seconds(10));
    // Handles what follows the first buffers, such as further configures, before the caller
    // starts.
    if (ready_) readFor(std::chrono::milliseconds(200));
}

WaylandClient::~WaylandClient() {
    Objects& o = *objects_;
    if (o.display == nullptr) return;
    // The protocol wants the role object gone first: toplevel, then xdg_surface, then wl_surface.
    for (const auto& surface : o.surfaces) {
        xdg_toplevel_destroy(surface->toplevel);
        xdg_surface_destroy(surface->shell);
        wl_surface_destroy(surface->surface);
        if (surface->buffer != nullptr) wl_buffer_destroy(surface->buffer);
    }
    // Sends the destroy requests and waits until the compositor has processed them. Handlers can
    // still run here, which works because the members outlive the destructor's body.
    wl_display_roundtrip(o.display);
    wl_display_disconnect(o.display);
}

// Returns copies in the order of the proxies' addresses, which need not be the order the tools
// were announced in.
std::vector<WaylandTool> WaylandClient::tools() const {
    std::vector<WaylandTool> found;
    for (const auto& [proxy, tool] : tools_) found.push_back(tool);
    return found;
}

std::vector<std::string> WaylandClient::tablets() const {
    std::vector<std::string> found;
    for (const auto& [proxy, name] : tablets_) found.push_back(name);
    return found;
}

// Compares addresses only. An unknown surface gives -1, the same as an event that carries none.
int WaylandClient::surfaceIndex(const void* surface) const {
    for (const auto& state : objects_->surfaces) {
        if (state->surface == surface) return static_cast<int>(state->output);
    }
    return -1;
}

// One round of reading: sends what is queued, waits up to `wait` for the socket and runs the
// handlers. False means the connection failed; a quiet timeout is true.
bool WaylandClient::dispatch(std::chrono::milliseconds wait) {
    wl_display* display = objects_->display;
    // Fails while events are still queued, so those are dispatched first. Once it succeeds, the
    // read must be either carried out or cancelled, as the two branches below do.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return false;
    }
    // Pongs, acknowledgements and commits made by handlers sit in a buffer until now; sleeping
    // without sending them could leave both sides waiting.
    wl_display_flush(display);
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(wait.count())) > 0 && (fd.revents & POLLIN) != 0) {
        // Only moves events from the socket into the queue; the handlers run in the last line. A
        // failed read has already ended the prepared one, so there is nothing to cancel.
        if (wl_display_read_events(display) < 0) return false;
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}

// Tests `done` before reading, so a condition already met returns at once, even with a limit of 0.
// False covers both the time running out and a lost connection.
bool WaylandClient::waitFor(const std::function<bool(const Events&)>& done,
                            std::chrono::milliseconds limit) {
    if (objects_->display == nullptr) return false;
    const auto givenUp = std::chrono::steady_clock::now() + limit;
    while (!done(events_)) {
        if (std::chrono::steady_clock::now() >= givenUp) return false;
        // Short waits keep the deadline to within about 20 ms and let `done` be asked again even
        // when nothing arrives.
        if (!dispatch(std::chrono::milliseconds(20))) return false;
    }
    return true;
}

// A condition that is never met makes waitFor run to its limit. It returns early if there is no
// connection or it fails, and the result is dropped.
void WaylandClient::readFor(std::chrono::milliseconds length) {
    waitFor([](const Events&) { return false; }, length);
}

}  // namespace quillo::uinput::vm
