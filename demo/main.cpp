// quillo-demo: draws two circles with a synthetic pen on the first screen.
#include <string>
#include <vector>

#include "demo.h"

int main(int argc, char** argv) {
    const std::string programPath = argc > 0 ? argv[0] : "quillo-demo";
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quillo::demo::runDemo(programPath, args);
}
