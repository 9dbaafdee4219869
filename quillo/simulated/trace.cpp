// How the simulated desktop reads pen frames and touch contacts from the
// platform's record bytes, and the JSON line the trace holds for each call.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "simulated/records.h"
#include "simulated/simulated_desktop.h"

namespace quillo::sim {
namespace {

using namespace quillo::sim::records;

// Turns raw pointer records into typed frames, and calls into lines of JSON. decodePenFrame and
// decodeTouchFrame each read the leading fields through decodePointerInfo, then the fields of
// their own kind. In the other direction formatTraceLine takes one Call and appends its pieces
// through a LineWriter to a buffer the caller owns, with writePointerInfo covering the same shared
// fields. The view it returns points into that buffer, while traceLine hands back a string of its
// own, without the newline.
constexpr std::uint32_t canceledFlag = 0x8000;  // POINTER_FLAG_CANCELED

// Appends to a line buffer without allocating or touching the locale, so a
// traced frame costs little more than an untraced one. The buffer is sized
// for the longest line (every number at its widest); text beyond it would
// be cut, never written past the end.
class LineWriter {
public:
    explicit LineWriter(TraceLineBuffer& buffer)
        : begin_(buffer.data()), out_(buffer.data()), end_(buffer.data() + buffer.size()) {}

