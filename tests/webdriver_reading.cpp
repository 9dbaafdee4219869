// What quillo-pen's WebDriver actions reader makes of a body, the pen's
// samples and the fingers', as one JSON object, for the browser tests to
// set beside what a browser does with the same body. The area is one
// 1920 x 1080 screen, as on the simulated desktop the tests play on; moves
// are cut at quillo-pen's default rate.
//   webdriver_reading < body.json
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>

#include "webdriver_actions_reader.h"

namespace {

int printReading() {
    using namespace quillo::pen;
    ReadOptions options;
    options.area = Area{"screen 0", {{0, 0, 1920, 1080}}};
    const ReadResult read = readWebDriverActions(std::cin, "stdin", options);
    if (read.error) {
        std::cerr << read.error.Text() << '\n';
        return 2;
    }
    nlohmann::json pen = nlohmann::json::array();
    for (const PenSample& s : read.samples) {
        pen.push_back({{"t_ns", s.tNs},
                       {"x", s.state.X},
                       {"y", s.state.Y},
                       {"pressure", s.state.Pressure},
                       {"in_range", s.state.InRange},
                       {"canceled", s.state.Canceled}});
    }
    nlohmann::json touch = nlohmann::json::array();
    for (const TouchSample& s : read.touch) {
        const quillo::TouchContact& c = s.contact;
        touch.push_back({{"t_ns", s.tNs},
                         {"id", c.Id},
                         {"x", c.X},
                         {"y", c.Y},
                         {"pressure", c.Pressure},
                         {"width", c.Width},
                         {"height", c.Height},
                         {"orientation", c.Orientation},
                         {"ends", s.ends},
                         {"canceled", c.Canceled},
                         {"interpolated", s.interpolated}});
    }
    std::cout << nlohmann::json{{"samples", pen}, {"touch", touch}}.dump() << '\n';
    return 0;
}

}  // namespace

int main() {
    try {
        return printReading();
    } catch (...) {
        return 1;
    }
}
