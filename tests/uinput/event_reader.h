// The other end of a uinput device in the virtual machine's tests: its
// kernel event node read with libevdev, as a compositor would, frame by
// frame, and what the node announces checked.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace quillo::uinput::vm {

struct Event {
    unsigned type;
    unsigned code;
    int value;
    friend bool operator==(const Event&, const Event&) = default;
};

inline void PrintTo(const Event& event, std::ostream* out) {
    *out << libevdev_event_code_get_name(event.type, event.code) << "=" << event.value;
}

using Frame = std::vector<Event>;

class EventReader {
public:
    explicit EventReader(const std::string& node) {
        fd_ = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && libevdev_new_from_fd(fd_, &evdev_) != 0) evdev_ = nullptr;
    }
    ~EventReader() {
        libevdev_free(evdev_);
        if (fd_ >= 0) close(fd_);
    }
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    // The node among /dev/input/event* of the device called `name`, or an
    // empty text.
    static std::string nodeNamed(const char* name) {
        std::string found;
        DIR* input = opendir("/dev/input");
        if (input == nullptr) return found;
        while (const dirent* entry = readdir(input)) {
            if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
            const std::string node = std::string("/dev/input/") + entry->d_name;
            const EventReader reader(node);
            if (reader.evdev_ != nullptr &&
                std::strcmp(libevdev_get_name(reader.evdev_), name) == 0) {
                found = node;
                break;
            }
        }
        closedir(input);
        return found;
    }

    libevdev* evdev() const { return evdev_; }

    // Waits up to `timeoutMs` for something to read, or for the device to go.
    void wait(int timeoutMs) const {
        pollfd ready{fd_, POLLIN, 0};
        poll(&ready, 1, timeoutMs);
    }

    // Whether the kernel has removed the device: its node answers no more.
    bool gone() const { return gone_; }

    // Every complete frame queued since the last call.
    std::vector<Frame> frames() {
        std::vector<Frame> frames;
        Frame frame;
        input_event event{};
        int status = 0;
        while ((status = libevdev_next_event(evdev_, LIBEVDEV_READ_FLAG_NORMAL, &event)) ==
               LIBEVDEV_READ_STATUS_SUCCESS) {
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                frames.push_back(frame);
                frame.clear();
            } else {
                frame.push_back(Event{event.type, event.code, event.value});
            }
        }
        EXPECT_TRUE(frame.empty()) << "a frame without SYN_REPORT";
        gone_ = gone_ || status == -ENODEV;
        return frames;
    }

private:
    int fd_ = -1;
    libevdev* evdev_ = nullptr;
    bool gone_ = false;
};

// An absolute axis as the device should announce it.
struct AbsAxis {
    unsigned code;
    int minimum;
    int maximum;
    int resolution;
};

// Checks that the device announces each of `axes` with its range and
// resolution.
inline void expectAbsAxes(libevdev* evdev, std::initializer_list<AbsAxis> axes) {
    for (const AbsAxis& axis : axes) {
        const char* name = libevdev_event_code_get_name(EV_ABS, axis.code);
        const input_absinfo* info = libevdev_get_abs_info(evdev, axis.code);
        ASSERT_NE(info, nullptr) << name;
        EXPECT_EQ(info->minimum, axis.minimum) << name;
        EXPECT_EQ(info->maximum, axis.maximum) << name;
        EXPECT_EQ(info->resolution, axis.resolution) << name;
    }
}

// Checks that the device announces each key of `codes`, or (`announced`
// false) none of them.
inline void expectKeys(libevdev* evdev, std::initializer_list<unsigned> codes, bool announced) {
    for (const unsigned code : codes) {
        EXPECT_EQ(libevdev_has_event_code(evdev, EV_KEY, code) == 1, announced)
            << libevdev_event_code_get_name(EV_KEY, code);
    }
}

}  // namespace quillo::uinput::vm
