// RealtimeKit, the desktop's service that lends a real-time class or a high
// priority to threads of ordinary users (as audio servers get theirs),
// asked over the system bus.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillo::pen {

class RealtimeKit {
public:
    // The service on the system bus, or null with the reason in `why`: no
    // libsystemd to speak to the bus with, no bus, or no service on it.
    static std::unique_ptr<RealtimeKit> connect(std::string& why);
    ~RealtimeKit();
    RealtimeKit(const RealtimeKit&) = delete;
    RealtimeKit& operator=(const RealtimeKit&) = delete;

    // The service's limits; a limit it does not say leaves `why`.
    std::optional<std::int32_t> maxRealtimePriority(std::string& why);
    std::optional<std::int32_t> minNiceLevel(std::string& why);
    std::optional<std::int64_t> rtTimeUSecMax(std::string& why);

    // Empty when granted, else the service's (or the bus's) answer.
    std::string makeThreadRealtime(std::uint64_t thread, std::uint32_t priority);
    std::string makeThreadHighPriority(std::uint64_t thread, std::int32_t nice);

private:
    struct Bus;
    explicit RealtimeKit(std::unique_ptr<Bus> bus);
    std::unique_ptr<Bus> bus_;
};

}  // namespace quillo::pen
