// The portable front of the library: the screen-set cache and its lookup,
// the screen identifier, and the pen pointers.
#include "quillo/quillo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "backend.h"
#include "devices.h"
#include "quillo_front.h"

namespace quillo {
namespace detail {
namespace {

// Truncates toward zero; a value beyond the 64-bit range saturates and NaN
// becomes 0, so the conversion is defined for every input.
std::int64_t truncateToInt64(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The low 32 bits of a + b, read as a signed value.
std::int32_t wrapToInt32(std::int64_t a, std::int64_t b) {
    const std::uint64_t sum = static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum));
}

std::string paddedHex(std::int64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string text;
    do {
        text.insert(text.begin(), digits[magnitude % 16]);
        magnitude /= 16;
    } while (magnitude != 0);
    if (value < 0) text.insert(text.begin(), '-');
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

}  // namespace

// The capture runs while the library starts, before main, whether or not
// anybody asks for the screens.
[[maybe_unused]] static const bool capturedAtStartup = (screensCache(), true);

std::string getScreenUid(std::int64_t x, std::int64_t y) { return paddedHex(x) + paddedHex(y); }

DesktopPoint mapToDesktop(const _Screen& screen, std::int32_t x, std::int32_t y) {
    return DesktopPoint{
        wrapToInt32(truncateToInt64(static_cast<double>(x) * screen.scaleX), screen.offsetX),
        wrapToInt32(truncateToInt64(static_cast<double>(y) * screen.scaleY), screen.offsetY),
    };
}

DesktopPoint toDesktop(std::int64_t screenId, std::int32_t x, std::int32_t y) {
    if (screenId == wholeDesktop) return DesktopPoint{x, y};
    // Read from the library's own cache, never from a caller's copy.
    return mapToDesktop(screensCache().screens[static_cast<std::size_t>(screenId)], x, y);
}

TouchContact inDocumentedRanges(const TouchContact& contact) {
    constexpr std::uint32_t maxPressure = 1024;
    TouchContact clamped = contact;
    clamped.Pressure = std::min(contact.Pressure, maxPressure);
    clamped.Orientation = contact.Orientation % 360;
    return clamped;
}

PenState inDocumentedRanges(const PenState& state) {
    constexpr std::uint32_t maxPressure = 1024;
    constexpr std::int32_t maxTilt = 90;
    PenState clamped = state;
    clamped.Pressure = std::min(state.Pressure, maxPressure);
    clamped.TiltX = std::clamp(state.TiltX, -maxTilt, maxTilt);
    clamped.TiltY = std::clamp(state.TiltY, -maxTilt, maxTilt);
    clamped.Rotation = state.Rotation % 360;
    return clamped;
}

}  // namespace detail

std::pair<ScreenData, Error> _VScreensData::GetScreen(std::int64_t screenId) const {
    // A caller's copy may claim more screens than it holds; only the held
    // ones can be answered.
    if (screenId < 0 || screenId >= count ||
        static_cast<std::uint64_t>(screenId) >= screens.size()) {
        return {ScreenData{}, Error("Wrong screenId")};
    }
    const _Screen& screen = screens[static_cast<std::size_t>(screenId)];
    return {ScreenData{detail::getScreenUid(screen.offsetX, screen.offsetY), screen.width,
                       screen.height},
            Error{}};
}

_VScreensData GetScreenSet() { return detail::screensCache(); }

Pointer::Pointer(std::unique_ptr<detail::PenDevice> device, std::int64_t screenId)
    : d(std::move(device)), screenId(screenId) {}

Pointer::~Pointer() {
    if (destroyed) return;
    if (last.InRange) {
        PenState away = last;
        away.Pressure = 0;
        away.InRange = false;
        (void)d->Send(away);  // lifted where it is first, if touching
    }
    d->Destroy();
}

std::pair<std::unique_ptr<Pointer>, Error> CreatePointerForScreen(std::int64_t screenId) {
    if (screenId < 0 || screenId >= detail::screensCache().count) {
        return {nullptr, Error("wrong screenID")};
    }
    auto [device, err] = detail::createPenDevice();
    if (err) return {nullptr, err};
    return {std::unique_ptr<Pointer>(new Pointer(std::move(device), screenId)), Error{}};
}

std::pair<std::unique_ptr<Pointer>, Error> CreatePointerForDesktop() {
    auto [device, err] = detail::createPenDevice();
    if (err) return {nullptr, err};
    return {std::unique_ptr<Pointer>(new Pointer(std::move(device), detail::wholeDesktop)),
            Error{}};
}

Error Pointer::Send(const PenState& state) {
    PenState flat = detail::inDocumentedRanges(state);
    const detail::DesktopPoint device = detail::toDesktop(screenId, state.X, state.Y);
    flat.X = device.x;
    flat.Y = device.y;
    last = flat;
    // A cancelled interaction leaves range.
    if (flat.Canceled) last.InRange = false;
    return d->Send(flat);
}

Error Pointer::UpdateWithTilt(std::int32_t x, std::int32_t y, std::uint32_t pressure,
                              std::int32_t tiltX, std::int32_t tiltY) {
    const detail::DesktopPoint device = detail::toDesktop(screenId, x, y);
    last = PenState{.X = device.x,
                    .Y = device.y,
                    .Pressure = pressure,
                    .TiltX = tiltX,
                    .TiltY = tiltY,
                    .InRange = true};
    return d->Update(device.x, device.y, pressure, tiltX, tiltY);
}

Error Pointer::Update(std::int32_t x, std::int32_t y, std::uint32_t pressure) {
    return UpdateWithTilt(x, y, pressure, 0, 0);
}

void Pointer::Destroy() {
    destroyed = true;
    d->Destroy();
}

}  // namespace quillo
