// The rows of the table of back ends, one per back end this build offers.
#include "backend_table.h"

#include "windows/windows_backend.h"
#ifdef QUILLO_WITH_UINPUT
#include "uinput/uinput_backend.h"
#endif

namespace quillo::detail {
namespace {

constinit const BackendEntry* const rows[] = {
    &windowsApiBackend,  // the platform's own interface: default
#ifdef QUILLO_WITH_UINPUT
    &uinputBackend,
#endif
};

}  // namespace

std::span<const BackendEntry* const> backendTable() { return rows; }

}  // namespace quillo::detail
