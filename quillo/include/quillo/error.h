// The error value returned beside results: empty, or a short text.
#pragma once

#include <string>
#include <utility>

namespace quillo {

class Error {
public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)), failed_(true) {}

    explicit operator bool() const { return failed_; }
    const std::string& Text() const { return text_; }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string text_;
    bool failed_ = false;
};

}  // namespace quillo
