/*
 * Runs the demonstration from command line to exit code: it parses the options, finds the centre
 * of screen 0, creates a pointer there and sends it two circles. Each circle point goes out as one
 * update followed by a pause. Exit code 2 means a bad command line, 1 a screen or pointer error.
 */
#include "demo.h"

#include "circle.h"
#include "cmdline/console.h"
#include "cmdline/options.h"
#include "quillo/pause.h"

namespace quillo::demo {

void drawCircle(Pointer& pointer, const RunSettings& settings, std::int32_t centerX,
                std::int32_t centerY, std::int32_t radius, std::uint32_t pressure) {
    const std::int64_t frames = circleFrames(settings.fps, settings.duration);
    const std::int64_t pause = framePause(settings.fps);
    // At 240 fps for 1 second this sends 240 points, 4,166,666 ns apart. A frame count of zero or
    // less draws nothing.
    for (std::int64_t i = 0; i < frames; ++i) {
        const Point p = circlePoint(i, frames, centerX, centerY, radius);
        (void)pointer.Update(p.x, p.y, pressure);
        quillo::pause::pauseFor(pause);
    }
}

int runDemo(const std::string& programPath, const std::vector<std::string>& args) {
    cmdline::OptionSet options(programPath);
    // These references see the parsed values, so they are read only after parse has succeeded.
    const std::int64_t& fps = options.addInt("fps", 240, "frames per second");
    const std::int64_t& duration = options.addInt("duration", 1, "duration in seconds");
    const cmdline::OptionSet::Result parsed = options.parse(args);
    // Empty after a successful parse, so nothing is printed then.
    cmdline::writeError(parsed.diagnostics);
    if (parsed.outcome == cmdline::OptionSet::Outcome::HelpRequested) return 0;
    if (parsed.outcome == cmdline::OptionSet::Outcome::Failed) return 2;
    const RunSettings settings{fps, duration};

    const _VScreensData screens = GetScreenSet();
    const auto [screen, screenError] = screens.GetScreen(0);
    if (screenError) {
        cmdline::writeError("quillo-demo: no screen to draw on: " + screenError.Text() + "\n");
        return 1;
    }
    auto [pointer, pointerError] = CreatePointerForScreen(0);
    if (pointerError) {
        cmdline::writeError("quillo-demo: cannot create the pen: " + pointerError.Text() + "\n");
        return 1;
    }

    const std::int32_t centerX = low32(screen.Width / 2);
    const std::int32_t centerY = low32(screen.Height / 2);
    drawCircle(*pointer, settings, centerX, centerY, 100, 0);
    // The second circle has half the radius and nonzero pressure; the update after it returns to
    // the centre at pressure 0 before the pointer is destroyed.
    drawCircle(*pointer, settings, centerX, centerY, 50, 32767);
    (void)pointer->Update(centerX, centerY, 0);
    pointer->Destroy();
    return 0;
}

}  // namespace quillo::demo
