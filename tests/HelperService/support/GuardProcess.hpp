#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvantis::testing {

// The kill-switch guard as its unit runs it (the helper program with --guard), a child of the
// test's until this object stops it. Everything the child needs is made before the fork: the
// child only redirects its standard error and execs.
class GuardProcess {
public:
    struct Files {
        std::filesystem::path keyFile{};
        // Leaves out --endpoints when none.
        std::optional<std::filesystem::path> endpoints{};
        std::filesystem::path nft = "/usr/sbin/nft";
        std::filesystem::path resolvConf{};
        // Where its standard error goes (appended); the test's own when none.
        std::optional<std::filesystem::path> log{};
        // Its whole environment ("NAME=value"); the test's when none.
        std::optional<std::vector<std::string>> environment{};
    };

    explicit GuardProcess(const Files& files);
    // Stops it.
    ~GuardProcess();
    GuardProcess(const GuardProcess&) = delete;
    GuardProcess& operator=(const GuardProcess&) = delete;

    // -1 when it could not be forked.
    pid_t pid() const { return pid_; }
    // SIGTERM, then waits for it to end; nothing once it has.
    void stop();

    // The guard's table as `nft` lists it in the calling thread's network namespace; empty when
    // there is none.
    static std::string listedTable(const std::filesystem::path& nft = "/usr/sbin/nft");

private:
    pid_t pid_ = -1;
};

}  // namespace corvantis::testing
