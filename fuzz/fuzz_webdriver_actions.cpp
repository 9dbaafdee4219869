// The WebDriver actions reader on arbitrary bytes, at a sample rate taken
// from the first byte, with no bounds and with those of a screen and of a
// desktop of two screens with a gap.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "formats/webdriver_actions_reader.h"
#include "pen_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const auto& area : quillo::pen::fuzzedAreas()) {
        std::istringstream text(bytes);
        quillo::pen::ReadOptions options;
        options.rateHz = 1 + data[0] * 4;  // 1..1021
        options.area = area;
        const quillo::pen::ReadResult read =
            quillo::pen::readWebDriverActions(text, "input.json", options);
        quillo::pen::checkOutcome(read, "input.json", area);
    }
    return 0;
}
