// Injecting frames through the platform: spaced, tried again while the
// system is not ready, and failures told as "call: failed(code)".
#include <string>

#include "windows/injection_spacing.h"
#include "windows/platform_functions.h"
#include "windows/windows_api.h"

namespace quillo::detail {

using platform::platformFunctions;

std::uint32_t lastErrorCode() {
    const auto& api = platformFunctions();
    return api.GetLastError != nullptr ? api.GetLastError() : _ERROR_PROC_NOT_FOUND;
}

Error callFailed(const char* call, std::uint32_t code) {
    return Error(std::string(call) + ": failed(" + std::to_string(code) + ")");
}

Error missingSyntheticPointerFunctions(const char* input) {
    const auto& api = platformFunctions();
    const char* missing =
        api.CreateSyntheticPointerDevice == nullptr  ? "CreateSyntheticPointerDevice"
        : api.InjectSyntheticPointerInput == nullptr ? "InjectSyntheticPointerInput"
                                                     : nullptr;
    if (missing == nullptr) return {};
    return Error(std::string(missing) + " is not available: synthetic " + input +
                 " input needs Windows 10 version 1809 or later");
}

void keepFirst(Error& first, Error next) {
    if (next && !first) first = std::move(next);
}

Error injectFrames(_HSYNTHETICPOINTERDEVICE device, const _POINTER_TYPE_INFO* records,
                   std::uint32_t count) {
    const auto& api = platformFunctions();
    if (api.InjectSyntheticPointerInput == nullptr) {
        return callFailed("injectSyntheticPointerInput", _ERROR_PROC_NOT_FOUND);
    }
    InjectionSpacing& spacing = injectionSpacing();
    const auto firstTry = spacing.awaitTurn();
    for (;;) {
        const bool accepted = api.InjectSyntheticPointerInput(device, records, count) != 0;
        const std::uint32_t code = accepted ? 0 : lastErrorCode();
        spacing.injected();
        if (accepted) return {};
        // "The error will not invalidate the input immediately, but the
        // injection application needs to retry the same frame again."
        if (code != _ERROR_NOT_READY || !spacing.mayRetry(firstTry)) {
            return callFailed("injectSyntheticPointerInput", code);
        }
        spacing.awaitTurn();
    }
}

}  // namespace quillo::detail
