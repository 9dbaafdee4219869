// The sending thread's priority: only the thread that sends is raised, it
// is as before once the raise ends, the rest of the process keeps its own,
// and what the sending throws reaches the caller.
#include "system/priority.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using quillo::pen::PriorityGrant;
using quillo::pen::PriorityWish;
using quillo::pen::RaisedThread;
using quillo::pen::sendRaised;

// The calling thread's priority as the system has it: the class and its
// priority, and the nice value, or Windows' thread priority.
std::string threadPriority() {
#ifdef _WIN32
    return std::to_string(GetThreadPriority(GetCurrentThread()));
#else
    sched_param param{};
    sched_getparam(0, &param);
    return std::to_string(sched_getscheduler(0)) + " " + std::to_string(param.sched_priority) +
           " nice " + std::to_string(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
#endif
}

TEST(RaisedThread, IsAsBeforeOnceItEndsAndAsksNothingForANormalPriority) {
    std::thread([] {
        const std::string before = threadPriority();
        {
            const RaisedThread normal(PriorityWish::Normal);
            EXPECT_EQ(threadPriority(), before);
            EXPECT_TRUE(normal.grant().granted.empty());
            EXPECT_TRUE(normal.grant().refused.empty());
        }
        {
            const RaisedThread raised(PriorityWish::High);
            const PriorityGrant& grant = raised.grant();
            // Granted or refused, it says which, and a grant shows.
            EXPECT_EQ(grant.granted.empty(), grant.through.empty());
            if (grant.granted.empty()) {
                EXPECT_FALSE(grant.refused.empty());
            } else {
                EXPECT_NE(threadPriority(), before);
            }
            EXPECT_FALSE(grant.timer.empty());
        }
        EXPECT_EQ(threadPriority(), before);
    }).join();
}

#ifdef __linux__
// A real-time thread on the only processor it may use would hold it from
// the application that is to take the input: there only the nice is asked.
TEST(RaisedThread, AsksNoRealTimeClassOnOneProcessor) {
    std::thread([] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<unsigned>(sched_getcpu()), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const RaisedThread raised(PriorityWish::High);
        const PriorityGrant& grant = raised.grant();
        ASSERT_FALSE(grant.refused.empty());
        EXPECT_TRUE(grant.refused[0].starts_with("real-time classes: not asked with one processor"))
            << grant.refused[0];
        EXPECT_FALSE(grant.aheadOfOthers);
        EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
        EXPECT_FALSE(grant.granted.starts_with("SCHED_")) << grant.granted;
    }).join();
}
#endif

TEST(SendRaised, RaisesTheSendingThreadAloneAndHandsOnWhatItThrows) {
    const std::string caller = threadPriority();
    std::string sending, meanwhile;
    const std::thread::id callerId = std::this_thread::get_id();
    bool sentElsewhere = false;
    const PriorityGrant grant = sendRaised(
        PriorityWish::High,
        [&] {
            sentElsewhere = std::this_thread::get_id() != callerId;
            sending = threadPriority();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        },
        [&] { meanwhile = threadPriority(); }, std::chrono::milliseconds(5));
    EXPECT_TRUE(sentElsewhere);
    EXPECT_EQ(meanwhile, caller) << "the caller's thread was raised";
    EXPECT_EQ(threadPriority(), caller);
    if (!grant.granted.empty()) {
        EXPECT_NE(sending, caller);
    }

    EXPECT_THROW(sendRaised(
                     PriorityWish::Normal, [] { throw std::runtime_error("no memory"); }, [] {}),
                 std::runtime_error);
}

}  // namespace
