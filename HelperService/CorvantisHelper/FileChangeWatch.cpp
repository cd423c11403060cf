/*
 * Watches some files by watching their parent folders with inotify, and calls `changed` on a
 * dedicated thread. The thread polls three descriptors: the inotify queue, a wake-up eventfd that
 * the destructor writes to stop the thread, and a reminder eventfd that `remindAt` writes through
 * the clock. A wake-up turns into a single `changed` call when an event names a watched file, the
 * event queue overflowed, or a reminder fired.
 */
#include "HelperService/CorvantisHelper/FileChangeWatch.hpp"

#include "platform/dispatch/ThreadName.hpp"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvantis::helper {

using platform::foundation::Error;
using platform::foundation::Expected;
using platform::foundation::FileDescriptor;

Expected<std::unique_ptr<FileChangeWatch>> FileChangeWatch::start(const std::vector<std::filesystem::path>& files,
                                                                  std::function<void()> changed) {
    // Non-blocking, so the read loop in `watch` drains the queue and stops when it is empty
    // instead of blocking.
    FileDescriptor notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!notify.isOpen()) return Error::fromErrno("Cannot watch files");
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.isOpen()) return Error::fromErrno("Cannot make the file watch's wake-up descriptor");
    FileDescriptor remind(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!remind.isOpen()) return Error::fromErrno("Cannot make the file watch's reminder descriptor");
    std::unique_ptr<FileChangeWatch> watch(new FileChangeWatch(std::move(notify), std::move(wake), std::move(remind)));
    for (const auto& file : files) {
        // Files in the same folder share that folder's watch descriptor; `names_` keeps one
        // (descriptor, name) pair per file. A folder that cannot be watched leaves its files out
        // without any error.
        const int folder = ::inotify_add_watch(watch->notify_.get(), file.parent_path().c_str(),
                                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE);
        if (folder >= 0) watch->names_.emplace(folder, file.filename().string());
    }
    // The raw pointer stays valid for the thread's whole life because the destructor joins the
    // thread before the members are destroyed.
    watch->thread_ = std::thread([raw = watch.get(), changed = std::move(changed)] { raw->watch(changed); });
    return watch;
}

FileChangeWatch::FileChangeWatch(FileDescriptor notify, FileDescriptor wake, FileDescriptor remind)
    : notify_(std::move(notify)), wake_(std::move(wake)), remind_(std::make_shared<const FileDescriptor>(std::move(remind))) {}

void FileChangeWatch::remindAt(platform::dispatch::Clock& clock, platform::dispatch::TimePoint due) const {
    // The firing captures the shared descriptor, not `this`, so a reminder that falls due after
    // destruction still writes to a descriptor that is open.
    clock.schedule(due, [remind = remind_] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(remind->get(), &one, sizeof one);
    });
}

FileChangeWatch::~FileChangeWatch() {
    const std::uint64_t one = 1;
    // Wakes the thread's `poll` so the join below can return.
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

void FileChangeWatch::watch(const std::function<void()>& changed) {
    platform::dispatch::setCurrentThreadName("file-watch");
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd watched[] = {{notify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}, {remind_->get(), POLLIN, 0}};
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake-up is checked first, so events still pending at shutdown never reach `changed`.
        if ((watched[1].revents & POLLIN) != 0) return;
        bool relevant = false;
        if ((watched[2].revents & POLLIN) != 0) {
            std::uint64_t reminders = 0;
            // Reading resets the eventfd counter, so several reminders due at once lead to one
            // call.
            [[maybe_unused]] const auto read = ::read(remind_->get(), &reminders, sizeof reminders);
            relevant = true;
        }
        for (;;) {
            const auto length = ::read(notify_.get(), buffer, sizeof buffer);
            if (length <= 0) break;
            for (const char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Only events that carry a name can match. For example, a watch descriptor of 3
                // with "resolv.conf" in `names_` matches an event on descriptor 3 named
                // "resolv.conf"; the name's trailing NUL padding is cut off by the `std::string`
                // conversion.
                if (event->len > 0 && names_.contains({event->wd, std::string(event->name)})) relevant = true;
                // The queue overflowed: anything may have changed.
                if ((event->mask & IN_Q_OVERFLOW) != 0) relevant = true;
                at += sizeof(inotify_event) + event->len;
            }
        }
        if (relevant) changed();
    }
}

}  // namespace corvantis::helper
