// What the commands share in reading their arguments: points, the
// recording's file, the area positions must lie in, and the refusal that
// ends a command before anything is sent.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "model.h"
#include "system/system.h"

namespace quillo::pen {

// A failure before anything is sent, with its exit status.
struct Refusal {
    int status = statusBadInput;
    std::string message;
};

// Says the refusal on standard error and returns its status. A refusal may
// hold what a file or the command line gave (a name, a JSON path, a
// reader's text); its unprintable characters are escaped, so it is one
// line and inert on a terminal.
int refuse(const Refusal& refusal);

// One "X,Y" whose numbers lie from `min` to `max`; `what` names the
// expected value in the message.
std::optional<Refusal> parsePoint(const std::string& text, const std::string& what, double min,
                                  double max, std::int32_t& x, std::int32_t& y);

// Every "X,Y" of the arguments, separated by spaces; at least one.
std::optional<Refusal> parsePoints(const std::vector<std::string>& args,
                                   std::vector<Point>& points);

// Why a file cannot be opened or read, in the system's words.
std::string openFailure(int error);

// The recording's bytes: the file, or standard input for "-". Nothing is
// read yet.
std::optional<Refusal> openInput(const std::string& path, std::ifstream& file,
                                 std::istream*& input);

// A given position the pen cannot reach; `what` starts the message.
std::optional<Refusal> outsideArea(Point p, const std::optional<Area>& area, const char* what);

// Moves are cut in the input's own time, which --speed then scales: at
// this rate they come out at --rate.
inline double inputRateHz(const CommonOptions& common) { return common.rateHz / common.speed; }

// "; at --rate 240, --duration-ms up to 16666666": the longest duration the
// sample bound allows, for the message that refuses a longer one.
std::string longestDuration(double longestMs, const CommonOptions& common);

}  // namespace quillo::pen
