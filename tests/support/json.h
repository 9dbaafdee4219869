// The simulated desktop's trace lines in tests, read with nlohmann/json.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Json = nlohmann::json;

// Parses one JSON value; throws on anything malformed or on trailing text.
inline Json parseJson(std::string_view text) { return Json::parse(text); }

// Parses a file of one JSON value per line.
inline std::vector<Json> readJsonLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(parseJson(line));
    return lines;
}

}  // namespace testsupport
