// Standard error on Windows: UTF-16 through WriteConsoleW when it is a
// console, the UTF-8 bytes when it is redirected to a file or a pipe.
#include <windows.h>

#include "console.h"
#include "utf.h"

namespace quillo::demo {

void writeError(std::string_view utf8) {
    if (utf8.empty()) return;
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::u16string wide = utf8ToUtf16(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data()),
                      static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    for (std::size_t done = 0; done < utf8.size();) {
        DWORD written = 0;
        if (!WriteFile(handle, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &written,
                       nullptr) ||
            written == 0) {
            return;
        }
        done += written;
    }
}

}  // namespace quillo::demo
