// RealtimeKit through sd-bus, loaded from libsystemd when it is first
// asked for: the program does not depend on the library (nor on a bus),
// and where RealtimeKit runs, libsystemd is there. sd-bus is systemd's
// well-kept D-Bus client; its calls used here take whole values and a
// private connection, so nothing of the bus's state outlives a run.
#include "system/realtime_kit.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <cstring>
#include <system_error>

namespace quillo::pen {
namespace {

constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* object = "/org/freedesktop/RealtimeKit1";

// A call that the service or the bus does not answer within this long is
// refused: a run must not hang on its priority.
constexpr std::uint64_t callTimeoutUs = 2'000'000;

// The sd-bus functions used, by name from the library.
struct SdBus {
    decltype(&sd_bus_open_system) openSystem = nullptr;
    decltype(&sd_bus_set_method_call_timeout) setMethodCallTimeout = nullptr;
    decltype(&sd_bus_call_method) callMethod = nullptr;
    decltype(&sd_bus_get_property_trivial) getPropertyTrivial = nullptr;
    decltype(&sd_bus_error_free) errorFree = nullptr;
    decltype(&sd_bus_flush_close_unref) flushCloseUnref = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    void* address = dlsym(library, name);
    static_assert(sizeof address == sizeof function);
    std::memcpy(&function, &address, sizeof function);
    return address != nullptr;
}

// Loaded once and kept; null with the reason when the library is missing.
const SdBus* sdBus(std::string& why) {
    static std::string failure;
    static const SdBus* const bus = []() -> const SdBus* {
        void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* error = dlerror();
            failure = "cannot load libsystemd.so.0 to reach the system bus";
            if (error != nullptr) failure += std::string(": ") + error;
            return nullptr;
        }
        static SdBus functions;
        // The timeout came with systemd 240; without it the bus's own applies.
        bind(library, "sd_bus_set_method_call_timeout", functions.setMethodCallTimeout);
        if (!bind(library, "sd_bus_open_system", functions.openSystem) ||
            !bind(library, "sd_bus_call_method", functions.callMethod) ||
            !bind(library, "sd_bus_get_property_trivial", functions.getPropertyTrivial) ||
            !bind(library, "sd_bus_error_free", functions.errorFree) ||
            !bind(library, "sd_bus_flush_close_unref", functions.flushCloseUnref)) {
            failure = "libsystemd.so.0 lacks the sd-bus functions";
            return nullptr;
        }
        return &functions;
    }();
    if (bus == nullptr) why = failure;
    return bus;
}

std::string errnoText(int negative) { return std::system_category().message(-negative); }

}  // namespace

struct RealtimeKit::Bus {
    const SdBus& sd;
    sd_bus* connection;
};

RealtimeKit::RealtimeKit(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}

RealtimeKit::~RealtimeKit() { bus_->sd.flushCloseUnref(bus_->connection); }

std::unique_ptr<RealtimeKit> RealtimeKit::connect(std::string& why) {
    const SdBus* sd = sdBus(why);
    if (sd == nullptr) return nullptr;
    sd_bus* connection = nullptr;
    if (const int r = sd->openSystem(&connection); r < 0) {
        why = "cannot reach the system bus: " + errnoText(r);
        return nullptr;
    }
    if (sd->setMethodCallTimeout != nullptr) sd->setMethodCallTimeout(connection, callTimeoutUs);
    std::unique_ptr<RealtimeKit> kit(new RealtimeKit(std::make_unique<Bus>(Bus{*sd, connection})));
    // Asking for a limit tells whether the service is there at all.
    if (!kit->maxRealtimePriority(why)) return nullptr;
    return kit;
}

namespace {

// The text of a failed call: the bus's error name and message, or errno's.
std::string callFailure(const SdBus& sd, sd_bus_error& error, int r) {
    std::string text = error.name != nullptr ? std::string(error.name) : errnoText(r);
    if (error.message != nullptr) text += ": " + std::string(error.message);
    sd.errorFree(&error);
    return text;
}

template <typename Value>
std::optional<Value> property(const SdBus& sd, sd_bus* connection, const char* name, char type,
                              std::string& why) {
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, whose compound literal is C
    Value value{};
    const int r =
        sd.getPropertyTrivial(connection, service, object, service, name, &error, type, &value);
    if (r < 0) {
        why = std::string(name) + ": " + callFailure(sd, error, r);
        return std::nullopt;
    }
    sd.errorFree(&error);
    return value;
}

// Calls one of the service's methods with `types` and `args`; the failure's
// text, or empty.
template <typename... Args>
std::string callMethod(const SdBus& sd, sd_bus* connection, const char* method, const char* types,
                       Args... args) {
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, whose compound literal is C
    const int r = sd.callMethod(connection, service, object, service, method, &error, nullptr,
                                types, args...);
    if (r < 0) return callFailure(sd, error, r);
    sd.errorFree(&error);
    return "";
}

}  // namespace

std::optional<std::int32_t> RealtimeKit::maxRealtimePriority(std::string& why) {
    return property<std::int32_t>(bus_->sd, bus_->connection, "MaxRealtimePriority", 'i', why);
}

std::optional<std::int32_t> RealtimeKit::minNiceLevel(std::string& why) {
    return property<std::int32_t>(bus_->sd, bus_->connection, "MinNiceLevel", 'i', why);
}

std::optional<std::int64_t> RealtimeKit::rtTimeUSecMax(std::string& why) {
    return property<std::int64_t>(bus_->sd, bus_->connection, "RTTimeUSecMax", 'x', why);
}

std::string RealtimeKit::makeThreadRealtime(std::uint64_t thread, std::uint32_t priority) {
    return callMethod(bus_->sd, bus_->connection, "MakeThreadRealtime", "tu", thread, priority);
}

std::string RealtimeKit::makeThreadHighPriority(std::uint64_t thread, std::int32_t nice) {
    return callMethod(bus_->sd, bus_->connection, "MakeThreadHighPriority", "ti", thread, nice);
}

}  // namespace quillo::pen
