// WebDriver's errors: the protocol's table of error codes and the HTTP
// status each is answered with, and the one place their answers are built.
#pragma once

#include <string>
#include <string_view>

namespace quillo::pen::serve {

enum class ErrorCode : unsigned char {
    InvalidArgument,
    InvalidSessionId,
    MoveTargetOutOfBounds,
    NoSuchElement,
    SessionNotCreated,
    UnknownCommand,
    UnknownError,
    UnknownMethod,
    UnsupportedOperation,
};

struct ErrorEntry {
    std::string_view name;  // the JSON error code: "invalid argument"
    int httpStatus;
    ErrorCode code;
};

const ErrorEntry& errorEntry(ErrorCode code);

// What the server answers a request: an HTTP status and a JSON body.
struct Reply {
    int status = 200;
    std::string body;
};

// {"value": value}, with status 200.
Reply success(const std::string& valueJson);

// {"value": {"error", "message", "stacktrace"}} with the code's status.
Reply failure(ErrorCode code, const std::string& message);

// A refusal before a request reaches WebDriver (a foreign Host or Origin, a
// body too large): the same object, with its own HTTP status.
Reply refusal(int httpStatus, const std::string& message);

}  // namespace quillo::pen::serve
