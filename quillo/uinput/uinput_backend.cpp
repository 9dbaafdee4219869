// The uinput back end behind the front: the screens the tablet maps onto,
// and the pen (and touchscreen) the front drives when it is in use.
#include "uinput/uinput_backend.h"

#include <chrono>
#include <memory>
#include <utility>

#include "uinput/screens.h"
#include "uinput/settle.h"
#include "uinput/tablet.h"

namespace quillo::detail {
namespace {

const uinput::TabletDesktop& tabletDesktop() {
    static const uinput::TabletDesktop desktop = uinput::tabletDesktopFromEnvironment();
    return desktop;
}

class UinputPenDevice final : public PenDevice {
public:
    explicit UinputPenDevice(std::unique_ptr<uinput::UinputTablet> tablet)
        : tablet_(std::move(tablet)) {}

    // The tip's update: hovering at pressure 0, touching above it.
    Error Update(std::int32_t x, std::int32_t y, std::uint32_t pressure, std::int32_t tiltX,
                 std::int32_t tiltY) override {
        return Send(PenState{.X = x, .Y = y, .Pressure = pressure, .TiltX = tiltX, .TiltY = tiltY});
    }

    Error Send(const PenState& state) override {
        if (!tablet_) return Error("uinput: the pen's device has been destroyed");
        return tablet_->Send(state);
    }

    void Destroy() override { tablet_.reset(); }

private:
    std::unique_ptr<uinput::UinputTablet> tablet_;
};

const _VScreensData& uinputScreens() { return tabletDesktop().screens; }

std::pair<std::unique_ptr<PenDevice>, Error> createUinputPen() {
    static const std::chrono::milliseconds settle = uinput::tabletSettleFromEnvironment();
    auto [tablet, err] = uinput::UinputTablet::Create(tabletDesktop().area, settle);
    if (err) return {nullptr, err};
    return {std::make_unique<UinputPenDevice>(std::move(tablet)), Error{}};
}

std::pair<std::unique_ptr<TouchDevice>, Error> createUinputTouch(std::uint32_t) {
    return {nullptr, Error("touch is not available yet")};
}

}  // namespace

constinit const BackendEntry uinputBackend{
    .name = "uinput",
    .screens = uinputScreens,
    .createPen = createUinputPen,
    .createTouch = createUinputTouch,
};

}  // namespace quillo::detail
