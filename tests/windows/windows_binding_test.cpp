// The real Windows binding, run on the system itself (under Wine in CI, a
// system without pen injection): what it finds, what it reports missing,
// where it loads its DLLs from, and the application manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillo/quillo.h"
#include "support/process.h"
#include "support/wine.h"
#include "windows/platform_functions.h"

namespace {

using testsupport::underWine;

namespace fs = std::filesystem;
using quillo::platform::platformFunctions;

TEST(WindowsBinding, FindsTheDisplayFunctionsAndTheForegroundWindow) {
    const auto& api = platformFunctions();
    // ASSERT stops the test here, because the lines below call through these pointers and a null
    // one would crash the whole run.
    ASSERT_NE(api.EnumDisplayDevicesW, nullptr);
    ASSERT_NE(api.EnumDisplaySettingsExW, nullptr);
    ASSERT_NE(api.GetForegroundWindow, nullptr);
    ASSERT_NE(api.GetLastError, nullptr);
    EXPECT_EQ(api.GetForegroundWindow(), reinterpret_cast<std::uintptr_t>(GetForegroundWindow()));
    // Last-error is kept per thread, so the value must be set and read with no other call in
    // between that could change it.
    SetLastError(1234);
    EXPECT_EQ(api.GetLastError(), 1234u);
}

TEST(WindowsBinding, CapturesTheDesktopOfTheSystem) {
    const auto screens = quillo::GetScreenSet();
    // The capture above has already run by this point, so a system other than Wine still exercises
    // it and skips only the comparison with a known layout.
    if (!underWine()) GTEST_SKIP() << "the layout is known only under Wine";
    ASSERT_EQ(screens.count, 1);
    const auto [screen, error] = screens.GetScreen(0);
    EXPECT_FALSE(error);
    EXPECT_EQ(screen.Uid, "000000");
    EXPECT_EQ(screen.Width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(screen.Height, GetSystemMetrics(SM_CYSCREEN));
}

TEST(WindowsBinding, ReportsTheMissingPenInjection) {
    if (!underWine()) GTEST_SKIP() << "Windows 10 1809 and later have pen injection";
    const auto& api = platformFunctions();
    EXPECT_EQ(api.CreateSyntheticPointerDevice, nullptr);
    EXPECT_EQ(api.InjectSyntheticPointerInput, nullptr);
    EXPECT_EQ(api.DestroySyntheticPointerDevice, nullptr);
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    EXPECT_EQ(pointer, nullptr);
    // The whole text is compared, so a change of wording in the library must be made here and in
    // windows_program_test.cpp, which expects the same sentence after its own prefix.
    EXPECT_EQ(error.Text(),
              "CreateSyntheticPointerDevice is not available: synthetic pen input needs "
              "Windows 10 version 1809 or later");
}

// Windows ties the plain DLL search to the folder of the running executable, so the check needs a
// child process started from a copy; this process could only test its own folder.
TEST(WindowsBinding, LoadsNoDllPlantedBesideTheProgram) {
    // The probe runs from a folder of its own with a fake user32.dll that
    // offers pen injection, and a probe DLL that only a search of the
    // program's folder finds.
    const fs::path dir = fs::path(testsupport::temporaryPath("planted"));
    fs::create_directories(dir);
    const fs::path here = fs::path(testsupport::besideThisProgram(""));
    // copy_file throws if the target exists, so the folder must not hold files from an earlier
    // run.
    fs::copy_file(here / "binding_probe.exe", dir / "binding_probe.exe");
    fs::copy_file(here / "planted_user32.dll", dir / "user32.dll");
    fs::copy_file(here / "planted_user32.dll", dir / "quillo_probe.dll");

    auto run = testsupport::runProcess((dir / "binding_probe.exe").string(), {});
    // Removed before the assertions, since a failing ASSERT returns from the test at once and
    // would leave the folder behind.
    fs::remove_all(dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // Without this, "probeThroughSeam=0\r\n" would not contain the expected
    // "probeThroughSeam=0\n".
    std::erase(run.out, '\r');  // the probe writes text-mode lines
    // The plain search finds the probe beside the program; the seam does not.
    EXPECT_NE(run.out.find("probeThroughPlainSearch=1\n"), std::string::npos) << run.out;
    // The plain search succeeding proves that the planted file can be loaded, so a 0 here means it
    // was not looked for. The probe asks the seam first, because a DLL already loaded could be
    // found again by its name.
    EXPECT_NE(run.out.find("probeThroughSeam=0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("EnumDisplayDevicesW=1\n"), std::string::npos) << run.out;
    // Elsewhere the system's own user32.dll may offer this function, and a 1 would not tell it
    // from the planted one.
    if (underWine()) {
        EXPECT_NE(run.out.find("CreateSyntheticPointerDevice=0\n"), std::string::npos) << run.out;
    }
    // The probe prints this line last, so everything after the 7 characters of "user32=" is the
    // path.
    const auto user32 = run.out.substr(run.out.find("user32=") + 7);
    EXPECT_EQ(user32.find(dir.string()), std::string::npos) << user32;
    // The first letter is left out so that both "System32" and "system32" match.
    EXPECT_NE(user32.find("ystem32"), std::string::npos) << user32;
}

// Maps the module as data, so none of its code runs. The result is empty both when the module
// cannot be opened and when it has no such resource.
std::string manifestIn(const std::wstring& module) {
    HMODULE image = LoadLibraryExW(module.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr) return {};
    std::string text;
    if (HRSRC resource = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, resource)));
        // The bytes lie inside the mapping and carry no terminating zero, so they are copied by
        // size before FreeLibrary.
        text.assign(bytes, SizeofResource(image, resource));
    }
    FreeLibrary(image);
    return text;
}

TEST(WindowsManifest, IsEmbeddedInTheProgram) {
    // Binary mode keeps the line ends as they are, which the byte-for-byte comparison below needs.
    std::ifstream file(QUILLO_MANIFEST_PATH, std::ios::binary);
    std::ostringstream expected;
    expected << file.rdbuf();
    // An unreadable manifest file and a failed manifestIn both give an empty string, and two empty
    // strings would pass as equal.
    ASSERT_FALSE(expected.str().empty());
    const std::string path = testsupport::besideThisProgram("quillo-demo.exe");
    const std::string embedded = manifestIn(std::wstring(path.begin(), path.end()));
    EXPECT_EQ(embedded, expected.str());
    EXPECT_NE(embedded.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">PerMonitorV2</dpiAwareness>"),
              std::string::npos);
}

TEST(WindowsManifest, MakesTheProcessPerMonitorDpiAware) {
    // This test program carries the same manifest as the demo.
    EXPECT_TRUE(IsProcessDPIAware());
    using GetContext = void*(WINAPI*)();
    using GetAwareness = int(WINAPI*)(void*);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // Looked up at run time, because a direct import would keep the program from starting where
    // user32.dll lacks the function.
    auto getContext = reinterpret_cast<GetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    auto getAwareness = reinterpret_cast<GetAwareness>(reinterpret_cast<void (*)()>(
        GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (getContext == nullptr || getAwareness == nullptr) GTEST_SKIP() << "no DPI contexts";
    EXPECT_EQ(getAwareness(getContext()), 2);  // DPI_AWARENESS_PER_MONITOR_AWARE
}

}  // namespace
