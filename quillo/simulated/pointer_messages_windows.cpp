// The simulated desktop's pointer messages on Windows. Which messages a
// record gives and where they go is the platform's documented routing, read
// into rules (docs/simulated-desktop.md, "Pointer messages"): a pointer that
// comes into range over a window enters it, moves and contacts give
// WM_POINTERUPDATE, _DOWN and _UP, and a pointer that leaves range, or a
// window, leaves it; a contact stays with the window it began over. The
// messages go through the system's own queue, so a window's real procedure
// and message loop receive them; a message-retrieval hook on the window's
// thread tells which posted message that thread retrieved last, the one
// the readers answer for. Everything is held in room made once: no frame
// allocates.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "simulated/desktop.h"
#include "simulated/pointer_messages.h"

namespace quillo::sim::internal {
namespace {

constexpr std::uint32_t flagNew = 0x1, flagInRange = 0x2, flagInContact = 0x4, flagDown = 0x10000,
                        flagUp = 0x40000, flagCanceled = 0x8000;
constexpr UINT messageUpdate = 0x0245, messageDown = 0x0246, messageUp = 0x0247,
               messageEnter = 0x0249, messageLeave = 0x024A;
constexpr std::uint32_t errorNoData = 232, errorDatatypeMismatch = 1629;
// POINTER_PEN_INFO or POINTER_TOUCH_INFO, after the record's type.
constexpr std::size_t infoAt = 8, infoSize = pointerTypeInfoSize - infoAt;

// One posted message and the record its readers answer with: the
// accepted record as the system hands it back (its pointer id, frame,
// device and window the system's own).
struct Posted {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM w = 0;
    LPARAM l = 0;
    std::uint32_t pointerType = 0;
    std::uint32_t pointerId = 0;
    std::array<unsigned char, infoSize> info{};
    bool taken = false;
};

// A pointer the system tracks: a pen, or a touch contact, in range.
struct Pointer {
    bool used = false;
    std::uint64_t device = 0;
    std::uint32_t recordId = 0;  // the id in the injected records
    std::uint32_t systemId = 0;  // the id in the messages
    HWND over = nullptr;         // the window it is over, or captured by
    bool captured = false;       // in contact: it stays with `over`
};

class Messages {
public:
    Messages() : queue_(std::make_unique<Posted[]>(queueRoom)) {}

    void deliver(std::uint64_t device, const unsigned char* records, std::uint32_t count) {
        const std::lock_guard lock(mutex_);
        ++frameId_;
        for (std::uint32_t i = 0; i < count; ++i) {
            deliverRecord(device, records + pointerTypeInfoSize * i);
        }
    }

    void forget(std::uint64_t device) {
        const std::lock_guard lock(mutex_);
        for (Pointer& p : pointers_) {
            if (p.used && p.device == device) p = Pointer{};
        }
    }

    // Marks the message `m` the calling thread retrieved as the current one
    // if it is one the desktop posted.
    void retrieved(const MSG& m) {
        if (m.message < messageUpdate || m.message > messageLeave) return;
        const std::lock_guard lock(mutex_);
        current_.valid = false;
        for (std::size_t k = 0; k < size_; ++k) {
            Posted& p = queue_[(first_ + k) % queueRoom];
            if (p.taken || p.window != m.hwnd || p.message != m.message || p.w != m.wParam ||
                p.l != m.lParam) {
                continue;
            }
            current_.posted = p;
            current_.valid = true;
            p.taken = true;
            break;
        }
        while (size_ > 0 && queue_[first_].taken) {
            first_ = (first_ + 1) % queueRoom;
            --size_;
        }
    }

    static std::int32_t pointerType(std::uint32_t pointerId, std::uint32_t* type) {
        if (!current_.valid || current_.posted.pointerId != pointerId || type == nullptr) {
            return fail(errorNoData);
        }
        *type = current_.posted.pointerType;
        return 1;
    }

    static std::int32_t record(std::uint32_t pointerId, std::uint32_t type, unsigned char* out,
                               std::size_t size) {
        if (!current_.valid || current_.posted.pointerId != pointerId || out == nullptr) {
            return fail(errorNoData);
        }
        if (type != 0 && type != current_.posted.pointerType) return fail(errorDatatypeMismatch);
        std::memcpy(out, current_.posted.info.data(), std::min(size, infoSize));
        return 1;
    }

private:
    // Room for the messages posted and not yet retrieved; past it the oldest
    // one's record is dropped, and its readers answer ERROR_NO_DATA, as the
    // platform's do for information "no longer available".
    static constexpr std::size_t queueRoom = 4096;
    static constexpr std::size_t pointerRoom = 64;
    static constexpr std::size_t threadRoom = 16;

