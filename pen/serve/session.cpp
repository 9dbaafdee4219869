// A session's commands on its input state: the body read into samples from
// the state, the devices made when first needed, the held run performing
// them on play's schedule.
#include "serve/session.h"

#include <sstream>

namespace quillo::pen::serve {
namespace {

ErrorCode codeOf(ActionsRefusal refusal) {
    switch (refusal) {
        case ActionsRefusal::NoSuchElement:
            return ErrorCode::NoSuchElement;
        case ActionsRefusal::MoveTargetOutOfBounds:
            return ErrorCode::MoveTargetOutOfBounds;
        case ActionsRefusal::UnsupportedOperation:
            return ErrorCode::UnsupportedOperation;
        default:
            return ErrorCode::InvalidArgument;
    }
}

}  // namespace

Session::Session(std::string id, const SessionSettings& settings, Area area, Timeouts timeouts)
    : id_(std::move(id)),
      settings_(settings),
      area_(std::move(area)),
      timeouts_(timeouts),
      run_(std::make_unique<HeldRun>(systemClock(), settings.keepaliveNs)) {}

Session::~Session() { (void)end(); }

std::optional<Reply> Session::makeDevices(bool pen, bool touch) {
    if (pen && !pen_) {
        auto [made, err] = createPen(settings_.target);
        if (err) return failure(ErrorCode::UnknownError, "cannot create the pen: " + err.Text());
        pen_ = std::move(made);
    }
    if (touch && !touch_) {
        auto [made, err] = createTouch(settings_.target, maxTouchContacts);
        if (err) {
            return failure(ErrorCode::UnknownError,
                           "cannot create the touch device: " + err.Text());
        }
        touch_ = std::move(made);
    }
    run_->attach({pen_.get(), touch_.get()});
    return std::nullopt;
}

Reply Session::liftFailure(const PlayResult& result, const std::string& during) {
    std::string message = during;
    if (result.error) message += ": " + result.error.Text();
    if (result.liftError) {
        message += "; lifting failed: " + result.liftError.Text();
    } else {
        message += "; what was held was lifted";
    }
    return failure(ErrorCode::UnknownError, message);
}

Reply Session::performActions(const std::string& body, const std::function<bool()>& interrupted) {
    std::istringstream text(body);
    ReadOptions options;
    options.rateHz = settings_.rateHz;
    options.area = area_;
    WebDriverRead read;
    try {
        read = readWebDriverActions(text, "the body", options, input_);
    } catch (const std::bad_alloc&) {
        return failure(ErrorCode::UnsupportedOperation, "not enough memory for the body's samples");
    }
    if (read.refusal != ActionsRefusal::None) {
        return failure(codeOf(read.refusal), read.read.error.Text());
    }
    if (auto refused = makeDevices(!read.read.samples.empty(), !read.read.touch.empty())) {
        input_ = {};
        (void)run_->release();
        return *refused;
    }
    PlayOptions play;
    play.endNs = read.read.endNs;
    play.interrupted = interrupted;
    // The frames go out on a thread of their own, raised as play's are;
    // this one, and the sockets, stay at the process's priority.
    PlayResult result;
    sendRaised(
        settings_.priority,
        [&] { result = run_->perform(read.read.samples, read.read.touch, play); }, [] {});
    if (result.error || result.interrupted) {
        // Everything was lifted: the state starts again.
        input_ = {};
        return liftFailure(result, result.interrupted ? "the server is ending" : "a frame failed");
    }
    return success("null");
}

Reply Session::releaseActions() {
    input_ = {};
    const PlayResult result = run_->release();
    if (result.error || result.liftError) return liftFailure(result, "releasing");
    return success("null");
}

SessionEnd Session::end() {
    SessionEnd out;
    out.pen = pen_ != nullptr;
    out.touch = touch_ != nullptr;
    input_ = {};
    if (run_) out.lifted = run_->release();
    run_.reset();
    pen_.reset();
    touch_.reset();
    return out;
}

}  // namespace quillo::pen::serve
