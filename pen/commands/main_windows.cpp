// quillo-pen on Windows: the arguments arrive as UTF-16 and are handed on
// as UTF-8.
#include <string>
#include <vector>

#include "cmdline/console.h"
#include "commands/commands.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args = cmdline::utf8Arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    return quillo::pen::runPen(args);
}
