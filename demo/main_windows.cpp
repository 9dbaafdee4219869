// quillo-demo on Windows: the arguments arrive as UTF-16 and are handed on
// as UTF-8.
#include <string>
#include <vector>

#include "cmdline/console.h"
#include "demo.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args = cmdline::utf8Arguments(argc, argv);
    const std::string programPath = args.empty() ? "quillo-demo" : args.front();
    if (!args.empty()) args.erase(args.begin());
    return quillo::demo::runDemo(programPath, args);
}