    static std::int32_t fail(std::uint32_t code) {
        lastError = code;
        SetLastError(code);
        return 0;
    }

    void deliverRecord(std::uint64_t device, const unsigned char* record) {
        const auto flags = readAt<std::uint32_t>(record, offset::pointerFlags);
        const auto recordId = readAt<std::uint32_t>(record, offset::pointerId);
        // The record's flat desktop pixels on the system's screens, whose
        // flat space begins at the left-most and top-most edge, or at 0.
        const POINT at{readAt<std::int32_t>(record, offset::ptPixelLocation) +
                           std::min(0, GetSystemMetrics(SM_XVIRTUALSCREEN)),
                       readAt<std::int32_t>(record, offset::ptPixelLocation + 4) +
                           std::min(0, GetSystemMetrics(SM_YVIRTUALSCREEN))};
        Pointer* pointer = find(device, recordId);
        bool fresh = false;
        if (pointer == nullptr) {
            // A pointer the system does not track that is not in range
            // gives nothing; one with no room left is not tracked.
            if ((flags & (flagInRange | flagInContact)) == 0) return;
            pointer = add(device, recordId);
            if (pointer == nullptr) return;
            fresh = true;
        }
        const HWND target = pointer->captured ? pointer->over : ownWindowAt(at);
        if (target != pointer->over) {
            if (pointer->over != nullptr) post(*pointer, messageLeave, flags, record, at);
            pointer->over = target;
            if (target != nullptr) {
                post(*pointer, messageEnter, flags | (fresh ? flagNew : 0), record, at);
            }
        }
        const UINT message = (flags & flagDown) != 0 ? messageDown
                             : (flags & flagUp) != 0 ? messageUp
                                                     : messageUpdate;
        if (target != nullptr) post(*pointer, message, flags | (fresh ? flagNew : 0), record, at);
        if ((flags & flagDown) != 0) pointer->captured = target != nullptr;
        if ((flags & flagUp) != 0) pointer->captured = false;
        // Out of range, or cancelled: the pointer ends.
        if ((flags & flagInRange) == 0 || (flags & flagCanceled) != 0) {
            if (pointer->over != nullptr) post(*pointer, messageLeave, flags, record, at);
            *pointer = Pointer{};
        }
    }

    Pointer* find(std::uint64_t device, std::uint32_t recordId) {
        for (Pointer& p : pointers_) {
            if (p.used && p.device == device && p.recordId == recordId) return &p;
        }
        return nullptr;
    }

    Pointer* add(std::uint64_t device, std::uint32_t recordId) {
        for (Pointer& p : pointers_) {
            if (p.used) continue;
            p = Pointer{.used = true, .device = device, .recordId = recordId};
            // A new id for each new pointer, after the mouse's 1, within
            // the message's 16 bits.
            p.systemId = nextId_;
            nextId_ = nextId_ == 0xFFFF ? 2 : nextId_ + 1;
            return &p;
        }
        return nullptr;
    }

