// The real devices: the area a target's positions lie in, and the library's
// pen and touch device, each released with its sink. A raised sending
// thread that has sent frames back to back for a millisecond (a run
// catching up) sleeps a moment before the next.
#include "quillo/pause.h"
#include "quillo/quillo.h"
#include "system/system.h"

namespace quillo::pen {
namespace {

class PointerPen : public PenSink {
public:
    explicit PointerPen(std::unique_ptr<Pointer> pointer) : pointer_(std::move(pointer)) {}
    ~PointerPen() override { pointer_->Destroy(); }
    Error Send(const PenState& state) override {
        quillo::pause::breathe();
        return pointer_->Send(state);
    }

private:
    std::unique_ptr<Pointer> pointer_;
};

class TouchDevice : public TouchSink {
public:
    explicit TouchDevice(std::unique_ptr<Touch> touch) : touch_(std::move(touch)) {}
    ~TouchDevice() override { touch_->Destroy(); }
    Error Send(std::span<const TouchContact> contacts) override {
        quillo::pause::breathe();
        return touch_->Send(contacts);
    }

private:
    std::unique_ptr<Touch> touch_;
};

}  // namespace

std::optional<Area> areaOf(const Target& target) {
    const _VScreensData set = GetScreenSet();
    Area area;
    if (target.desktop) {
        area.name = "the desktop";
        for (const _Screen& s : set.screens) {
            area.rects.push_back({s.offsetX, s.offsetY, s.offsetX + s.width, s.offsetY + s.height});
        }
    } else {
        const auto [screen, err] = set.GetScreen(target.screen);
        if (err) return std::nullopt;
        area.name = "screen " + std::to_string(target.screen);
        area.rects.push_back({0, 0, screen.Width, screen.Height});
    }
    if (area.rects.empty()) return std::nullopt;
    return area;
}

std::pair<std::unique_ptr<PenSink>, Error> createPen(const Target& target) {
    auto [pointer, err] =
        target.desktop ? CreatePointerForDesktop() : CreatePointerForScreen(target.screen);
    if (err) return {nullptr, err};
    return {std::make_unique<PointerPen>(std::move(pointer)), Error()};
}

std::pair<std::unique_ptr<TouchSink>, Error> createTouch(const Target& target,
                                                         std::uint32_t contacts) {
    auto [touch, err] = target.desktop ? CreateTouchForDesktop(contacts)
                                       : CreateTouchForScreen(target.screen, contacts);
    if (err) return {nullptr, err};
    return {std::make_unique<TouchDevice>(std::move(touch)), Error()};
}

}  // namespace quillo::pen
