// The check on Windows: a small window of its own, topmost over part of
// the primary screen, whose pointer messages (WM_POINTERENTER, _UPDATE,
// _DOWN, _UP, _LEAVE) are read with GetPointerType, GetPointerInfo,
// GetPointerPenInfo and GetPointerTouchInfo as an application reads them;
// and the system's facts an injection depends on: the build, the DPI
// awareness and each screen's scale, the session, the elevation, the
// secure desktop, the window in front. The pointer functions are bound by
// name through the library's module seam, from where the program's
// platform functions come (user32, or the simulated desktop that posts the
// messages itself), and the newer DPI functions by name from the system,
// so that a system without them (Wine lacks some) reads as one.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "check/pointer_message.h"
#include "check/probe.h"
#include "check/script.h"
#include "cmdline/utf16.h"
#include "system/system.h"
#include "windows/module_loader.h"

namespace quillo::pen::check {
namespace {

// POINT, POINTER_INFO, POINTER_PEN_INFO and POINTER_TOUCH_INFO as the
// platform documents them (x86-64).
struct PointerPoint {
    std::int32_t x, y;
};
struct PointerInfo {
    std::uint32_t pointerType, pointerId, frameId, pointerFlags;
    std::uintptr_t sourceDevice, hwndTarget;
    PointerPoint ptPixelLocation, ptHimetricLocation, ptPixelLocationRaw, ptHimetricLocationRaw;
    std::uint32_t dwTime, historyCount;
    std::int32_t inputData;
    std::uint32_t dwKeyStates;
    std::uint64_t performanceCount;
    std::int32_t buttonChangeType;
};
struct PointerPenInfo {
    PointerInfo pointerInfo;
    std::uint32_t penFlags, penMask, pressure, rotation;
    std::int32_t tiltX, tiltY;
};
struct PointerRect {
    std::int32_t left, top, right, bottom;
};
struct PointerTouchInfo {
    PointerInfo pointerInfo;
    std::uint32_t touchFlags, touchMask;
    PointerRect rcContact, rcContactRaw;
    std::uint32_t orientation, pressure;
};
static_assert(sizeof(PointerInfo) == 96 && offsetof(PointerInfo, ptPixelLocation) == 32);
static_assert(sizeof(PointerPenInfo) == 120 && offsetof(PointerPenInfo, tiltY) == 116);
static_assert(sizeof(PointerTouchInfo) == 144 && offsetof(PointerTouchInfo, pressure) == 140);
// The same layouts as the SDK's declarations.
static_assert(sizeof(PointerInfo) == sizeof(POINTER_INFO) &&
              offsetof(PointerInfo, pointerFlags) == offsetof(POINTER_INFO, pointerFlags) &&
              offsetof(PointerInfo, ptPixelLocation) == offsetof(POINTER_INFO, ptPixelLocation));
static_assert(sizeof(PointerPenInfo) == sizeof(POINTER_PEN_INFO) &&
              offsetof(PointerPenInfo, penFlags) == offsetof(POINTER_PEN_INFO, penFlags) &&
              offsetof(PointerPenInfo, tiltY) == offsetof(POINTER_PEN_INFO, tiltY));
static_assert(sizeof(PointerTouchInfo) == sizeof(POINTER_TOUCH_INFO) &&
              offsetof(PointerTouchInfo, pressure) == offsetof(POINTER_TOUCH_INFO, pressure));

constexpr std::uint32_t ptTouch = 2, ptPen = 3;
// The portable reading's constants are the SDK's.
static_assert(wmPointerUpdate == WM_POINTERUPDATE && wmPointerDown == WM_POINTERDOWN &&
              wmPointerUp == WM_POINTERUP && wmPointerEnter == WM_POINTERENTER &&
              wmPointerLeave == WM_POINTERLEAVE);
static_assert(pointerFlagInRange == POINTER_FLAG_INRANGE &&
              pointerFlagInContact == POINTER_FLAG_INCONTACT &&
              pointerFlagFirstButton == POINTER_FLAG_FIRSTBUTTON &&
              pointerFlagSecondButton == POINTER_FLAG_SECONDBUTTON &&
              pointerFlagCanceled == POINTER_FLAG_CANCELED);
static_assert(penFlagBarrel == PEN_FLAG_BARREL && penFlagInverted == PEN_FLAG_INVERTED &&
              penFlagEraser == PEN_FLAG_ERASER);
static_assert(ptTouch == PT_TOUCH && ptPen == PT_PEN);

using GetPointerTypeFn = BOOL(WINAPI*)(std::uint32_t, std::uint32_t*);
using GetPointerInfoFn = BOOL(WINAPI*)(std::uint32_t, PointerInfo*);
using GetPointerPenInfoFn = BOOL(WINAPI*)(std::uint32_t, PointerPenInfo*);
using GetPointerTouchInfoFn = BOOL(WINAPI*)(std::uint32_t, PointerTouchInfo*);
using GetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)();
using GetAwarenessFromDpiAwarenessContextFn = int(WINAPI*)(HANDLE);
using AreDpiAwarenessContextsEqualFn = BOOL(WINAPI*)(HANDLE, HANDLE);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
using WineGetVersionFn = const char*(CDECL*)();

template <typename Function>
Function bound(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A pointer function of `module` from the module seam.
template <typename Function>
Function pointerFunction(platform::ModuleHandle module, const char* name) {
    if (module == nullptr) return nullptr;
    // The seam's generic pointer is converted back to the function's type.
    return reinterpret_cast<Function>(platform::findProc(module, name));
}

HMODULE systemModule(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::string narrow(const wchar_t* text) {
    std::u16string wide;
    for (const wchar_t* c = text; *c != L'\0'; ++c) wide.push_back(static_cast<char16_t>(*c));
    return cmdline::utf16ToUtf8(wide);
}

std::string size(LONG width, LONG height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Each screen: its name, size, place and scale.
struct Screens {
    GetDpiForMonitorFn dpiForMonitor = nullptr;
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<double> scales;
};

BOOL CALLBACK noteScreen(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    // The callback's data comes as an LPARAM.
    auto& screens = *reinterpret_cast<Screens*>(data);  // NOLINT(performance-no-int-to-ptr)
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    const RECT& r = info.rcMonitor;
    std::string text = size(r.right - r.left, r.bottom - r.top) + " at " + std::to_string(r.left) +
                       "," + std::to_string(r.top);
    UINT dpiX = 0, dpiY = 0;
    // MDT_EFFECTIVE_DPI: the scale the user chose.
    if (screens.dpiForMonitor != nullptr && screens.dpiForMonitor(monitor, 0, &dpiX, &dpiY) == 0 &&
        dpiX > 0) {
        const double scale = dpiX / 96.0;
        screens.scales.push_back(scale);
        text += ", scale " + std::to_string(dpiX * 100 / 96) + " %";
    } else {
        text += ", scale unknown";
    }
    if (info.dwFlags & MONITORINFOF_PRIMARY) text += ", primary";
    screens.shown.emplace_back("screen " + narrow(info.szDevice), text);
    return TRUE;
}

std::string windowName(HWND window) {
    if (window == nullptr) return "none";
    wchar_t title[128] = {}, kind[128] = {};
    GetWindowTextW(window, title, 128);
    GetClassNameW(window, kind, 128);
    std::string text = narrow(title);
    text.insert(text.begin(), '"');
    text += "\" (";
    text += narrow(kind);
    text += ')';
    return text;
}

class WindowsProbe : public Probe {
public:
    WindowsProbe() {
        const platform::ModuleHandle user32 = platform::loadSystemModule("user32.dll");
        pointerType_ = pointerFunction<GetPointerTypeFn>(user32, "GetPointerType");
        pointerInfo_ = pointerFunction<GetPointerInfoFn>(user32, "GetPointerInfo");
        penInfo_ = pointerFunction<GetPointerPenInfoFn>(user32, "GetPointerPenInfo");
        touchInfo_ = pointerFunction<GetPointerTouchInfoFn>(user32, "GetPointerTouchInfo");
    }
    ~WindowsProbe() override {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    WindowsProbe(const WindowsProbe&) = delete;
    WindowsProbe& operator=(const WindowsProbe&) = delete;

    // The window, topmost near the primary screen's top-left corner, in
    // front. A window that cannot be made is said once the pen and the
    // fingers exist to be checked: without them the system's want of
    // injection is the news.
    void open() { windowError_ = makeWindow(); }

    std::optional<std::string> devicesReady() override { return windowError_; }

private:
    std::optional<std::string> makeWindow() {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof kind;
        kind.lpfnWndProc = &WindowsProbe::windowProcedure;
        kind.hInstance = instance;
        kind.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        kind.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        kind.lpszClassName = L"quillo-pen check";
        if (RegisterClassExW(&kind) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return "check: cannot register the check's window class (error " +
                   std::to_string(GetLastError()) + ")";
        }
        MONITORINFO primary{};
        primary.cbSize = sizeof primary;
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
        window_ = CreateWindowExW(WS_EX_TOPMOST, kind.lpszClassName, L"quillo-pen check",
                                  WS_POPUP | WS_VISIBLE, primary.rcWork.left + 60,
                                  primary.rcWork.top + 60, areaWidth, areaHeight, nullptr, nullptr,
                                  instance, this);
        if (window_ == nullptr) {
            return "check: cannot create the check's window (error " +
                   std::to_string(GetLastError()) + ")";
        }
        SetForegroundWindow(window_);
        BringWindowToTop(window_);
        UpdateWindow(window_);
        POINT corner{0, 0};
        ClientToScreen(window_, &corner);
        corner_ = corner;
        // Flat desktop pixels begin at the left-most and top-most screen
        // edge, or at 0.
        const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        flatX_ = corner.x - (left < 0 ? left : 0);
        flatY_ = corner.y - (top < 0 ? top : 0);
        pump(100, nullptr);
        return std::nullopt;
    }

public:
    std::int32_t originX() const override { return flatX_; }
    std::int32_t originY() const override { return flatY_; }

    std::vector<Observation> collect(const Enough& enough, int waitMs) override {
        noteFront();
        pump(waitMs, &enough);
        noteFront();
        std::vector<Observation> arrived;
        arrived.swap(arrived_);
        return arrived;
    }

    CheckFacts facts() override {
        CheckFacts facts;
        facts.backend = "windows";
        facts.area = "a window of " + size(areaWidth, areaHeight) + " at " +
                     std::to_string(corner_.x) + "," + std::to_string(corner_.y) +
                     " (screen pixels)";
        facts.originX = corner_.x;
        facts.originY = corner_.y;
        facts.system.emplace_back("Windows", version());
        facts.system.emplace_back("window", windowError_ ? windowError_->substr(7)
                                                         : size(areaWidth, areaHeight) + " at " +
                                                               std::to_string(corner_.x) + "," +
                                                               std::to_string(corner_.y));
        facts.system.emplace_back("DPI awareness", dpiAwareness());
        Screens screens;
        screens.dpiForMonitor =
            bound<GetDpiForMonitorFn>(systemModule(L"shcore.dll"), "GetDpiForMonitor");
        EnumDisplayMonitors(nullptr, nullptr, noteScreen, reinterpret_cast<LPARAM>(&screens));
        facts.system.insert(facts.system.end(), screens.shown.begin(), screens.shown.end());
        facts.scales = screens.scales;
        facts.remoteSession = GetSystemMetrics(SM_REMOTESESSION) != 0;
        facts.system.emplace_back("session",
                                  facts.remoteSession ? "remote (Remote Desktop)" : "console");
        facts.system.emplace_back("elevated", elevation());
        facts.secureDesktop = inputOnSecureDesktop();
        facts.system.emplace_back("secure desktop", facts.secureDesktop ? "has the input" : "no");
        facts.otherWindow = !inFront_.empty();
        facts.system.emplace_back("in front", window_ == nullptr ? "not known (no window)"
                                              : inFront_.empty() ? "the check's window"
                                                                 : inFront_);
        std::string functions;
        for (const auto& [name, present] :
             {std::pair{"GetPointerType", pointerType_ != nullptr},
              std::pair{"GetPointerInfo", pointerInfo_ != nullptr},
              std::pair{"GetPointerPenInfo", penInfo_ != nullptr},
              std::pair{"GetPointerTouchInfo", touchInfo_ != nullptr}}) {
            if (!present) functions += std::string(functions.empty() ? "" : ", ") + name;
        }
        facts.system.emplace_back("pointer messages",
                                  std::to_string(messages_) + " read" +
                                      (unread_ > 0 ? ", " + std::to_string(unread_) +
                                                         " that GetPointer*Info did not answer"
                                                   : "") +
                                      (functions.empty() ? "" : "; missing: " + functions));
        facts.missingReaders = functions;
        return facts;
    }

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            // The message's LPARAM is the record's address.
            const auto* create =
                reinterpret_cast<const CREATESTRUCTW*>(l);  // NOLINT(performance-no-int-to-ptr)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        // The window's user data holds the probe's address.
        auto* probe = reinterpret_cast<WindowsProbe*>(  // NOLINT(performance-no-int-to-ptr)
            GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
            case wmPointerUpdate:
            case wmPointerDown:
            case wmPointerUp:
            case wmPointerEnter:
            case wmPointerLeave:
                if (probe != nullptr) probe->read(message, LOWORD(w));
                return 0;
            default:
                return DefWindowProcW(window, message, w, l);
        }
    }

    // Dispatches messages for up to `waitMs`, and no longer than 20 ms
    // after `enough` holds for what arrived.
    void pump(int waitMs, const Enough* enough) {
        const ULONGLONG start = GetTickCount64();
        ULONGLONG until = start + static_cast<ULONGLONG>(waitMs);
        bool settled = false;
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            const ULONGLONG now = GetTickCount64();
            if (!settled && enough != nullptr && (*enough)(arrived_)) {
                settled = true;
                if (now + 20 < until) until = now + 20;
            }
            if (now >= until) return;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now),
                                      QS_ALLINPUT);
        }
    }

    void read(UINT message, std::uint32_t id) {
        ++messages_;
        std::uint32_t type = 0;
        if (pointerType_ == nullptr || !pointerType_(id, &type)) {
            ++unread_;
            return;
        }
        if (type != ptPen && type != ptTouch) return;  // the mouse or a touchpad: not the check's
        PointerInfo info{};
        if (pointerInfo_ == nullptr || !pointerInfo_(id, &info)) {
            ++unread_;
            return;
        }
        PointerFrame frame;
        frame.pointerId = info.pointerId;
        frame.pointerFlags = info.pointerFlags;
        frame.screenX = info.ptPixelLocation.x;
        frame.screenY = info.ptPixelLocation.y;
        if (type == ptPen) {
            PointerPenInfo pen{};
            if (penInfo_ == nullptr || !penInfo_(id, &pen)) {
                ++unread_;
                return;
            }
            frame.device = Device::Pen;
            frame.penFlags = pen.penFlags;
            frame.pressure = pen.pressure;
            frame.rotation = pen.rotation;
            frame.tiltX = pen.tiltX;
            frame.tiltY = pen.tiltY;
        } else {
            PointerTouchInfo touch{};
            if (touchInfo_ == nullptr || !touchInfo_(id, &touch)) {
                ++unread_;
                return;
            }
            frame.device = Device::Touch;
        }
        arrived_.push_back(fromPointerMessage(message, frame, corner_.x, corner_.y));
    }

    // Notes the first other window found in front of the check's or under
    // the area's centre.
    void noteFront() {
        if (!inFront_.empty() || window_ == nullptr) return;
        const POINT centre{corner_.x + areaWidth / 2, corner_.y + areaHeight / 2};
        HWND under = WindowFromPoint(centre);
        if (under != nullptr) under = GetAncestor(under, GA_ROOT);
        if (under != window_) inFront_ = windowName(under) + " over the check's window";
    }

    static std::string version() {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        std::string text = "unknown";
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (auto get = bound<RtlGetVersionFn>(ntdll, "RtlGetVersion"); get && get(&info) == 0) {
            text = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
                   "." + std::to_string(info.dwBuildNumber);
            // Version 1809 is build 17763, the first with synthetic pointers.
            if (info.dwMajorVersion < 10 ||
                (info.dwMajorVersion == 10 && info.dwBuildNumber < 17763)) {
                text += " (older than 1809: no synthetic pointer injection)";
            }
        }
        if (auto wine = bound<WineGetVersionFn>(ntdll, "wine_get_version")) {
            text += " (Wine " + std::string(wine()) + ")";
        }
        return text;
    }

    static std::string dpiAwareness() {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        auto context =
            bound<GetThreadDpiAwarenessContextFn>(user32, "GetThreadDpiAwarenessContext");
        auto awareness = bound<GetAwarenessFromDpiAwarenessContextFn>(
            user32, "GetAwarenessFromDpiAwarenessContext");
        auto equal = bound<AreDpiAwarenessContextsEqualFn>(user32, "AreDpiAwarenessContextsEqual");
        if (context == nullptr || awareness == nullptr) return "unknown (before Windows 10 1607)";
        const HANDLE current = context();
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, a handle of value -4.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        const auto perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
        if (equal != nullptr && equal(current, perMonitorV2)) return "per-monitor v2";
        switch (awareness(current)) {
            case 0:
                return "unaware (positions are scaled by the system)";
            case 1:
                return "system (positions on other screens are scaled)";
            case 2:
                return "per-monitor";
            default:
                return "unknown";
        }
    }

    static std::string elevation() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "unknown";
        TOKEN_ELEVATION elevated{};
        DWORD length = 0;
        const bool known =
            GetTokenInformation(token, TokenElevation, &elevated, sizeof elevated, &length) != 0;
        CloseHandle(token);
        if (!known) return "unknown";
        return elevated.TokenIsElevated != 0 ? "yes (run as administrator)" : "no";
    }

    GetPointerTypeFn pointerType_ = nullptr;
    GetPointerInfoFn pointerInfo_ = nullptr;
    GetPointerPenInfoFn penInfo_ = nullptr;
    GetPointerTouchInfoFn touchInfo_ = nullptr;
    HWND window_ = nullptr;
    POINT corner_{0, 0};
    std::int32_t flatX_ = 0, flatY_ = 0;
    std::vector<Observation> arrived_;
    std::size_t messages_ = 0, unread_ = 0;
    std::string inFront_;
    std::optional<std::string> windowError_;
};

}  // namespace

std::variant<std::unique_ptr<Probe>, std::string> openProbe(const std::string& backend) {
    if (backend != "windows") return uncheckable(backend);
    auto probe = std::make_unique<WindowsProbe>();
    probe->open();
    return probe;
}

}  // namespace quillo::pen::check
