// What the pen tablet and the touchscreen share as uinput devices: their
// identity, the device made through the uinput node, with one message that
// says what to do when the node cannot be opened, and the wait before the
// first frame.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "quillo/error.h"

struct libevdev;
struct libevdev_uinput;

namespace quillo::uinput {

// How long creation waits for the event node. Readers in another mount
// namespace (a container given /dev/uinput) see a node this process never
// does, so a node that does not appear is not an error.
inline constexpr std::chrono::milliseconds eventNodeWait{1000};

// A new description of a device that draws on the screen
// (INPUT_PROP_DIRECT), called `name`, with quillo's identity on a virtual
// bus and `product` telling the pen from the touchscreen.
libevdev* describeDirectDevice(const char* name, int product);

// Gives `description` the absolute axis `code` with this range and
// resolution (units per millimetre, or per radian for angles).
void enableAxis(libevdev* description, unsigned code, int minimum, int maximum, int resolution,
                int initial = 0);

// Creates the device `description` tells through the uinput node at
// `uinputPath`; `what` names the device in a failure ("pen").
std::pair<libevdev_uinput*, Error> createUinputDevice(const libevdev* description,
                                                      const std::string& uinputPath,
                                                      const char* what);

// Removes the device and closes its uinput node.
void destroyUinputDevice(libevdev_uinput* device);

// The event node the kernel made for the device, e.g. /dev/input/event3.
std::string eventNodeOf(libevdev_uinput* device);

// Waits until the device's event node exists (up to eventNodeWait) and
// `settle` more, so that readers have opened the node before the first
// frame.
void awaitReaders(libevdev_uinput* device, std::chrono::milliseconds settle);

// Writes one event, or says why it could not.
Error writeEvent(libevdev_uinput* device, unsigned type, unsigned code, int value);

}  // namespace quillo::uinput
