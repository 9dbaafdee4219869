// The real pen: a pointer of the library, released with its sink.
#include "quillo/quillo.h"
#include "system.h"

namespace quillo::pen {
namespace {

// Puts the library's pen and touch devices behind the sink interfaces that the player sends to.
// createPen and createTouch open a device for the whole desktop or one screen and wrap it in a
// sink that owns it. Send passes each frame on unchanged and returns the library's error.
// Destroying the sink destroys the device, so it must outlive the run.
class PointerPen : public PenSink {
public:
    explicit PointerPen(std::unique_ptr<Pointer> pointer) : pointer_(std::move(pointer)) {}
    ~PointerPen() override { pointer_->Destroy(); }
    Error Send(const PenState& state) override { return pointer_->Send(state); }

private:
    std::unique_ptr<Pointer> pointer_;
};

}  // namespace

std::pair<std::unique_ptr<PenSink>, Error> createPen(const Target& target) {
    auto [pointer, err] =
        target.desktop ? CreatePointerForDesktop() : CreatePointerForScreen(target.screen);
    // Checked before wrapping, since the sink's destructor calls Destroy without testing for null.
    if (err) return {nullptr, err};
    return {std::make_unique<PointerPen>(std::move(pointer)), Error()};
}

}  // namespace quillo::pen
