/*
 * Checks UserDefaults, a store of JSON settings kept in a file, opened on a path and written
 * through on each plain set. Reads tell absent keys from empty values and convert between
 * booleans, numbers and strings; the file and its folder are private, a corrupt file is renamed
 * aside and reported through loadProblem, and a kill during a write leaves a readable file. Sets
 * marked coalesced reach the file at most about once per coalescingPeriod under VirtualTime,
 * unless a plain set or synchronize writes the waiting value sooner. Tests that kill a writer fork
 * a child and read the file back from the parent.
 */
#include "platform/Services.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/VirtualTime.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using corvantis::testing::TemporaryFolder;
using corvantis::testing::VirtualTime;
using platform::foundation::UserDefaults;
using platform::foundation::FileSystem::readFile;
using namespace std::chrono_literals;

namespace {

constexpr auto coalesced = UserDefaults::Write::coalesced;
// The coalescing period in whole seconds, the bound used in the counter tests.
const long long period = std::chrono::seconds(UserDefaults::coalescingPeriod).count();

// The file as another process would read it now; no file reads as no settings.
nlohmann::json onDisk(const std::filesystem::path& file) {
    const auto content = readFile(file);
    // A file that is present must parse, or parse throws.
    return content ? nlohmann::json::parse(content.value()) : nlohmann::json::object();
}

// The count the file holds: each write of the store carries the count of its moment.
long long countOnDisk(const std::filesystem::path& file) {
    // 0 when the file or its duration key is missing.
    return onDisk(file).value("duration", 0LL);
}

TEST(UserDefaults, TellsAnAbsentKeyFromAnEmptyValue) {
    TemporaryFolder folder;
    auto defaults = UserDefaults::open(folder / "settings.json");
    EXPECT_EQ(defaults->string("username"), std::nullopt);
    ASSERT_TRUE(defaults->set("", "username"));
    // An empty string is stored and read back as a present value.
    EXPECT_EQ(defaults->string("username"), std::optional<std::string>(""));
    ASSERT_TRUE(defaults->removeObject("username"));
    // After removal the key is absent for the untyped accessor too.
    EXPECT_EQ(defaults->object("username"), std::nullopt);
}

TEST(UserDefaults, TypedReadsFollowTheSystemsConversions) {
    TemporaryFolder folder;
    auto defaults = UserDefaults::open(folder / "settings.json");
    ASSERT_TRUE(defaults->set(true, "killSwitch"));
    ASSERT_TRUE(defaults->set(2, "protocol"));
    ASSERT_TRUE(defaults->set("YES", "textFlag"));
    ASSERT_TRUE(defaults->set("1194", "portText"));
    ASSERT_TRUE(defaults->set(1.75, "ratio"));
    ASSERT_TRUE(defaults->set(nlohmann::json::array({1, 2}), "list"));

    EXPECT_TRUE(defaults->boolValue("killSwitch"));
    // A nonzero number reads as true.
    EXPECT_TRUE(defaults->boolValue("protocol"));
    EXPECT_TRUE(defaults->boolValue("textFlag"));
    EXPECT_FALSE(defaults->boolValue("missing"));
    // An array reads as false, as does a missing key.
    EXPECT_FALSE(defaults->boolValue("list"));
    EXPECT_EQ(defaults->integer("protocol"), 2);
    EXPECT_EQ(defaults->integer("portText"), 1194);
    // 1.75 is truncated to 1.
    EXPECT_EQ(defaults->integer("ratio"), 1);
    EXPECT_EQ(defaults->integer("missing"), 0);
    EXPECT_DOUBLE_EQ(defaults->doubleValue("ratio"), 1.75);
    // A number reads as its text; a boolean or an array has no string form.
    EXPECT_EQ(defaults->string("protocol"), std::optional<std::string>("2"));
    EXPECT_EQ(defaults->string("killSwitch"), std::nullopt);
    EXPECT_EQ(defaults->string("list"), std::nullopt);
}

TEST(UserDefaults, WritesThroughToAPrivateFileThatANewStoreReads) {
    TemporaryFolder folder;
    // The nested folder does not exist yet; the store has to create it.
    const auto file = folder / "nested" / "settings.json";
    {
        auto defaults = UserDefaults::open(file);
        ASSERT_TRUE(defaults->set("user@example.com", "username"));
        // The \xff byte is not valid UTF-8; the set still succeeds and only the text before it is
        // checked.
        ASSERT_TRUE(defaults->set("Zürich \xff", "broken"));
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The file is readable and writable by its owner only, and the folder is open to its owner
    // only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto reloaded = UserDefaults::open(file);
    EXPECT_EQ(reloaded->loadProblem(), std::nullopt);
    EXPECT_EQ(reloaded->string("username"), std::optional<std::string>("user@example.com"));
    EXPECT_TRUE(reloaded->string("broken")->starts_with("Zürich "));
}

TEST(UserDefaults, CorruptFileIsKeptAsideAndReported) {
    TemporaryFolder folder;
    const auto file = folder / "settings.json";
    // The first two contents are a truncated object and an array where an object is expected.
    for (const char* content : {"{\"username\": \"cut off", "[1, 2]", "\x00\x01"}) {
        ASSERT_TRUE(platform::foundation::FileSystem::writeFileAtomically(file, content, 0600));
        auto defaults = UserDefaults::open(file);
        ASSERT_TRUE(defaults->loadProblem()) << content;
        EXPECT_NE(defaults->loadProblem()->message.find("kept as"), std::string::npos);
        EXPECT_EQ(defaults->dictionaryRepresentation(), nlohmann::json::object());
        // The corrupt file is moved aside, so nothing is left at the original path.
        EXPECT_FALSE(platform::foundation::FileSystem::fileExists(file));

        bool keptAside = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.path().filename().string().starts_with("settings.json.corrupt-")) {
                // The renamed file must hold exactly the bytes that were written.
                keptAside = readFile(entry.path()).value() == std::string(content);
                std::filesystem::remove(entry.path());
            }
        }
        EXPECT_TRUE(keptAside) << content;
    }
}

