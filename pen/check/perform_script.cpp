// The script's steps sent one at a time, each read back before the next,
// so that every event arrives after the step that made it.
#include "check/perform_script.h"

namespace quillo::pen::check {

std::vector<StepArrival> performScript(const std::vector<ScriptStep>& script, Probe& probe,
                                       PenSink* pen, TouchSink* touch,
                                       const std::function<bool()>& stop) {
    std::vector<StepArrival> arrivals;
    const std::int32_t dx = probe.originX(), dy = probe.originY();
    for (const ScriptStep& step : script) {
        // Asked before each step, so a stop leaves the result shorter than the script; compare
        // takes the missing entries as steps never sent.
        if (stop && stop()) break;
        StepArrival arrival;
        Error err;
        if (step.device == Device::Pen && pen != nullptr) {
            // The shift is made on a copy, so the script stays in area pixels: with the corner at
            // 80,80, a point at 140,150 goes out as 220,230.
            PenState state = step.pen;
            state.X += dx;
            state.Y += dy;
            err = pen->Send(state);
            arrival.sent = true;
        } else if (step.device == Device::Touch && touch != nullptr) {
            std::vector<TouchContact> frame = step.touch;
            for (TouchContact& c : frame) {
                c.X += dx;
                c.Y += dy;
            }
            err = touch->Send(frame);
            arrival.sent = true;
        }
        if (err) arrival.sendError = err.Text();
        if (arrival.sent) {
            const std::vector<Observation>& expected = step.expected;
            // A failed send still collects, with a wait of 0, so that events already there count
            // for this step and not the next.
            arrival.arrived = probe.collect(
                [&expected](const std::vector<Observation>& arrived) {
                    return covered(expected, arrived);
                },
                err ? 0 : stepWaitMs);
        }
        // A step without its device is added too, with sent false, keeping entry i matched to step
        // i.
        arrivals.push_back(std::move(arrival));
    }
    return arrivals;
}

}  // namespace quillo::pen::check
