// The error table, as the WebDriver text lists its codes and statuses.
#include "serve/errors.h"

#include <nlohmann/json.hpp>

namespace quillo::pen::serve {
namespace {

constexpr ErrorEntry errorTable[] = {
    {"invalid argument", 400, ErrorCode::InvalidArgument},
    {"invalid session id", 404, ErrorCode::InvalidSessionId},
    {"move target out of bounds", 500, ErrorCode::MoveTargetOutOfBounds},
    {"no such element", 404, ErrorCode::NoSuchElement},
    {"session not created", 500, ErrorCode::SessionNotCreated},
    {"unknown command", 404, ErrorCode::UnknownCommand},
    {"unknown error", 500, ErrorCode::UnknownError},
    {"unknown method", 405, ErrorCode::UnknownMethod},
    {"unsupported operation", 500, ErrorCode::UnsupportedOperation},
};

std::string errorObject(std::string_view name, const std::string& message) {
    nlohmann::json error = {{"error", name}, {"message", message}, {"stacktrace", ""}};
    return nlohmann::json{{"value", std::move(error)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const ErrorEntry& errorEntry(ErrorCode code) {
    for (const ErrorEntry& entry : errorTable) {
        if (entry.code == code) return entry;
    }
    return errorTable[static_cast<std::size_t>(ErrorCode::UnknownError)];
}

Reply success(const std::string& valueJson) { return {200, R"({"value":)" + valueJson + "}"}; }

Reply failure(ErrorCode code, const std::string& message) {
    const ErrorEntry& entry = errorEntry(code);
    return {entry.httpStatus, errorObject(entry.name, message)};
}

Reply refusal(int httpStatus, const std::string& message) {
    return {httpStatus, errorObject("unknown error", message)};
}

}  // namespace quillo::pen::serve
