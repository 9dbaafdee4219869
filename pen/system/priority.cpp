// The sending thread beside the caller's: the one raised, the other left
// at its own priority to show progress and answer what else it serves.
#include "system/priority.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quillo::pen {

PriorityGrant sendRaised(PriorityWish wish, const std::function<void()>& send,
                         const std::function<void()>& meanwhile,
                         std::chrono::milliseconds interval) {
    PriorityGrant grant;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread sender([&] {
        try {
            const RaisedThread raised(wish);
            grant = raised.grant();
            send();
        } catch (...) {
            failure = std::current_exception();
        }
        // Told under the lock, so that the waiting thread cannot miss it.
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ended.notify_one();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ended.wait_for(lock, interval, [&] { return done; })) {
            lock.unlock();
            meanwhile();
            lock.lock();
        }
    }
    sender.join();
    meanwhile();
    if (failure) std::rethrow_exception(failure);
    return grant;
}

}  // namespace quillo::pen
