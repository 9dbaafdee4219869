// The commands, one function each, and the table that dispatches to them:
// a new command is its options in the command line, a file of its own and
// a row here.
#pragma once

#include <span>

#include "commands/arguments.h"
#include "commands/command_line.h"
#include "commands/perform.h"

namespace quillo::pen {

int runScreens(CommandLine& line);
int runPlay(CommandLine& line);
int runDraw(CommandLine& line);
int runTouch(CommandLine& line);
int runTap(CommandLine& line);
int runCheck(CommandLine& line);

struct CommandEntry {
    Command command;
    int (*run)(CommandLine& line);
};

inline constexpr CommandEntry commandTable[] = {
    {Command::Screens, runScreens}, {Command::Play, runPlay}, {Command::Draw, runDraw},
    {Command::Touch, runTouch},     {Command::Tap, runTap},   {Command::Check, runCheck},
};

}  // namespace quillo::pen
