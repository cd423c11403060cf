#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/time.h>

namespace corvantis::testing {

// How long a test waits for something it knows will happen: `usual`, a bound far above the
// slowest seen on a busy machine, times the factor CORVANTIS_TEST_PATIENCE sets for a machine
// slower still. A wait ends as soon as its event comes; the bound only ends a test that would
// otherwise hang.
std::chrono::milliseconds patience(std::chrono::milliseconds usual);

// This run's factor as the setting to hand a program started with an environment of its own (the
// process launcher gives every program a fixed one): "CORVANTIS_TEST_PATIENCE=2.5".
std::string patienceSetting();

// patience(`usual`) as the time-out a socket option takes (SO_RCVTIMEO, SO_SNDTIMEO).
timeval socketPatience(std::chrono::milliseconds usual);

// The factor of this run, read from CORVANTIS_TEST_PATIENCE once. A setting it cannot read stops
// the program with `patienceRule` on standard error: a bound the run did not mean is no bound.
double patienceFactor();

// The one reading of the setting, which testbed/patience.sh mirrors: a decimal number from 1 to
// 100 ("3", "2.5"); unset or empty is 1. Anything else ("1e1", " 3", "0x4", "0.5") is none.
std::optional<double> readPatience(std::string_view setting);
inline constexpr const char* patienceRule = "CORVANTIS_TEST_PATIENCE must be a decimal number from 1 to 100, like 3 or 2.5";

// Checks `done` until it holds or patience(`usual`) has passed, for a state that only polling can
// see (a file's content, a firewall table, another process's state); the last check decides.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds usual = std::chrono::seconds(60));

}  // namespace corvantis::testing
