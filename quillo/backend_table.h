// The table of back ends: what the front knows of each, and the one list of
// them. Choosing a back end and listing the choices read the table; a back
// end is its own folder and one row here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "devices.h"
#include "quillo/error.h"
#include "quillo/quillo.h"

namespace quillo::detail {

struct BackendEntry {
    // The name QUILLO_BACKEND and SelectBackend take.
    const char* name;
    // The screens the back end's devices span, captured at the first call
    // and unchanged afterwards.
    const _VScreensData& (*screens)();
    // Creates and announces a pen.
    std::pair<std::unique_ptr<PenDevice>, Error> (*createPen)();
    // Creates a touch device of `contacts` fingers (1..maxTouchContacts).
    std::pair<std::unique_ptr<TouchDevice>, Error> (*createTouch)(std::uint32_t contacts);
};

// Every back end this build offers, the default first. Constant: it is read
// while the library starts, before other initialisation may have run.
std::span<const BackendEntry* const> backendTable();

}  // namespace quillo::detail
