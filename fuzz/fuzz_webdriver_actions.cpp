// The WebDriver actions reader on arbitrary bytes, at a sample rate taken
// from the first byte, with no bounds and with those of a screen and of a
// desktop of two screens with a gap; then as a session reads it, twice in a
// row, the second body going on from the state the first left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

        quillo::pen::WebDriverInputState state;
        for (int body = 0; body < 2; ++body) {
            std::istringstream again(bytes);
            const quillo::pen::WebDriverRead session =
                quillo::pen::readWebDriverActions(again, "body", options, state);
            // Refused exactly when it says why.
            const bool refused = session.refusal != quillo::pen::ActionsRefusal::None;
            if (refused != static_cast<bool>(session.read.error)) std::abort();
            quillo::pen::checkOutcome(session.read, "body", area);
        }
    }
    return 0;
}
