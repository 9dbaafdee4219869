// The sending thread's priority on Linux: a real-time class by the
// process's own right (CAP_SYS_NICE, or RLIMIT_RTPRIO above 0), else lent
// by RealtimeKit, else the lowest nice the thread may take, by its own
// right or RealtimeKit's. A real-time thread runs under RLIMIT_RTTIME: one
// that runs 100 ms without sleeping is sent SIGXCPU, which ends the run as
// an interrupt does, so that not even a fault in the pacing can keep the
// machine from everything else.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "quillo/pause.h"
#include "system/priority.h"
#include "system/realtime_kit.h"

namespace quillo::pen {
namespace {

// As `chrt -f 20`: below the kernel's threaded interrupts (50), so the
// machine's own interrupts still come first, and within RealtimeKit's usual
// ceiling.
constexpr int wantedRealtimePriority = 20;
constexpr int lowestNice = -20;
constexpr rlim_t rtTimeSoftUs = 100'000;
// RealtimeKit lends only to a process whose hard limit is set, at most its
// own ceiling (200 ms by default).
constexpr rlim_t rtTimeHardUs = 200'000;

std::string errnoText(int error) { return std::system_category().message(error); }

// Whether the process holds CAP_SYS_NICE among its effective capabilities.
bool hasCapSysNice() {
    constexpr int capSysNice = 23;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("CapEff:")) continue;
        const unsigned long long effective = std::stoull(line.substr(7), nullptr, 16);
        return ((effective >> capSysNice) & 1) != 0;
    }
    return false;
}

rlim_t softLimit(int resource) {
    rlimit limit{};
    return getrlimit(resource, &limit) == 0 ? limit.rlim_cur : 0;
}

std::string policyName(int policy) {
    switch (policy) {
        case SCHED_FIFO:
            return "SCHED_FIFO";
        case SCHED_RR:
            return "SCHED_RR";
        default:
            return "policy " + std::to_string(policy);
    }
}

// The calling thread's class and priority as the kernel has them now (the
// C library remembers only the ones it set itself).
std::string currentClass() {
    const int policy = sched_getscheduler(0);
    sched_param param{};
    if (policy < 0 || sched_getparam(0, &param) != 0) return "a real-time class";
    return policyName(policy & ~SCHED_RESET_ON_FORK) + " " + std::to_string(param.sched_priority);
}

}  // namespace

struct RaisedThread::Saved {
    pid_t thread = 0;
    int policy = SCHED_OTHER;
    sched_param param{};
    bool scheduled = false;
    int nice = 0;
    bool niced = false;
    rlimit rtTime{};
    bool limited = false;

    // The real-time time limit at most `hard`, its soft part at most 100 ms.
    void limitRtTime(rlim_t hard) {
        rlimit now{};
        if (getrlimit(RLIMIT_RTTIME, &now) != 0) return;
        if (!limited) rtTime = now;
        limited = true;
        now.rlim_max = std::min(now.rlim_max, hard);
        now.rlim_cur = std::min({now.rlim_cur, rtTimeSoftUs, now.rlim_max});
        (void)setrlimit(RLIMIT_RTTIME, &now);
    }

    bool setNice(int value) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), value) != 0) return false;
        niced = true;
        return true;
    }
};

namespace {

// The processors the calling thread may run on.
int processorsOfThisThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

// Sets a real-time class by the process's own right; the error, or 0. A
// thread or process the sending thread starts does not inherit it.
int ownRealtime(int priority) {
    const sched_param param{priority};
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0 ? 0 : errno;
}

}  // namespace

