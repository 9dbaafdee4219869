// quillo-demo on Windows: the arguments arrive as UTF-16 and are handed on
// as UTF-8.
#include <string>
#include <vector>

#include "demo.h"
#include "utf.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        static_assert(sizeof(wchar_t) == sizeof(char16_t));
        std::u16string wide;
        for (const wchar_t* c = argv[i]; *c != L'\0'; ++c) wide += static_cast<char16_t>(*c);
        args.push_back(quillo::demo::utf16ToUtf8(wide));
    }
    const std::string programPath = args.empty() ? "quillo-demo" : args.front();
    if (!args.empty()) args.erase(args.begin());
    return quillo::demo::runDemo(programPath, args);
}
