// A WebDriver session: where its positions land, its timeouts, and the
// input state it keeps between requests, with the held run that performs
// its actions on the devices made for it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "formats/webdriver_actions_reader.h"
#include "run/player.h"
#include "serve/capabilities.h"
#include "serve/errors.h"
#include "system/priority.h"
#include "system/system.h"

namespace quillo::pen::serve {

struct SessionSettings {
    Target target;
    double rateHz = 240;
    std::int64_t keepaliveNs = 50'000'000;
    // How the thread that sends a body's frames is raised.
    PriorityWish priority = PriorityWish::High;
};

// What ending a session came to: the lifts, and which devices it had.
struct SessionEnd {
    PlayResult lifted;
    bool pen = false, touch = false;
};

class Session {
public:
    Session(std::string id, const SessionSettings& settings, Area area, Timeouts timeouts);
    ~Session();

    const std::string& id() const { return id_; }
    const Area& area() const { return area_; }
    Timeouts& timeouts() { return timeouts_; }

    // Reads the body against the input state and performs it; the answer.
    Reply performActions(const std::string& body, const std::function<bool()>& interrupted);
    // Lifts what is held and forgets the input state.
    Reply releaseActions();
    // Lifts what is held and releases the devices.
    SessionEnd end();

private:
    std::optional<Reply> makeDevices(bool pen, bool touch);
    Reply liftFailure(const PlayResult& result, const std::string& during);

    std::string id_;
    SessionSettings settings_;
    Area area_;
    Timeouts timeouts_;
    WebDriverInputState input_;
    std::unique_ptr<PenSink> pen_;
    std::unique_ptr<TouchSink> touch_;
    std::unique_ptr<HeldRun> run_;
};

}  // namespace quillo::pen::serve
