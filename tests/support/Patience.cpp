/*
 * Turns the CORVANTIS_TEST_PATIENCE setting into a factor and scales the tests' time bounds by it.
 * readPatience checks the text, and patienceFactor reads the variable once per process, ending it
 * with exit status 2 on a setting it cannot read. patience, socketPatience and patienceSetting all
 * go through that one factor. eventually polls a condition until a scaled deadline.
 */
#include "support/Patience.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace corvantis::testing {

std::optional<double> readPatience(std::string_view setting) {
    if (setting.empty()) return 1.0;
    // Digits, then at most one point with digits after it: no sign, blank, exponent or hex.
    const auto point = setting.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // substr(0, npos) is the whole text when there is no point. "1.2.3" fails, since the part
    // after the first point holds another one, and ".5" and "2." fail for an empty side.
    if (!digits(setting.substr(0, point)) || (point != std::string_view::npos && !digits(setting.substr(point + 1)))) {
        return std::nullopt;
    }
    double value = 0;
    // The checks above leave from_chars only plain decimals, so "007" reads as 7.
    std::from_chars(setting.data(), setting.data() + setting.size(), value);
    if (value < 1.0 || value > 100.0) return std::nullopt;
    return value;
}

double patienceFactor() {
    // A function-local static, so the variable is read and checked on the first call only, even
    // with several threads.
    static const double factor = [] {
        const char* set = std::getenv("CORVANTIS_TEST_PATIENCE");
        const auto read = readPatience(set != nullptr ? set : "");
        // Only a set variable can fail, since an unset one reads as "", so set is not null here.
        if (!read) {
            std::fprintf(stderr, "%s, not \"%s\"\n", patienceRule, set);
            std::exit(2);
        }
        return *read;
    }();
    return factor;
}

std::chrono::milliseconds patience(std::chrono::milliseconds usual) {
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(static_cast<double>(usual.count()) * patienceFactor()));
}

std::string patienceSetting() {
    char factor[32];
    // to_chars without a format writes the shortest text that reads back as the same double, so
    // 2.5 gives "2.5" and 3 gives "3".
    const auto written = std::to_chars(factor, factor + sizeof factor, patienceFactor());
    return "CORVANTIS_TEST_PATIENCE=" + std::string(factor, written.ptr);
}

timeval socketPatience(std::chrono::milliseconds usual) {
    const auto bound = std::chrono::duration_cast<std::chrono::microseconds>(patience(usual));
    // 5 s at 2.5 is 12500000 µs, which splits into {12, 500000}.
    return {static_cast<time_t>(bound.count() / 1'000'000), static_cast<suseconds_t>(bound.count() % 1'000'000)};
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds usual) {
    const auto deadline = std::chrono::steady_clock::now() + patience(usual);
    // Checks close together at first, then further apart, so a long wait costs little.
    for (auto pause = std::chrono::milliseconds(5); std::chrono::steady_clock::now() < deadline;
         pause = std::min(pause * 2, std::chrono::milliseconds(100))) {
        if (done()) return true;
        std::this_thread::sleep_for(pause);
    }
    return done();
}

}  // namespace corvantis::testing
