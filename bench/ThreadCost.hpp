#pragma once

// What a running program costs, measured from outside over its threads (time on a CPU and
// voluntary context switches, from /proc): a share of one core and wake-ups per second.

#include "bench/ComparisonRow.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace corvantis::bench {

struct ThreadCost {
    double shareOfACore = 0;  // per cent
    double wakeUpsPerSecond = 0;
};

namespace detail {
// One thread's totals since it started: nanoseconds on a CPU, and times it went to sleep.
struct ThreadUse {
    double cpuNanoseconds = 0;
    double switches = 0;
};

inline std::map<std::string, ThreadUse> threadsOf(pid_t pid) {
    std::map<std::string, ThreadUse> threads;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        ThreadUse use;
        std::ifstream schedstat(task.path() / "schedstat");
        schedstat >> use.cpuNanoseconds;
        std::ifstream status(task.path() / "status");
        // A thread that wakes up runs until it waits again: one voluntary switch per wake-up.
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) use.switches = std::stod(line.substr(line.find(':') + 1));
        }
        threads[task.path().filename().string()] = use;
    }
    return threads;
}
}  // namespace detail

// What the process used over one `window`; threads that came and went are counted for their lives.
inline ThreadCost measureThreadCost(pid_t pid, std::chrono::milliseconds window) {
    const auto before = detail::threadsOf(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const auto after = detail::threadsOf(pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = 0;
    double switches = 0;
    for (const auto& [thread, use] : after) {
        const auto earlier = before.find(thread);
        cpu += use.cpuNanoseconds - (earlier != before.end() ? earlier->second.cpuNanoseconds : 0);
        switches += use.switches - (earlier != before.end() ? earlier->second.switches : 0);
    }
    return {cpu / 1e9 / seconds * 100, switches / seconds};
}

// The median of `repetitions` windows.
inline ThreadCost medianThreadCost(pid_t pid, int repetitions, std::chrono::milliseconds window) {
    std::vector<double> shares;
    std::vector<double> wakeUps;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        const auto cost = measureThreadCost(pid, window);
        shares.push_back(cost.shareOfACore);
        wakeUps.push_back(cost.wakeUpsPerSecond);
    }
    return {median(shares), median(wakeUps)};
}

}  // namespace corvantis::bench
