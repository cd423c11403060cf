/*
 * Makes a private folder for each run inside a runtime folder that only the helper's user may
 * write, and clears what an earlier helper left there. make checks the runtime folder and lets
 * mkdtemp choose a unique name. recordProcess writes the process record that sweep reads later, to
 * kill a process still working in a left-behind folder before that folder is removed. The
 * destructor removes the folder with everything in it.
 */
#include "HelperService/CorvantisHelper/RunFolder.hpp"

#include "HelperService/CorvantisHelper/RecordedProcess.hpp"
#include "platform/foundation/FileSystem.hpp"

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvantis::helper {

using platform::foundation::Error;
using platform::foundation::Expected;

namespace {

Expected<void> checkOwnedByUs(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat, so a link in place of the runtime folder fails as no folder instead of being
    // followed.
    if (::lstat(folder.c_str(), &info) != 0) return Error::fromErrno("Cannot inspect " + folder.string());
    if (!S_ISDIR(info.st_mode)) return Error{ENOTDIR, folder.string() + " is not a folder"};
    if (info.st_uid != ::geteuid()) {
        return Error{EPERM, folder.string() + " belongs to uid " + std::to_string(info.st_uid)};
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Error{EPERM, folder.string() + " is writable by group or others"};
    return {};
}

// mkdtemp's six X's plus the dash that sweep looks for to tell a run folder.
constexpr std::string_view uniqueTail = "-XXXXXX";
constexpr std::string_view processRecordName = "process";
// How long a killed process has to be gone; it has no way to resist SIGKILL.
constexpr std::chrono::seconds endLimit{5};

// Kills the process recorded in `folder` when it still runs; true once one was killed and has gone.
bool endRecordedProcess(const std::filesystem::path& folder) {
    const auto text = platform::foundation::FileSystem::readFile(folder / processRecordName);
    const auto recorded = text ? RecordedProcess::parse(text.value()) : std::nullopt;
    if (!recorded || !recorded->isRunning()) return false;
    // The launcher made it the leader of its own group: whatever it started goes with it.
    ::kill(-recorded->pid, SIGKILL);
    ::kill(recorded->pid, SIGKILL);
    // Waits in 10 ms steps, for at most endLimit; false when the process still runs after that.
    const auto end = std::chrono::steady_clock::now() + endLimit;
    while (recorded->isRunning() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !recorded->isRunning();
}

}  // namespace

Expected<RunFolder::Swept> RunFolder::sweep(const std::filesystem::path& runtimeFolder) {
    if (!std::filesystem::exists(std::filesystem::symlink_status(runtimeFolder))) return Swept{};
    if (auto owned = checkOwnedByUs(runtimeFolder); !owned) {
        return Error{owned.error().code, "Refusing the runtime folder: " + owned.error().message};
    }
    std::error_code error;
    Swept swept;
    for (std::filesystem::directory_iterator entries(runtimeFolder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        // Only the shape is checked: a name longer than seven characters whose seventh character
        // from the end is '-' counts. For example, "ovpn-a1B2c3" (11 characters, '-' at index 4).
        // The prefix is not compared.
        const bool madeByUs = name.size() > uniqueTail.size() && name[name.size() - uniqueTail.size()] == '-';
        std::error_code ignored;
        // A link is no folder of ours, whatever it points at; remove_all never follows one inside.
        if (!madeByUs || entries->symlink_status(ignored).type() != std::filesystem::file_type::directory) continue;
        // The process is killed before the folder goes, so nothing working in it outlives the
        // removal.
        if (endRecordedProcess(entries->path())) ++swept.processes;
        // remove_all reports failure as -1 cast to uintmax_t; only folders removed without error
        // are counted.
        if (std::filesystem::remove_all(entries->path(), ignored) != static_cast<std::uintmax_t>(-1)) ++swept.folders;
    }
    // A listing error ends the loop; folders already handled stay removed.
    if (error) return Error{error.value(), "Cannot read " + runtimeFolder.string() + ": " + error.message()};
    return swept;
}

Expected<std::unique_ptr<RunFolder>> RunFolder::make(const std::filesystem::path& runtimeFolder, std::string_view prefix) {
    if (auto made = platform::foundation::FileSystem::createDirectories(runtimeFolder, 0755); !made) return made.error();
    if (auto owned = checkOwnedByUs(runtimeFolder); !owned) {
        return Error{owned.error().code, "Refusing the runtime folder: " + owned.error().message};
    }
    std::string pattern = (runtimeFolder / (std::string(prefix) + std::string(uniqueTail))).string();
    // mkdtemp replaces the X's inside `pattern` and creates the folder with mode 0700, so
    // `pattern` then holds its path.
    if (::mkdtemp(pattern.data()) == nullptr) return Error::fromErrno("Cannot create a folder in " + runtimeFolder.string());
    return std::unique_ptr<RunFolder>(new RunFolder(pattern));
}

RunFolder::~RunFolder() {
    std::error_code ignored;
    // Errors are ignored: a destructor has no way to report them.
    std::filesystem::remove_all(path_, ignored);
}

Expected<void> RunFolder::recordProcess(pid_t pid) const {
    const auto process = RecordedProcess::running(pid);
    // RecordedProcess::running yields nothing for a pid that does not run, reported as ESRCH.
    if (!process) return Error{ESRCH, "Process " + std::to_string(pid) + " is not running"};
    // Written whole under a temporary name and renamed, so that a sweep never reads half of it.
    if (auto written = platform::foundation::FileSystem::writeFileAtomically(path_ / processRecordName, process->text(), 0600);
        !written) {
        return written.error();
    }
    return {};
}

Expected<std::filesystem::path> RunFolder::write(std::string_view name, std::string_view content, mode_t mode) const {
    const auto file = path_ / name;
    if (auto written = platform::foundation::FileSystem::writeNewFile(file, content, mode); !written) return written.error();
    return file;
}

}  // namespace corvantis::helper
