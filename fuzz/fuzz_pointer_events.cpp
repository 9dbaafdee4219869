// The PointerEvent JSON Lines reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pen_outcome.h"
#include "pointer_events_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    quillo::pen::checkOutcome(quillo::pen::readPointerEvents(text, "input.jsonl"), "input.jsonl");
    return 0;
}
