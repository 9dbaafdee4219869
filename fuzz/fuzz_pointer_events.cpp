// The PointerEvent JSON Lines reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "pen_outcome.h"
#include "pointer_events_reader.h"

// The bytes are read through an in-memory stream, and the result goes to checkOutcome together
// with the same input name the reader was given.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    quillo::pen::checkOutcome(quillo::pen::readPointerEvents(text, "input.jsonl"), "input.jsonl");
    return 0;
}