    // The window under `at`, if this process owns it: the top-most visible
    // top-level window there, then its child there. Found by geometry alone
    // (WindowFromPoint would ask each window with WM_NCHITTEST): the desktop
    // holds its locks here, and a window's thread may be waiting for them
    // in its message hook, or injecting from its window procedure.
    static HWND ownWindowAt(POINT at) {
        struct Search {
            POINT at;
            HWND found = nullptr;
        } search{at};
        EnumWindows(
            [](HWND window, LPARAM searched) -> BOOL {
                Search& s =
                    *reinterpret_cast<Search*>(searched);  // NOLINT(performance-no-int-to-ptr)
                RECT box{};
                if (!IsWindowVisible(window) || !GetWindowRect(window, &box) ||
                    !PtInRect(&box, s.at)) {
                    return TRUE;
                }
                s.found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) return nullptr;
        DWORD process = 0;
        GetWindowThreadProcessId(search.found, &process);
        if (process != GetCurrentProcessId()) return nullptr;
        HWND window = search.found;
        for (;;) {
            POINT inside = at;
            ScreenToClient(window, &inside);
            const HWND child = ChildWindowFromPointEx(
                window, inside, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
            if (child == nullptr || child == window) return window;
            window = child;
        }
    }

    void post(const Pointer& pointer, UINT message, std::uint32_t flags,
              const unsigned char* record, POINT at) {
        if (!hookThreadOf(pointer.over)) return;
        if (size_ == queueRoom) {
            first_ = (first_ + 1) % queueRoom;
            --size_;
        }
        Posted& p = queue_[(first_ + size_) % queueRoom];
        p.window = pointer.over;
        p.message = message;
        // The pointer id in the low word, the flags' low 16 bits (the
        // POINTER_MESSAGE_FLAG_* ones) in the high word; the screen
        // position in the two words of lParam.
        p.w = MAKEWPARAM(pointer.systemId, flags & 0xFFFF);
        p.l = MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y));
        p.pointerType = readAt<std::uint32_t>(record, offset::pointerType);
        p.pointerId = pointer.systemId;
        std::memcpy(p.info.data(), record + infoAt, infoSize);
        // The record's offsets, less its type before the info.
        unsigned char* info = p.info.data();
        writeAt(info, offset::pointerId - infoAt, pointer.systemId);
        writeAt(info, offset::frameId - infoAt, frameId_);
        writeAt(info, offset::pointerFlags - infoAt, flags);
        writeAt(info, offset::ptPixelLocation - infoAt, at);
        writeAt(info, offset::ptPixelLocationRaw - infoAt, at);
        writeAt(info, offset::sourceDevice - infoAt, pointer.device);
        writeAt(info, offset::hwndTarget - infoAt,
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer.over)));
        p.taken = false;
        if (PostMessageW(p.window, p.message, p.w, p.l)) ++size_;
    }

    // Hooks the message retrieval of the thread that owns `window`, once
    // per thread; false when it cannot be hooked.
    bool hookThreadOf(HWND window) {
        const DWORD thread = GetWindowThreadProcessId(window, nullptr);
        if (thread == 0) return false;
        for (std::size_t i = 0; i < hooked_; ++i) {
            if (hookedThreads_[i] == thread) return true;
        }
        if (hooked_ == threadRoom) return false;
        if (SetWindowsHookExW(WH_GETMESSAGE, &Messages::onRetrieve, nullptr, thread) == nullptr) {
            return false;
        }
        hookedThreads_[hooked_++] = thread;
        return true;
    }

    static LRESULT CALLBACK onRetrieve(int code, WPARAM removal, LPARAM message);

    std::mutex mutex_;
    std::unique_ptr<Posted[]> queue_;
    std::size_t first_ = 0, size_ = 0;
    std::array<Pointer, pointerRoom> pointers_{};
    std::uint32_t nextId_ = 2;
    std::uint32_t frameId_ = 0;
    std::array<DWORD, threadRoom> hookedThreads_{};
    std::size_t hooked_ = 0;

    // The calling thread's current pointer message.
    struct Current {
        bool valid = false;
        Posted posted;
    };
    static thread_local Current current_;
};

thread_local Messages::Current Messages::current_;

Messages& messages() {
    static Messages instance;
    return instance;
}

LRESULT CALLBACK Messages::onRetrieve(int code, WPARAM removal, LPARAM message) {
    if (code == HC_ACTION && removal == PM_REMOVE) {
        // The hook's LPARAM is the retrieved message's address.
        messages().retrieved(
            *reinterpret_cast<const MSG*>(message));  // NOLINT(performance-no-int-to-ptr)
    }
    return CallNextHookEx(nullptr, code, removal, message);
}

}  // namespace

void preparePointerMessages() { messages(); }

void deliverPointerMessages(std::uint64_t device, const unsigned char* records,
                            std::uint32_t count) {
    messages().deliver(device, records, count);
}

void forgetPointerMessages(std::uint64_t device) { messages().forget(device); }

std::int32_t currentPointerType(std::uint32_t pointerId, std::uint32_t* type) {
    return Messages::pointerType(pointerId, type);
}

std::int32_t currentPointerRecord(std::uint32_t pointerId, std::uint32_t type, unsigned char* out,
                                  std::size_t size) {
    return Messages::record(pointerId, type, out, size);
}

}  // namespace quillo::sim::internal
