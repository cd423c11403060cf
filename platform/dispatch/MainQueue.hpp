#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ScheduledWork.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace platform::dispatch {

// The application's run loop: work posted from any thread runs on the main thread, in order,
// while `run` is looping there (or when a test drains it). Under the real clock the loop waits
// for its own delayed work and timers, so each wakes the main thread once and no other; under a
// test's virtual clock they stay the clock's.
class MainQueue final : public DispatchQueue {
public:
    static std::shared_ptr<MainQueue> make();
    // The process's real main queue, alive for the whole run.
    static std::shared_ptr<MainQueue> shared();

    using DispatchQueue::async;
    void async(std::function<void()> work) override;
    void asyncAt(TimePoint due, std::function<void()> work) override;

    // Runs posted work until `stop` is called, and returns at once if it was called before. Call
    // it on the main thread.
    void run();
    // Ends `run` after the work that is running now; safe from any thread and from queued work.
    void stop();
    // Runs everything that is ready, including what that work posts, and returns how many ran.
    std::size_t drain();
    // Runs posted work until `done` answers true or `timeout` of real time has passed; returns
    // `done()`. `done` is asked after each item, so a wait for what queued work does costs
    // nothing while nothing happens. A `done` that watches what no queued work announces (a file,
    // another process's state) gives a `recheck` interval: it is then asked at least that often.
    bool runUntil(const std::function<bool()>& done, Duration timeout, std::optional<Duration> recheck = std::nullopt);
    // The same with no time limit: a menu or an alert waits for the person as long as it takes.
    void runUntil(const std::function<bool()>& done);
    // A `recheck` that a person does not notice.
    static constexpr Duration recheckInterval = std::chrono::milliseconds(50);
    // Number of items posted or fallen due and not yet run.
    std::size_t pendingCount();

    // Runs `observer` on the main thread whenever `run` or `runUntil` has run work and finds no
    // more, before it waits: the moment to show what the work changed (a run loop's "before
    // waiting" observer). One at a time; an empty one removes it.
    void setIdleObserver(std::function<void()> observer);
    // Runs `tick` on the main thread every `interval` of real time while `run` or `runUntil`
    // loops, between pieces of work, with no thread of its own to wake it (a display's frames);
    // ticks missed behind slow work are dropped. One at a time; an empty one stops it.
    void setTicker(Duration interval, std::function<void()> tick);

private:
    MainQueue() : DispatchQueue(mainLabel) {}
    bool runOne();
    void workDone();
    bool runTickIfDue();
    // Puts the delayed work whose moment has come behind the posted work. With `mutex_` held.
    void takeDueWork(TimePoint now);
    // Waits until there is work, the ticker is due or `until` has come, and, when `stopEnds`,
    // until a stop is asked for. With `mutex_` held in `lock`.
    void waitForWork(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> until, bool stopEnds);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    // Work waiting for its moment on the real clock.
    ScheduledWork delayed_;
    bool stopRequested_ = false;
    std::function<void()> idleObserver_;  // main thread only
    // The ticker, main thread only (read by `run`'s wait, which is on the main thread too).
    std::function<void()> tick_;
    Duration tickInterval_{};
    TimePoint nextTick_{};
};

}  // namespace platform::dispatch
