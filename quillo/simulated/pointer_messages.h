// The pointer messages of the frames the simulated desktop accepts, in the
// Windows build only: each accepted record is posted with the system's own
// PostMessageW as the WM_POINTER* messages Windows gives such a frame, to
// the window of this process under the point (or, while a contact lasts,
// the one it began over), and GetPointerType, GetPointerInfo,
// GetPointerPenInfo and GetPointerTouchInfo answer for the pointer message
// the calling thread retrieved last. Windows of other processes get
// nothing: the records their readers would ask for live here.
#pragma once

#ifdef _WIN32

#include <cstddef>
#include <cstdint>

namespace quillo::sim::internal {

// Makes the room the messages are held in, so that no frame allocates.
void preparePointerMessages();

// Posts the messages of an accepted frame: `count` records of `device`, in
// the platform's layout.
void deliverPointerMessages(std::uint64_t device, const unsigned char* records,
                            std::uint32_t count);

// Stops tracking the pointers of a device that is destroyed.
void forgetPointerMessages(std::uint64_t device);

// GetPointerType: the type of the pointer of the current message.
std::int32_t currentPointerType(std::uint32_t pointerId, std::uint32_t* type);

// GetPointerInfo (`type` 0), GetPointerPenInfo (`type` PT_PEN) and
// GetPointerTouchInfo (`type` PT_TOUCH): the first `size` bytes of the
// current message's POINTER_PEN_INFO or POINTER_TOUCH_INFO into `out`.
std::int32_t currentPointerRecord(std::uint32_t pointerId, std::uint32_t type, unsigned char* out,
                                  std::size_t size);

}  // namespace quillo::sim::internal

#endif
