// The WebDriver actions reader on arbitrary bytes, at a sample rate taken
// from the first byte.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "pen_outcome.h"
#include "webdriver_actions_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const double rateHz = 1 + data[0] * 4;  // 1..1021
    std::istringstream text(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    quillo::pen::ReadOptions options;
    options.rateHz = rateHz;
    quillo::pen::checkOutcome(quillo::pen::readWebDriverActions(text, "input.json", options),
                              "input.json");
    return 0;
}
