// How the simulated desktop reads a pen frame from the platform's record
// bytes, and the JSON line the trace holds for each call.
#include <cstdint>
#include <sstream>
#include <string>

#include "simulated/records.h"
#include "simulated/simulated_desktop.h"

namespace quillo::sim {
namespace {

using namespace quillo::sim::records;

void appendField(std::ostringstream& out, const char* name, std::uint64_t value) {
    out << ",\"" << name << "\":" << value;
}
void appendField(std::ostringstream& out, const char* name, std::int64_t value) {
    out << ",\"" << name << "\":" << value;
}
void appendPoint(std::ostringstream& out, const char* name, const std::int32_t (&point)[2]) {
    out << ",\"" << name << "\":[" << point[0] << "," << point[1] << "]";
}

std::string frameObject(const PenFrame& f) {
    std::ostringstream out;
    out << "{\"type\":" << f.type;
    appendField(out, "pointerType", std::uint64_t{f.pointerType});
    appendField(out, "pointerId", std::uint64_t{f.pointerId});
    appendField(out, "frameId", std::uint64_t{f.frameId});
    appendField(out, "pointerFlags", std::uint64_t{f.pointerFlags});
    appendField(out, "sourceDevice", f.sourceDevice);
    appendField(out, "hwndTarget", f.hwndTarget);
    appendPoint(out, "ptPixelLocation", f.ptPixelLocation);
    appendPoint(out, "ptPixelLocationRaw", f.ptPixelLocationRaw);
    appendField(out, "dwTime", std::uint64_t{f.dwTime});
    appendField(out, "historyCount", std::uint64_t{f.historyCount});
    appendField(out, "InputData", std::int64_t{f.InputData});
    appendField(out, "dwKeyStates", std::uint64_t{f.dwKeyStates});
    appendField(out, "PerformanceCount", f.PerformanceCount);
    appendField(out, "ButtonChangeType", std::int64_t{f.ButtonChangeType});
    appendField(out, "penFlags", std::uint64_t{f.penFlags});
    appendField(out, "penMask", std::uint64_t{f.penMask});
    appendField(out, "pressure", std::uint64_t{f.pressure});
    appendField(out, "rotation", std::uint64_t{f.rotation});
    appendField(out, "tiltX", std::int64_t{f.tiltX});
    appendField(out, "tiltY", std::int64_t{f.tiltY});
    out << "}";
    return out.str();
}

}  // namespace

PenFrame decodePenFrame(const unsigned char* r) {
    PenFrame f;
    f.type = readAt<std::uint32_t>(r, offset::type);
    f.pointerType = readAt<std::uint32_t>(r, offset::pointerType);
    f.pointerId = readAt<std::uint32_t>(r, offset::pointerId);
    f.frameId = readAt<std::uint32_t>(r, offset::frameId);
    f.pointerFlags = readAt<std::uint32_t>(r, offset::pointerFlags);
    f.sourceDevice = readAt<std::uint64_t>(r, offset::sourceDevice);
    f.hwndTarget = readAt<std::uint64_t>(r, offset::hwndTarget);
    f.ptPixelLocation[0] = readAt<std::int32_t>(r, offset::ptPixelLocation);
    f.ptPixelLocation[1] = readAt<std::int32_t>(r, offset::ptPixelLocation + 4);
    f.ptPixelLocationRaw[0] = readAt<std::int32_t>(r, offset::ptPixelLocationRaw);
    f.ptPixelLocationRaw[1] = readAt<std::int32_t>(r, offset::ptPixelLocationRaw + 4);
    f.dwTime = readAt<std::uint32_t>(r, offset::dwTime);
    f.historyCount = readAt<std::uint32_t>(r, offset::historyCount);
    f.InputData = readAt<std::int32_t>(r, offset::InputData);
    f.dwKeyStates = readAt<std::uint32_t>(r, offset::dwKeyStates);
    f.PerformanceCount = readAt<std::uint64_t>(r, offset::PerformanceCount);
    f.ButtonChangeType = readAt<std::int32_t>(r, offset::ButtonChangeType);
    f.penFlags = readAt<std::uint32_t>(r, offset::penFlags);
    f.penMask = readAt<std::uint32_t>(r, offset::penMask);
    f.pressure = readAt<std::uint32_t>(r, offset::pressure);
    f.rotation = readAt<std::uint32_t>(r, offset::rotation);
    f.tiltX = readAt<std::int32_t>(r, offset::tiltX);
    f.tiltY = readAt<std::int32_t>(r, offset::tiltY);
    return f;
}

std::string traceLine(const Call& call) {
    std::ostringstream out;
    switch (call.kind) {
        case Call::Kind::Create:
            out << "{\"call\":\"CreateSyntheticPointerDevice\",\"t_ns\":" << call.tNs;
            appendField(out, "pointerType", std::uint64_t{call.pointerType});
            appendField(out, "maxCount", std::uint64_t{call.maxCount});
            appendField(out, "mode", std::uint64_t{call.mode});
            appendField(out, "result", call.result);
            break;
        case Call::Kind::Inject:
            out << "{\"call\":\"InjectSyntheticPointerInput\",\"t_ns\":" << call.tNs;
            appendField(out, "device", call.device);
            appendField(out, "count", std::uint64_t{call.count});
            appendField(out, "result", call.result);
            appendField(out, "lastError", std::uint64_t{call.lastError});
            if (call.frame) out << ",\"frame\":" << frameObject(*call.frame);
            break;
        case Call::Kind::Destroy:
            out << "{\"call\":\"DestroySyntheticPointerDevice\",\"t_ns\":" << call.tNs;
            appendField(out, "device", call.device);
            break;
    }
    out << "}";
    return out.str();
}

}  // namespace quillo::sim
