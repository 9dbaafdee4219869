// A fixture that starts each test on a clean simulated desktop: calls are
// recorded, no error is forced, the foreground window is the default.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "simulated/simulated_desktop.h"

namespace testsupport {

inline constexpr std::uint64_t defaultForegroundWindow = 0x10010;

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static std::vector<quillo::sim::Call> calls() { return quillo::sim::calls(); }

    // The pen frames of every injection so far, in order.
    static std::vector<quillo::sim::PenFrame> frames() {
        std::vector<quillo::sim::PenFrame> result;
        for (const auto& call : quillo::sim::calls()) {
            if (call.kind == quillo::sim::Call::Kind::Inject && call.frame) {
                result.push_back(*call.frame);
            }
        }
        return result;
    }

    // The touch records of every injection so far, one list per frame.
    static std::vector<std::vector<quillo::sim::TouchFrame>> touchFrames() {
        std::vector<std::vector<quillo::sim::TouchFrame>> result;
        for (const auto& call : quillo::sim::calls()) {
            if (call.kind == quillo::sim::Call::Kind::Inject && !call.touchFrames.empty()) {
                result.push_back(call.touchFrames);
            }
        }
        return result;
    }

private:
    static void reset() {
        quillo::sim::recordCalls(true);
        quillo::sim::clearCalls();
        quillo::sim::setInjectError(std::nullopt);
        quillo::sim::setNotReadyMicroseconds(std::nullopt);
        quillo::sim::setCreateError(std::nullopt);
        quillo::sim::setCancelSilentMilliseconds(std::nullopt);
        quillo::sim::setForegroundWindow(defaultForegroundWindow);
    }
};

}  // namespace testsupport
