// How a fuzz input becomes a command line: arguments separated by NUL bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::vector<std::string> decodeArguments(std::string_view input) {
    std::vector<std::string> args;
    if (input.empty()) return args;
    for (;;) {
        const auto end = input.find('\0');
        args.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos) return args;
        input.remove_prefix(end + 1);
    }
}

}  // namespace fuzz