TEST(UserDefaults, ACrashMidWriteLeavesTheOldOrTheNewValueNeverGarbage) {
    TemporaryFolder folder;
    const auto file = folder / "settings.json";
    // A 64 KiB value makes each write long enough for a kill to land inside it.
    const std::string payload(64 * 1024, 'x');
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto defaults = UserDefaults::open(file);
            for (long long i = 0;; ++i) {
                // Writes until the parent kills it mid-write; the parent checks what the file holds.
                (void)defaults->set(nlohmann::json{{"counter", i}, {"payload", payload}}, "state");
            }
        }
        // The delay grows by 7 ms each round, so kills land at different points of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        // Each reopen must load without a problem; state may be absent if the child was killed
        // before its first write ended.
        auto defaults = UserDefaults::open(file);
        EXPECT_EQ(defaults->loadProblem(), std::nullopt) << "round " << round;
        const auto state = defaults->object("state");
        if (state) {
            EXPECT_TRUE((*state)["counter"].is_number_integer());
            EXPECT_EQ((*state)["payload"], payload);
        }
    }
    // No copy of the settings (which hold the account's password) outlives its writer: at most
    // one named in the instant before its rename, which the next start clears away.
    UserDefaults::open(file);
    // Temporary copies are named with a dot, the file name and a further dot.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".settings.json.")) << entry.path();
    }
}

TEST(UserDefaults, StandardComesFromTheInstalledServices) {
    TemporaryFolder folder;
    platform::Services services;
    services.userDefaultsOverride = UserDefaults::open(folder / "settings.json");
    platform::ScopedServices scope(services);
    // standard() returns the installed override while the scope is active.
    EXPECT_EQ(UserDefaults::standard(), services.userDefaultsOverride);
}

// A connection's duration, stored every second for a minute: the file is written once a period,
// each time with the count of that moment, never more than a period behind.
TEST(UserDefaults, ACounterTickedEverySecondReachesTheFileOncePerCoalescingPeriod) {
    TemporaryFolder folder;
    VirtualTime time;
    const auto file = folder / "settings.json";
    auto defaults = UserDefaults::open(file);
    ASSERT_TRUE(defaults->set("user@example.com", "username"));
    int writes = 0;
    for (long long second = 1; second <= 60; ++second) {
        // Reading before each tick lets any change after it count as one file write.
        const long long before = countOnDisk(file);
        ASSERT_TRUE(defaults->set(second, "duration", coalesced));
        time.advance(1s);
        if (countOnDisk(file) != before) ++writes;
        // The file lags the in-memory count by at most one period: with a 10 s period, after
        // second 25 the file holds at least 15.
        EXPECT_GE(countOnDisk(file), second - period) << "after " << second << " s";
    }
    // One write per period plus one: 60 ticks with a 10 s period allow 7.
    EXPECT_LE(writes, 60 / period + 1);
    EXPECT_EQ(onDisk(file)["username"], "user@example.com");
}