RaisedThread::RaisedThread(PriorityWish wish) : saved_(std::make_unique<Saved>()) {
    grant_.asked = wish;
    grant_.timer = quillo::pause::sleepTimer();
    if (wish == PriorityWish::Normal) return;
    Saved& saved = *saved_;
    saved.thread = gettid();
    saved.policy = std::max(sched_getscheduler(0), 0);
    (void)sched_getparam(0, &saved.param);
    errno = 0;
    saved.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(saved.thread));
    if (errno != 0) saved.nice = 0;

    // With one processor a real-time thread, however briefly it spins,
    // holds it from the application that is to take the pen, the display
    // server and the compositor: only the nice is asked there.
    const bool oneProcessor = processorsOfThisThread() < 2;
    if (oneProcessor) {
        grant_.refused.push_back(
            "real-time classes: not asked with one processor, which the application taking "
            "the input needs too");
    } else {
        // The process's own right.
        saved.limitRtTime(RLIM_INFINITY);
        const rlim_t rtPrio = softLimit(RLIMIT_RTPRIO);
        int error = ownRealtime(wantedRealtimePriority);
        int priority = wantedRealtimePriority;
        if (error == EPERM && rtPrio > 0 && rtPrio < static_cast<rlim_t>(wantedRealtimePriority)) {
            priority = static_cast<int>(rtPrio);
            error = ownRealtime(priority);
        }
        if (error == 0) {
            saved.scheduled = true;
            grant_.granted = "SCHED_FIFO " + std::to_string(priority);
            grant_.through =
                rtPrio >= static_cast<rlim_t>(priority) ? "RLIMIT_RTPRIO" : "CAP_SYS_NICE";
            grant_.aheadOfOthers = true;
            quillo::pause::boundSpins(raisedSpinNs);
            return;
        }
        grant_.refused.push_back("SCHED_FIFO " + std::to_string(wantedRealtimePriority) + ": " +
                                 errnoText(error) + " (" + (hasCapSysNice() ? "with" : "without") +
                                 " CAP_SYS_NICE, RLIMIT_RTPRIO " + std::to_string(rtPrio) + ")");
    }

    // RealtimeKit's real-time class.
    std::string why;
    std::unique_ptr<RealtimeKit> kit = RealtimeKit::connect(why);
    if (kit && !oneProcessor) {
        const std::int32_t ceiling = kit->maxRealtimePriority(why).value_or(0);
        const std::int64_t kitLimit = kit->rtTimeUSecMax(why).value_or(rtTimeHardUs);
        saved.limitRtTime(
            std::min(rtTimeHardUs, static_cast<rlim_t>(std::max<std::int64_t>(1, kitLimit))));
        const std::int32_t asked = std::min(ceiling, wantedRealtimePriority);
        if (asked < 1) {
            why = "it lends no real-time priority (MaxRealtimePriority " + std::to_string(ceiling) +
                  ")";
        } else if (why = kit->makeThreadRealtime(static_cast<std::uint64_t>(saved.thread),
                                                 static_cast<std::uint32_t>(asked));
                   why.empty()) {
            saved.scheduled = true;
            grant_.granted = currentClass();
            grant_.through = "RealtimeKit";
            grant_.aheadOfOthers = true;
            quillo::pause::boundSpins(raisedSpinNs);
            return;
        }
    }
    if (!oneProcessor) grant_.refused.push_back("RealtimeKit: " + why);

    // The lowest nice: the thread's own right, then RealtimeKit's if lower.
    int nice = saved.nice;
    const int byLimit = 20 - static_cast<int>(std::min<rlim_t>(softLimit(RLIMIT_NICE), 40));
    if (saved.setNice(lowestNice)) {
        nice = lowestNice;
        grant_.through = "CAP_SYS_NICE";
    } else {
        const int niceError = errno;
        if (byLimit < saved.nice && saved.setNice(byLimit)) {
            nice = byLimit;
            grant_.through = "RLIMIT_NICE";
        } else {
            grant_.refused.push_back("nice " + std::to_string(lowestNice) + ": " +
                                     errnoText(niceError) + " (RLIMIT_NICE " +
                                     std::to_string(softLimit(RLIMIT_NICE)) + ")");
        }
    }
    if (kit) {
        why.clear();
        const std::optional<std::int32_t> least = kit->minNiceLevel(why);
        if (least && *least < nice) {
            why = kit->makeThreadHighPriority(static_cast<std::uint64_t>(saved.thread), *least);
            if (why.empty()) {
                saved.niced = true;
                nice = *least;
                grant_.through = "RealtimeKit";
            }
        }
        if (!why.empty()) grant_.refused.push_back("RealtimeKit high priority: " + why);
    }
    if (nice < saved.nice)
        grant_.granted = "nice " + std::to_string(nice);
    else
        grant_.through.clear();
}

RaisedThread::~RaisedThread() {
    const Saved& saved = *saved_;
    if (saved.scheduled) {
        quillo::pause::boundSpins(0);
        // Without CAP_SYS_NICE the kernel keeps a reset-on-fork flag once
        // set (a class granted by the limit or by RealtimeKit), so the way
        // back keeps it.
        if (sched_setscheduler(0, saved.policy, &saved.param) != 0) {
            (void)sched_setscheduler(0, saved.policy | SCHED_RESET_ON_FORK, &saved.param);
        }
    }
    if (saved.niced) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(saved.thread), saved.nice);
    // A lowered hard limit comes back only with CAP_SYS_RESOURCE (it bounds
    // real-time threads alone); the soft one comes back within it.
    if (saved.limited && setrlimit(RLIMIT_RTTIME, &saved.rtTime) != 0) {
        rlimit now{};
        if (getrlimit(RLIMIT_RTTIME, &now) == 0) {
            now.rlim_cur = std::min(saved.rtTime.rlim_cur, now.rlim_max);
            (void)setrlimit(RLIMIT_RTTIME, &now);
        }
    }
}

}  // namespace quillo::pen