    void text(std::string_view piece) {
        const std::size_t room = static_cast<std::size_t>(end_ - out_);
        const std::size_t length = std::min(piece.size(), room);
        std::memcpy(out_, piece.data(), length);
        out_ += length;
    }
    template <typename Integer>
    void number(Integer value) {
        // to_chars stays within end_. A number that does not fit yields end_ as ptr, so the cursor
        // stops there and later text finds no room.
        out_ = std::to_chars(out_, end_, value).ptr;
    }
    template <typename Integer>
    void field(std::string_view name, Integer value) {
        // The comma comes first, so a member must already stand in the object: tiltX at -5 appends
        // ,"tiltX":-5. Names are copied without escaping and must need none.
        text(",\"");
        text(name);
        text("\":");
        number(value);
    }
    void point(std::string_view name, const std::int32_t (&point)[2]) {
        text(",\"");
        text(name);
        text("\":[");
        number(point[0]);
        text(",");
        number(point[1]);
        text("]");
    }
    void rect(std::string_view name, const std::int32_t (&rect)[4]) {
        text(",\"");
        text(name);
        text("\":[");
        for (int i = 0; i < 4; ++i) {
            if (i > 0) text(",");
            number(rect[i]);
        }
        text("]");
    }
    // The view borrows the caller's buffer: it holds only while that buffer lives and is not
    // written again.
    std::string_view written() const { return {begin_, static_cast<std::size_t>(out_ - begin_)}; }

private:
    // begin_ <= out_ <= end_ holds throughout; text() relies on it when it casts the remaining
    // room to an unsigned size.
    char* begin_;
    char* out_;
    char* end_;
};

// The type and POINTER_INFO fields every record begins with, read at the
// same offsets for a pen and a touch contact.
void decodePointerInfo(const unsigned char* r, PointerInfoFrame& f) {
    f.type = readAt<std::uint32_t>(r, offset::type);
    f.pointerType = readAt<std::uint32_t>(r, offset::pointerType);
    f.pointerId = readAt<std::uint32_t>(r, offset::pointerId);
    f.frameId = readAt<std::uint32_t>(r, offset::frameId);
    f.pointerFlags = readAt<std::uint32_t>(r, offset::pointerFlags);
    // The two handles are read as 64-bit values, so the offsets have to describe the record layout
    // of a 64-bit process.
    f.sourceDevice = readAt<std::uint64_t>(r, offset::sourceDevice);
    f.hwndTarget = readAt<std::uint64_t>(r, offset::hwndTarget);
    f.ptPixelLocation[0] = readAt<std::int32_t>(r, offset::ptPixelLocation);
    // A point is two adjacent 32-bit integers, x then y, hence the 4 bytes between them.
    f.ptPixelLocation[1] = readAt<std::int32_t>(r, offset::ptPixelLocation + 4);
    f.ptPixelLocationRaw[0] = readAt<std::int32_t>(r, offset::ptPixelLocationRaw);
    f.ptPixelLocationRaw[1] = readAt<std::int32_t>(r, offset::ptPixelLocationRaw + 4);
    f.dwTime = readAt<std::uint32_t>(r, offset::dwTime);
    f.historyCount = readAt<std::uint32_t>(r, offset::historyCount);
    f.InputData = readAt<std::int32_t>(r, offset::InputData);
    f.dwKeyStates = readAt<std::uint32_t>(r, offset::dwKeyStates);
    f.PerformanceCount = readAt<std::uint64_t>(r, offset::PerformanceCount);
    f.ButtonChangeType = readAt<std::int32_t>(r, offset::ButtonChangeType);
}

// The same fields in the trace, opening the record's object; the pen and
// touch fields follow them.
void writePointerInfo(LineWriter& out, const PointerInfoFrame& f) {
    // The first member is written by hand, because field() would put a comma right after the
    // brace. The brace stays open for the caller to close.
    out.text("{\"type\":");
    out.number(f.type);
    out.field("pointerType", f.pointerType);
    out.field("pointerId", f.pointerId);
    out.field("frameId", f.frameId);
    out.field("pointerFlags", f.pointerFlags);
    out.field("sourceDevice", f.sourceDevice);
    out.field("hwndTarget", f.hwndTarget);
    out.point("ptPixelLocation", f.ptPixelLocation);
    out.point("ptPixelLocationRaw", f.ptPixelLocationRaw);
    out.field("dwTime", f.dwTime);
    out.field("historyCount", f.historyCount);
    out.field("InputData", f.InputData);
    out.field("dwKeyStates", f.dwKeyStates);
    out.field("PerformanceCount", f.PerformanceCount);
    out.field("ButtonChangeType", f.ButtonChangeType);
}

// Completes the object that writePointerInfo opens. Each contact has its own pointerFlags, so the
// cancel mark goes inside the contact's object: with flags 0x8002 the 0x8000 bit is set and the
// mark appears, with 0x0002 it does not.
void writeTouchRecord(LineWriter& out, const TouchFrame& f) {
    writePointerInfo(out, f);
    out.field("touchFlags", f.touchFlags);
    out.field("touchMask", f.touchMask);
    out.rect("rcContact", f.rcContact);
    out.rect("rcContactRaw", f.rcContactRaw);
    out.field("orientation", f.orientation);
    out.field("pressure", f.pressure);
    if ((f.pointerFlags & canceledFlag) != 0) out.text(",\"canceled\":true");
    out.text("}");
}

// Writes no cancel mark, unlike the touch record: for a pen, formatTraceLine puts it on the call's
// object, beside the frame.
void writeFrame(LineWriter& out, const PenFrame& f) {
    writePointerInfo(out, f);
    out.field("penFlags", f.penFlags);
    out.field("penMask", f.penMask);
    out.field("pressure", f.pressure);
    out.field("rotation", f.rotation);
    out.field("tiltX", f.tiltX);
    out.field("tiltY", f.tiltY);
    out.text("}");
}

}  // namespace

// No length is passed and the record's type is not checked, so the caller must hand over a
// complete pen record.
PenFrame decodePenFrame(const unsigned char* r) {
    PenFrame f;
    decodePointerInfo(r, f);
    f.penFlags = readAt<std::uint32_t>(r, offset::penFlags);
    f.penMask = readAt<std::uint32_t>(r, offset::penMask);
    f.pressure = readAt<std::uint32_t>(r, offset::pressure);
    f.rotation = readAt<std::uint32_t>(r, offset::rotation);
    f.tiltX = readAt<std::int32_t>(r, offset::tiltX);
    f.tiltY = readAt<std::int32_t>(r, offset::tiltY);
    return f;
}

TouchFrame decodeTouchFrame(const unsigned char* r) {
    TouchFrame f;
    decodePointerInfo(r, f);
    f.touchFlags = readAt<std::uint32_t>(r, offset::touchFlags);
    f.touchMask = readAt<std::uint32_t>(r, offset::touchMask);
    for (std::size_t i = 0; i < 4; ++i) {
        // The four edges lie 4 bytes apart, so i = 3 reads 12 bytes past the start of each
        // rectangle.
        f.rcContact[i] = readAt<std::int32_t>(r, offset::rcContact + 4 * i);
        f.rcContactRaw[i] = readAt<std::int32_t>(r, offset::rcContactRaw + 4 * i);
    }
    f.orientation = readAt<std::uint32_t>(r, offset::orientation);
    // A touch record keeps its pressure after the rectangles and the orientation, not right after
    // the mask as a pen record does, so it needs an offset of its own.
    f.pressure = readAt<std::uint32_t>(r, offset::touchPressure);
    return f;
}

std::string_view formatTraceLine(const Call& call, TraceLineBuffer& buffer) {
    LineWriter out(buffer);
    // Each case opens the call's object and leaves it open for the shared ending below. The t_ns
    // key sits in the opening text, which lets every later member go through field() with its
    // leading comma.
    switch (call.kind) {
        case Call::Kind::Create:
            out.text("{\"call\":\"CreateSyntheticPointerDevice\",\"t_ns\":");
            out.number(call.tNs);
            out.field("pointerType", call.pointerType);
            out.field("maxCount", call.maxCount);
            out.field("mode", call.mode);
            out.field("result", call.result);
            break;
        case Call::Kind::Inject:
            out.text("{\"call\":\"InjectSyntheticPointerInput\",\"t_ns\":");
            out.number(call.tNs);
            out.field("device", call.device);
            out.field("count", call.count);
            out.field("result", call.result);
            out.field("lastError", call.lastError);
            if (call.frame) {
                // Said outright, so that a cancelled interaction is not read
                // as one that ended.
                if ((call.frame->pointerFlags & canceledFlag) != 0) out.text(",\"canceled\":true");
                out.text(",\"frame\":");
                writeFrame(out, *call.frame);
            }
            // Touch contacts go into an array under "frames", a pen's single record under "frame".
            // An injection without contacts gets no "frames" member at all, so a reader of the
            // trace must not expect one.
            if (!call.touchFrames.empty()) {
                out.text(",\"frames\":[");
                for (std::size_t i = 0; i < call.touchFrames.size(); ++i) {
                    if (i > 0) out.text(",");
                    writeTouchRecord(out, call.touchFrames[i]);
                }
                out.text("]");
            }
            break;
        case Call::Kind::Destroy:
            out.text("{\"call\":\"DestroySyntheticPointerDevice\",\"t_ns\":");
            out.number(call.tNs);
            out.field("device", call.device);
            break;
    }
    // Closes the call's object for every kind. The newline ends the entry, and traceLine counts on
    // it being the last character.
    out.text("}\n");
    return out.written();
}

std::string traceLine(const Call& call) {
    // Too large for a thread's stack.
    const auto buffer = std::make_unique<TraceLineBuffer>();
    std::string_view line = formatTraceLine(call, *buffer);
    // Drops exactly the newline that formatTraceLine ends with; a change to that ending must be
    // matched here.
    line.remove_suffix(1);
    // The copy is made before the buffer is freed on return; handing out the view itself would
    // leave it dangling.
    return std::string(line);
}

}  // namespace quillo::sim
