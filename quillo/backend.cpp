// Choosing the back end, and the front's view of the one in use: its
// screens and its pen.
#include "backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmdline/quote.h"
#include "quillo/backend.h"
#include "quillo_front.h"
#include "quillo_windows.h"

namespace quillo {
namespace detail {
namespace {

#ifdef _WIN32
constexpr const char* systemBackendName = "windows";
#else
constexpr const char* systemBackendName = "simulated";
#endif

// Constants only: the choice is read while the library starts, before any
// other initialisation of this file may have run.
#ifdef QUILLO_WITH_UINPUT
constexpr const char* backendChoices = "simulated or uinput";
#else
constexpr const char* backendChoices = systemBackendName;
#endif

bool backendNamed(std::string_view name, Backend& backend) {
    if (name == systemBackendName) {
        backend = Backend::System;
        return true;
    }
#ifdef QUILLO_WITH_UINPUT
    if (name == "uinput") {
        backend = Backend::Uinput;
        return true;
    }
#endif
    return false;
}

Backend backendFromEnvironment() {
    const char* name = std::getenv("QUILLO_BACKEND");
    Backend backend = Backend::System;
    if (name == nullptr || *name == '\0' || backendNamed(name, backend)) return backend;
    // Quoted, as the command line quotes values: the setting is outside input.
    std::fprintf(stderr, "quillo: QUILLO_BACKEND: bad value %s (expected %s)\n",
                 cmdline::quote(name).c_str(), backendChoices);
    std::exit(2);
}

std::atomic<Backend>& chosenBackend() {
    static std::atomic<Backend> backend{backendFromEnvironment()};
    return backend;
}

std::atomic<bool> pointerCreated{false};

const _VScreensData& systemScreens() {
    static const _VScreensData cache = nativeGetScreens();
    return cache;
}

}  // namespace

Backend currentBackend() { return chosenBackend().load(); }

const _VScreensData& screensCache() {
#ifdef QUILLO_WITH_UINPUT
    if (currentBackend() == Backend::Uinput) return uinputScreens();
#endif
    return systemScreens();
}

std::pair<std::unique_ptr<PenDevice>, Error> createPenDevice() {
#ifdef QUILLO_WITH_UINPUT
    auto created =
        currentBackend() == Backend::Uinput ? createUinputPenDevice() : createSystemPenDevice();
#else
    auto created = createSystemPenDevice();
#endif
    if (created.first) pointerCreated = true;
    return created;
}

}  // namespace detail

Error SelectBackend(std::string_view name) {
    detail::Backend backend = detail::Backend::System;
    if (!detail::backendNamed(name, backend)) {
        return Error("unknown back end " + cmdline::quote(name) + " (expected " +
                     std::string(detail::backendChoices) + ")");
    }
    if (backend == detail::currentBackend()) return Error{};
    if (detail::pointerCreated) {
        return Error("the back end cannot change once a pointer has been created");
    }
    detail::chosenBackend() = backend;
    detail::screensCache();  // captured when chosen
    return Error{};
}

std::string BackendName() {
    return detail::currentBackend() == detail::Backend::Uinput ? "uinput"
                                                               : detail::systemBackendName;
}

}  // namespace quillo
