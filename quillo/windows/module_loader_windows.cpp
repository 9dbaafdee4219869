// Module seam on Windows: modules come from the system directory only, so a
// DLL of the same name beside the program or on PATH is never loaded.
#include <windows.h>

#include <string>

#include "windows/module_loader.h"

namespace quillo::platform {

ModuleHandle loadSystemModule(const char* name) {
    std::wstring wide;
    for (const char* c = name; *c != '\0'; ++c) wide.push_back(static_cast<wchar_t>(*c));
    return LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

GenericProc findProc(ModuleHandle module, const char* name) {
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name);
    return reinterpret_cast<GenericProc>(proc);
}

}  // namespace quillo::platform
