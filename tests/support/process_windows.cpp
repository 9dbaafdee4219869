/*
 * Starts a child program without a window, waits for it to end and hands back its exit status with
 * what it wrote to standard output and standard error. Strings are UTF-8 at the interface and
 * become UTF-16 for the wide Windows calls. Output goes to temporary files, not to pipes read
 * while the child runs, so a child that writes a lot cannot block on a full pipe. The order
 * matters: open inheritable handles, start the child, close this process's copies, wait, then read
 * the files and delete them.
 */
#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

namespace testsupport {
namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The call without a buffer returns the length in UTF-16 units. The size is passed explicitly,
    // so no terminating null is counted and the second call fills the string exactly. A size of 0
    // would make the call fail, hence the early return for empty text.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

// Quotes one argument the way the C runtime splits the command line again.
std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so a run is held back until the next
        // character is known. Before a quote the run is doubled and one more escapes the quote
        // itself: one backslash and a quote come out as three backslashes and a quote.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so a trailing run is doubled as well; a single backslash left
    // there would escape the quote and run this argument into the next.
    out.append(2 * backslashes, L'\\');
    out += L'"';
    return out;
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string slurp(const std::string& path) {
    std::ifstream in(widen(path).c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string besideThisProgram(const std::string& name) {
    std::wstring self(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    self.resize(length);
    // The + 1 keeps the separator, so the name can be appended directly.
    return narrow(self.substr(0, self.find_last_of(L"\\/") + 1)) + name;
}

std::string temporaryPath(const std::string& stem) {
    // The process id keeps test programs running side by side apart, and the counter keeps calls
    // within one program apart, also across threads.
    static std::atomic<int> counter{0};
    wchar_t dir[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, dir);
    return narrow(dir) + "quillo-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++) + "-" + stem;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment,
                         const ProcessOptions& options) {
    // A console Ctrl-C reaches only processes sharing a console, which these
    // windowless children do not.
    if (options.interruptAfterMs > 0) {
        throw std::runtime_error("interrupting a child is not supported on Windows");
    }
    const int killAfterMs = options.killAfterMs;
    std::wstring block;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* e = strings; *e != L'\0'; e += wcslen(e) + 1) {
            // Variables with this prefix are not inherited: a child sees just those the caller
            // passes in the environment map.
            if (std::wstring_view(e).starts_with(L"QUILLO_SIM_")) continue;
            block += e;
            block += L'\0';
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : environment) {
        block += widen(name);
        block += L'=';
        block += widen(value);
        block += L'\0';
    }
    // Each entry ends in its own null; this further one ends the whole block.
    block += L'\0';

    std::wstring commandLine = quoteArgument(widen(program));
    for (const auto& arg : args) commandLine += L" " + quoteArgument(widen(arg));

    const std::string outPath = temporaryPath("stdout");
    const std::string errPath = temporaryPath("stderr");
    HANDLE in = inheritable(options.inputPath.empty() ? L"NUL" : widen(options.inputPath),
                            GENERIC_READ, OPEN_EXISTING);
    HANDLE out = INVALID_HANDLE_VALUE;
    if (options.outputToClosedPipe) {
        SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
        HANDLE reading = nullptr;
        if (!CreatePipe(&reading, &out, &inherited, 0)) {
            throw std::runtime_error("cannot make a pipe");
        }
        // With the reading end closed before the child starts, the child's writes to standard
        // output fail. No output file is created then, and result.out stays empty.
        CloseHandle(reading);
    } else {
        out = inheritable(widen(outPath), GENERIC_WRITE, CREATE_ALWAYS);
    }
    HANDLE err = inheritable(widen(errPath), GENERIC_WRITE, CREATE_ALWAYS);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(
        widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &startup, &process);
    // The child has its own inherited copies. These must be closed before the files are deleted,
    // since they were opened without delete sharing.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + program);

    const DWORD limit = killAfterMs > 0 ? static_cast<DWORD>(killAfterMs) : INFINITE;
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 137);
        // TerminateProcess returns before the process is gone, so wait again; otherwise the exit
        // code and the files might not be final.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    ProcessResult result;
    result.status = static_cast<int>(status);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    DeleteFileW(widen(outPath).c_str());
    DeleteFileW(widen(errPath).c_str());
    return result;
}

}  // namespace testsupport
