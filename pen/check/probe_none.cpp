// Where no probe reads what arrives: a build with neither Windows' windows
// nor the kernel's uinput devices to read back.
#include "check/probe.h"

namespace quillo::pen::check {

std::variant<std::unique_ptr<Probe>, std::string> openProbe(const std::string& backend) {
    return uncheckable(backend);
}

}  // namespace quillo::pen::check
