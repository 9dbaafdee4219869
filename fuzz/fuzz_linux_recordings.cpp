// The readers of Linux recordings (libinput's and evemu's) on arbitrary
// bytes, with no bounds and with those of a screen and of a desktop of two
// screens with a gap.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "formats/evemu_reader.h"
#include "formats/libinput_recording_reader.h"
#include "pen_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& area : quillo::pen::fuzzedAreas()) {
        quillo::pen::ReadOptions options;
        options.area = area;
        std::istringstream yaml(bytes);
        quillo::pen::checkOutcome(quillo::pen::readLibinputRecording(yaml, "input.yml", options),
                                  "input.yml", area);
        std::istringstream evemu(bytes);
        quillo::pen::checkOutcome(quillo::pen::readEvemu(evemu, "input.evemu", options),
                                  "input.evemu", area);
    }
    return 0;
}
