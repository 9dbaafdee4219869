// The uinput devices' identity, creation, event node and first wait.
#include "uinput/uinput_device.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace quillo::uinput {
namespace {

// Takes a positive errno value; libevdev returns errors negated, so callers pass -result.
Error systemError(const std::string& what, int code) {
    return Error(what + ": " + std::strerror(code));
}

}  // namespace

// The caller owns the description and releases it with libevdev_free.
libevdev* describeDirectDevice(const char* name, int product) {
    libevdev* description = libevdev_new();
    libevdev_set_name(description, name);
    libevdev_set_id_bustype(description, BUS_VIRTUAL);
    libevdev_set_id_vendor(description, 0x7175);  // "qu"
    libevdev_set_id_product(description, product);
    libevdev_set_id_version(description, 1);
    libevdev_enable_property(description, INPUT_PROP_DIRECT);
    return description;
}

void enableAxis(libevdev* description, unsigned code, int minimum, int maximum, int resolution,
                int initial) {
    // Zeroing leaves fuzz and flat at 0, so the kernel does not smooth away small changes on the
    // axis. libevdev copies the record, so a local is enough.
    input_absinfo info{};
    info.value = initial;
    info.minimum = minimum;
    info.maximum = maximum;
    info.resolution = resolution;
    libevdev_enable_event_code(description, EV_ABS, code, &info);
}

// The description stays the caller's on success and failure alike. On success the device comes
// with an open descriptor, which destroyUinputDevice closes.
std::pair<libevdev_uinput*, Error> createUinputDevice(const libevdev* description,
                                                      const std::string& uinputPath,
                                                      const char* what) {
    const int fd = open(uinputPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since building the message can itself change errno.
        const int code = errno;
        return {nullptr,
                Error("cannot open " + uinputPath + " (" + std::strerror(code) +
                      "): load the uinput module (modprobe uinput) and give this user read "
                      "and write access to " +
                      uinputPath)};
    }
    libevdev_uinput* device = nullptr;
    const int result = libevdev_uinput_create_from_device(description, fd, &device);
    if (result < 0) {
        // libevdev does not take over a descriptor it is handed, so a failed creation has to close
        // it here.
        close(fd);
        return {nullptr, systemError(std::string("cannot create the uinput ") + what, -result)};
    }
    return {device, Error{}};
}

void destroyUinputDevice(libevdev_uinput* device) {
    // Fetched first because destroying frees the device, and closed last because destroying still
    // uses the descriptor to tell the kernel.
    const int fd = libevdev_uinput_get_fd(device);
    libevdev_uinput_destroy(device);
    close(fd);
}

std::string eventNodeOf(libevdev_uinput* device) {
    const char* node = libevdev_uinput_get_devnode(device);
    // libevdev gives null when it has no node name; a std::string must not be built from null, so
    // callers see an empty string.
    return node != nullptr ? node : "";
}

// With a settle of 200 ms the wait is at most about 1.2 s: 1000 ms polling for the node, then the
// 200 ms, which are spent even if the node never appears.
void awaitReaders(libevdev_uinput* device, std::chrono::milliseconds settle) {
    const auto givenUp = std::chrono::steady_clock::now() + eventNodeWait;
    for (;;) {
        const std::string node = eventNodeOf(device);
        // A known name is not enough: the node must also be visible in this process's file system.
        if (!node.empty() && access(node.c_str(), F_OK) == 0) break;
        if (std::chrono::steady_clock::now() >= givenUp) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(settle);
}

// Readers get the event as part of a frame, which the caller ends with SYN_REPORT.
Error writeEvent(libevdev_uinput* device, unsigned type, unsigned code, int value) {
    const int result = libevdev_uinput_write_event(device, type, code, value);
    return result < 0 ? systemError("uinput write", -result) : Error{};
}

}  // namespace quillo::uinput
