// The uinput back end behind the front: the screens the tablet maps onto,
// and the pen (and touchscreen) the front drives when it is in use.
#include "uinput/uinput_backend.h"

#include <chrono>
#include <memory>
#include <span>
#include <utility>

#include "uinput/screens.h"
#include "uinput/settle.h"
#include "uinput/tablet.h"
#include "uinput/touch_cancel.h"
#include "uinput/touchscreen.h"

namespace quillo::detail {
namespace {

// Adapts the uinput pen and touchscreen to the front's device interfaces and offers both through
// one back end entry. The desktop, the settle time and the cancel setting are each read at first
// use and then kept, so later changes to the environment have no effect. Pen and touchscreen are
// created over the same area, so a position means the same desktop pixel to both.
const uinput::TabletDesktop& tabletDesktop() {
    static const uinput::TabletDesktop desktop = uinput::tabletDesktopFromEnvironment();
    return desktop;
}

std::chrono::milliseconds settleTime() {
    static const std::chrono::milliseconds settle = uinput::tabletSettleFromEnvironment();
    return settle;
}

class UinputPenDevice final : public PenDevice {
public:
    explicit UinputPenDevice(std::unique_ptr<uinput::UinputTablet> tablet)
        : tablet_(std::move(tablet)) {}

    // The tip's update: hovering at pressure 0, touching above it.
    Error Update(std::int32_t x, std::int32_t y, std::uint32_t pressure, std::int32_t tiltX,
                 std::int32_t tiltY) override {
        // Members of PenState not named here keep their default values.
        return Send(PenState{.X = x, .Y = y, .Pressure = pressure, .TiltX = tiltX, .TiltY = tiltY});
    }

    Error Send(const PenState& state) override {
        if (!tablet_) return Error("uinput: the pen's device has been destroyed");
        return tablet_->Send(state);
    }

    // Frees the tablet, whose destructor runs here; a second call does nothing, and a later Send
    // returns an error instead of using a null pointer.
    void Destroy() override { tablet_.reset(); }

private:
    std::unique_ptr<uinput::UinputTablet> tablet_;
};

const _VScreensData& uinputScreens() { return tabletDesktop().screens; }

// Called only when a touchscreen is created, so a malformed setting does not end a process that
// uses just the pen.
uinput::TouchCancel touchCancel() {
    static const uinput::TouchCancel cancel = uinput::touchCancelFromEnvironment();
    return cancel;
}

std::pair<std::unique_ptr<PenDevice>, Error> createUinputPen() {
    auto [tablet, err] = uinput::UinputTablet::Create(tabletDesktop().area, settleTime());
    if (err) return {nullptr, err};
    return {std::make_unique<UinputPenDevice>(std::move(tablet)), Error{}};
}

// The fingers' frames on a touchscreen over the tablet's part of the desktop.
class UinputTouchDevice final : public TouchDevice {
public:
    explicit UinputTouchDevice(std::unique_ptr<uinput::UinputTouchscreen> touchscreen)
        : touchscreen_(std::move(touchscreen)) {}

    Error Send(std::span<const TouchContact> contacts) override {
        if (!touchscreen_) return Error("uinput: the touchscreen's device has been destroyed");
        return touchscreen_->Send(contacts);
    }

    void Destroy() override { touchscreen_.reset(); }

private:
    std::unique_ptr<uinput::UinputTouchscreen> touchscreen_;
};

// A count outside 1 to maxTouchContacts is clamped when the slots are made: 0 gives one slot, and
// a frame of two contacts then returns an error.
std::pair<std::unique_ptr<TouchDevice>, Error> createUinputTouch(std::uint32_t contacts) {
    auto [touchscreen, err] = uinput::UinputTouchscreen::Create(tabletDesktop().area, contacts,
                                                                settleTime(), touchCancel());
    if (err) return {nullptr, err};
    return {std::make_unique<UinputTouchDevice>(std::move(touchscreen)), Error{}};
}

}  // namespace

// Constant initialisation makes the entry usable even from other files' static initialisers; no
// setting is read until one of its functions is called.
constinit const BackendEntry uinputBackend{
    .name = "uinput",
    .screens = uinputScreens,
    .createPen = createUinputPen,
    .createTouch = createUinputTouch,
};

}  // namespace quillo::detail