// A setting a person changes goes at once, and takes the waiting count along; so does a flush
// (quitting), which writes nothing when nothing waits.
TEST(UserDefaults, ASettingAndSynchronizeWriteAtOnceWithTheWaitingCounter) {
    TemporaryFolder folder;
    VirtualTime time;
    const auto file = folder / "settings.json";
    auto defaults = UserDefaults::open(file);
    ASSERT_TRUE(defaults->set(true, "isKillSwitchEnabled"));
    ASSERT_TRUE(defaults->set(1, "duration", coalesced));
    // The coalesced tick waits in memory, yet reads already see it.
    EXPECT_FALSE(onDisk(file).contains("duration")) << "a tick was written at once";
    EXPECT_EQ(defaults->integer("duration"), 1);
    ASSERT_TRUE(defaults->set("de-fra-01", "hostname"));
    // The plain set writes the whole store, taking the waiting duration along.
    EXPECT_EQ(onDisk(file), (nlohmann::json{{"isKillSwitchEnabled", true}, {"duration", 1}, {"hostname", "de-fra-01"}}));

    ASSERT_TRUE(defaults->set(2, "duration", coalesced));
    EXPECT_EQ(onDisk(file)["duration"], 1);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(onDisk(file)["duration"], 2);
    // With the file removed and nothing waiting, neither synchronize nor a full period may
    // recreate it.
    std::filesystem::remove(file);
    ASSERT_TRUE(defaults->synchronize());
    time.advance(UserDefaults::coalescingPeriod);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing waited, yet the file was written again";
}

// The process killed while the count ticks: the file holds every setting and the count of the
// last period's write, and no more writes were made than one per period.
TEST(UserDefaults, ACrashLosesAtMostTheCountersLastPeriodNeverASetting) {
    TemporaryFolder folder;
    const auto file = folder / "settings.json";
    // Two periods and two more seconds, so at least two coalesced writes fall within the run.
    const long long ticks = 2 * period + 2;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VirtualTime time;
        auto defaults = UserDefaults::open(file);
        int writes = 0;
        for (long long second = 1; second <= ticks; ++second) {
            const long long before = countOnDisk(file);
            // The child reports a failed set with exit 2; the username is set with a plain set at
            // second 3.
            if (second == 3 && !defaults->set("demo@corvantis.test", "username")) ::_exit(2);
            if (!defaults->set(second, "duration", coalesced)) ::_exit(2);
            time.advance(1s);
            if (countOnDisk(file) != before) ++writes;
        }
        // Exit 3 reports too many writes; otherwise the child kills itself with SIGKILL, so
        // nothing is flushed at exit and only what was already written remains.
        if (writes > ticks / period + 1) ::_exit(3);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit means the child stopped early with one of its own codes.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with status " << WEXITSTATUS(status) << " (3: too many writes)";
    EXPECT_EQ(onDisk(file)["username"], "demo@corvantis.test");
    // Only the ticks of the last period may be missing.
    EXPECT_GE(countOnDisk(file), ticks - period);
}

TEST(UserDefaults, AFailedWriteIsReportedAndTheValueStaysInMemory) {
    TemporaryFolder folder;
    // A plain file where the settings folder should be: no user, root included, can write there.
    ASSERT_TRUE(platform::foundation::FileSystem::writeFileAtomically(folder / "blocked", "x", 0600));
    // The folder path runs through a regular file, so creating it fails with ENOTDIR.
    auto defaults = UserDefaults::open(folder / "blocked" / "settings.json");
    const auto stored = defaults->set("value", "key");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().code, ENOTDIR);
    // The value stays in memory although the write failed.
    EXPECT_EQ(defaults->string("key"), std::optional<std::string>("value"));
}

}  // namespace
