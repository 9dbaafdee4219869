// The PointerEvent JSON Lines reader on arbitrary bytes, with no bounds and
// with those of a screen and of a desktop of two screens with a gap.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "formats/pointer_events_reader.h"
#include "pen_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& area : quillo::pen::fuzzedAreas()) {
        std::istringstream text(bytes);
        quillo::pen::ReadOptions options;
        options.area = area;
        const quillo::pen::ReadResult read =
            quillo::pen::readPointerEvents(text, "input.jsonl", options);
        quillo::pen::checkOutcome(read, "input.jsonl", area);
    }
    return 0;
}
