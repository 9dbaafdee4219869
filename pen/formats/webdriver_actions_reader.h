// Reads a W3C WebDriver "Perform Actions" body that drives a pen, fingers
// of touch, or both: a file for play, or one request of a session that
// keeps its input state from one body to the next.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "model.h"

namespace quillo::pen {

// `name` is how messages call the input; timed moves are cut into samples
// at `options.rateHz`. The pen's samples and the fingers' share one time
// base. The body is parsed from the stream as it comes: only
// the actions are kept, never the text.
ReadResult readWebDriverActions(std::istream& text, const std::string& name,
                                const ReadOptions& options);

// What a session's input sources hold between bodies: which source ids it
// has seen and of what kind, where the pen and each finger are and what
// they press. A source that a body does not name keeps its state.
struct WebDriverInputState {
    struct Pen {
        std::string id;
        PenState state;  // where it is, in range or not, its eraser and barrel
        bool tip = false, barrel = false, eraserTip = false;
    };
    struct Finger {
        std::string id;
        TouchContact contact;  // where it is; while down, its contact
        bool down = false;
    };
    // Every source seen: its id and its kind ("pen", "touch", "mouse",
    // "key", "wheel", "none"); a later body may not change a source's kind.
    std::vector<std::pair<std::string, std::string>> kinds;
    std::vector<Pen> pens;  // at most one
    std::vector<Finger> fingers;

    // Whether the pen presses a button or a finger is down.
    bool pressing() const;
};

// Why a body was refused, as WebDriver tells it.
enum class ActionsRefusal : unsigned char {
    None,
    InvalidArgument,        // the body breaks the protocol's rules
    NoSuchElement,          // an element origin: there are no elements here
    MoveTargetOutOfBounds,  // a position outside the area
    UnsupportedOperation,   // valid, but beyond a pen and touch fingers
};

struct WebDriverRead {
    ReadResult read;  // samples from 0, the body's start
    ActionsRefusal refusal = ActionsRefusal::None;
    // When the body's last tick ends: it may end after its last sample.
    std::int64_t endNs = 0;
};

// One body of a session, read from `state`; on success `state` is what the
// body leaves. Every source needs a string id. A body of pauses only is
// accepted (it only waits); nothing in it is sent when it is refused.
WebDriverRead readWebDriverActions(std::istream& text, const std::string& name,
                                   const ReadOptions& options, WebDriverInputState& state);

}  // namespace quillo::pen
