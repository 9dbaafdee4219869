// The uinput pen tablet: its announcement and the frames of each pen state,
// following the kernel's rules for tablets: the tool bit tells proximity,
// BTN_TOUCH contact, BTN_STYLUS the barrel button, BTN_TOOL_RUBBER the
// eraser end.
#include "uinput/tablet.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <algorithm>

#include "uinput/uinput_device.h"

namespace quillo::uinput {
namespace {

// The Art Pen reports 0 with its buttons pointing east, a quarter turn from
// the pen's neutral position, and libinput adds that quarter turn back: so
// the axis carries the rotation less 90 degrees, and applications see the
// rotation sent.
int rotationAxisValue(std::uint32_t rotation) {
    return static_cast<int>((rotation % 360 + 270) % 360);
}

// The pen's capabilities: what libinput asks of a tablet (a pen tool, X and
// Y with a resolution) and no finger or mouse button that would make it a
// touchpad or a mouse.
libevdev* describeTablet(const TabletArea& area) {
    libevdev* description = describeDirectDevice("quillo pen", 0x0001);

    libevdev_enable_event_type(description, EV_KEY);
    for (unsigned code : {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS}) {
        libevdev_enable_event_code(description, EV_KEY, code, nullptr);
    }
    libevdev_enable_event_type(description, EV_ABS);
    enableAxis(description, ABS_X, area.X, static_cast<int>(area.Right()),
               tabletPixelsPerMillimetre);
    enableAxis(description, ABS_Y, area.Y, static_cast<int>(area.Bottom()),
               tabletPixelsPerMillimetre);
    enableAxis(description, ABS_PRESSURE, 0, tabletMaxPressure, 0);
    enableAxis(description, ABS_TILT_X, -tabletMaxTilt, tabletMaxTilt, tabletTiltPerRadian);
    enableAxis(description, ABS_TILT_Y, -tabletMaxTilt, tabletMaxTilt, tabletTiltPerRadian);
    // Rotation of the pen about its axis, where Wacom's Art Pen reports it.
    enableAxis(description, ABS_Z, 0, 359, 0, rotationAxisValue(0));
    return description;
}

}  // namespace

std::pair<std::unique_ptr<UinputTablet>, Error> UinputTablet::Create(
    const TabletArea& area, std::chrono::milliseconds settle, const std::string& uinputPath) {
    libevdev* description = describeTablet(area);
    auto [device, err] = createUinputDevice(description, uinputPath, "pen");
    if (err) {
        libevdev_free(description);
        return {nullptr, err};
    }
    std::unique_ptr<UinputTablet> tablet(new UinputTablet(description, device, area));
    awaitReaders(device, settle);
    return {std::move(tablet), Error{}};
}

UinputTablet::UinputTablet(libevdev* description, libevdev_uinput* device, const TabletArea& area)
    : description_(description), device_(device), area_(area) {}

UinputTablet::~UinputTablet() {
    destroyUinputDevice(device_);
    libevdev_free(description_);
}

std::string UinputTablet::DeviceNode() const { return eventNodeOf(device_); }

Error UinputTablet::write(unsigned type, unsigned code, int value) {
    return writeEvent(device_, type, code, value);
}

Error UinputTablet::endFrame() { return write(EV_SYN, SYN_REPORT, 0); }

Error UinputTablet::lift() {
    if (Error err = write(EV_ABS, ABS_PRESSURE, 0)) return err;
    if (Error err = write(EV_KEY, BTN_TOUCH, 0)) return err;
    if (Error err = endFrame()) return err;
    touching_ = false;
    return Error{};
}

Error UinputTablet::leave() {
    if (touching_) {
        if (Error err = lift()) return err;
    }
    if (Error err = write(EV_KEY, BTN_STYLUS, 0)) return err;
    if (Error err = write(EV_KEY, eraser_ ? BTN_TOOL_RUBBER : BTN_TOOL_PEN, 0)) return err;
    if (Error err = endFrame()) return err;
    inRange_ = false;
    return Error{};
}

// The kernel's tablets have no cancel: the nearest is to end contact and
// proximity together, where the pen last was, so that no reader sees a
// hover or a move between the end of the stroke and the pen's leaving.
Error UinputTablet::cancel() {
    if (touching_) {
        if (Error err = write(EV_ABS, ABS_PRESSURE, 0)) return err;
        if (Error err = write(EV_KEY, BTN_TOUCH, 0)) return err;
    }
    if (Error err = write(EV_KEY, BTN_STYLUS, 0)) return err;
    if (Error err = write(EV_KEY, eraser_ ? BTN_TOOL_RUBBER : BTN_TOOL_PEN, 0)) return err;
    if (Error err = endFrame()) return err;
    touching_ = false;
    inRange_ = false;
    return Error{};
}

Error UinputTablet::Send(const PenState& state) {
    if (state.Canceled) return inRange_ ? cancel() : Error{};
    if (inRange_ && (!state.InRange || state.Eraser != eraser_)) {
        if (Error err = leave()) return err;
    }
    if (!state.InRange) return Error{};

    const int pressure =
        static_cast<int>(std::min<std::uint32_t>(state.Pressure, tabletMaxPressure));
    const int values[][3] = {
        {EV_ABS, ABS_X, area_.ClampX(state.X)},
        {EV_ABS, ABS_Y, area_.ClampY(state.Y)},
        {EV_ABS, ABS_PRESSURE, pressure},
        {EV_ABS, ABS_TILT_X, std::clamp(state.TiltX, -tabletMaxTilt, tabletMaxTilt)},
        {EV_ABS, ABS_TILT_Y, std::clamp(state.TiltY, -tabletMaxTilt, tabletMaxTilt)},
        {EV_ABS, ABS_Z, rotationAxisValue(state.Rotation)},
        {EV_KEY, state.Eraser ? BTN_TOOL_RUBBER : BTN_TOOL_PEN, 1},
        {EV_KEY, BTN_TOUCH, pressure > 0 ? 1 : 0},
        {EV_KEY, BTN_STYLUS, state.Barrel ? 1 : 0},
    };
    for (const auto& [type, code, value] : values) {
        if (Error err = write(static_cast<unsigned>(type), static_cast<unsigned>(code), value)) {
            return err;
        }
    }
    if (Error err = endFrame()) return err;
    inRange_ = true;
    eraser_ = state.Eraser;
    touching_ = pressure > 0;
    return Error{};
}

}  // namespace quillo::uinput
