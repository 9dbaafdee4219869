// Choosing the back end from the table, and the front's view of the one in
// use: its screens and its devices.
#include "backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmdline/quote.h"
#include "quillo/backend.h"
#include "quillo_front.h"

namespace quillo {
namespace detail {
namespace {

const BackendEntry* backendNamed(std::string_view name) {
    for (const BackendEntry* entry : backendTable()) {
        if (name == entry->name) return entry;
    }
    return nullptr;
}

// The names of the table, as a message lists them: "a", "a or b",
// "a, b or c".
std::string backendChoices() {
    const auto table = backendTable();
    std::string text;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) text += i + 1 == table.size() ? " or " : ", ";
        text += table[i]->name;
    }
    return text;
}

const BackendEntry* backendFromEnvironment() {
    const char* name = std::getenv("QUILLO_BACKEND");
    if (name == nullptr || *name == '\0') return backendTable().front();
    if (const BackendEntry* entry = backendNamed(name)) return entry;
    // Quoted, as the command line quotes values: the setting is outside input.
    std::fprintf(stderr, "quillo: QUILLO_BACKEND: bad value %s (expected %s)\n",
                 cmdline::quote(name).c_str(), backendChoices().c_str());
    std::exit(2);
}

std::atomic<const BackendEntry*>& chosenBackend() {
    static std::atomic<const BackendEntry*> backend{backendFromEnvironment()};
    return backend;
}

std::atomic<bool> deviceCreated{false};

template <class Created>
Created noteCreated(Created created) {
    if (created.first) deviceCreated = true;
    return created;
}

}  // namespace

const BackendEntry& currentBackend() { return *chosenBackend().load(); }

const _VScreensData& screensCache() { return currentBackend().screens(); }

std::pair<std::unique_ptr<PenDevice>, Error> createPenDevice() {
    return noteCreated(currentBackend().createPen());
}

std::pair<std::unique_ptr<TouchDevice>, Error> createTouchDevice(std::uint32_t contacts) {
    return noteCreated(currentBackend().createTouch(contacts));
}

}  // namespace detail

Error SelectBackend(std::string_view name) {
    const detail::BackendEntry* backend = detail::backendNamed(name);
    if (backend == nullptr) {
        return Error("unknown back end " + cmdline::quote(name) + " (expected " +
                     detail::backendChoices() + ")");
    }
    if (backend == &detail::currentBackend()) return Error{};
    if (detail::deviceCreated) {
        return Error("the back end cannot change once a pointer has been created");
    }
    detail::chosenBackend() = backend;
    backend->screens();  // captured when chosen
    return Error{};
}

std::string BackendName() { return detail::currentBackend().name; }

std::vector<std::string> BackendNames() {
    std::vector<std::string> names;
    for (const detail::BackendEntry* entry : detail::backendTable())
        names.emplace_back(entry->name);
    return names;
}

}  // namespace quillo
