#pragma once

// What every bench/compare_* program shares: the median of its interleaved repetitions, the CPU
// time of a piece of work, the machine's load and the table row that scripts/bench collects from
// its standard output.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace corvantis::bench {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The CPU time the calling thread spent on `work`.
inline double millisecondsOf(const std::function<void()>& work) {
    const auto now = [] {
        timespec time{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
    };
    const double start = now();
    work();
    return now() - start;
}

inline std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

inline void printRow(const std::string& work, const std::string& ours, const std::string& reference, const std::string& ratio,
                     const std::string& target, bool met) {
    std::cout << "ROW\t" << work << '\t' << ours << '\t' << reference << '\t' << ratio << '\t' << target << '\t'
              << (met ? "yes" : "no") << std::endl;
}

}  // namespace corvantis::bench
