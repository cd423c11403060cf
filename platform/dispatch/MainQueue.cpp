#include "platform/dispatch/MainQueue.hpp"

#include "platform/Services.hpp"

#include <algorithm>
#include <chrono>

namespace platform::dispatch {

namespace {
TimePoint steadyNow() {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}
}  // namespace

std::shared_ptr<MainQueue> MainQueue::make() {
    return std::shared_ptr<MainQueue>(new MainQueue());
}

std::shared_ptr<MainQueue> MainQueue::shared() {
    static auto* queue = new std::shared_ptr<MainQueue>(make());
    return *queue;
}

void MainQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_all();
}

void MainQueue::asyncAt(TimePoint due, std::function<void()> work) {
    // A virtual clock fires its work when the test moves it.
    if (!Services::current().clock()->isRealTime()) return DispatchQueue::asyncAt(due, std::move(work));
    bool earliest = false;
    {
        std::lock_guard lock(mutex_);
        earliest = delayed_.add(due, std::move(work));
    }
    // The loop waits for the earliest moment: a later one is no reason to wake it.
    if (earliest) wake_.notify_all();
}

void MainQueue::takeDueWork(TimePoint now) {
    for (auto due = delayed_.nextDue(); due && *due <= now; due = delayed_.nextDue()) work_.push_back(delayed_.takeNext());
}

bool MainQueue::runOne() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        takeDueWork(steadyNow());
        if (work_.empty()) return false;
        work = std::move(work_.front());
        work_.pop_front();
    }
    perform(work);
    return true;
}

void MainQueue::setIdleObserver(std::function<void()> observer) {
    idleObserver_ = std::move(observer);
}

void MainQueue::workDone() {
    if (pendingCount() != 0 || !idleObserver_) return;
    const auto observer = idleObserver_;  // it may replace itself
    perform(observer);
}

void MainQueue::setTicker(Duration interval, std::function<void()> tick) {
    tick_ = std::move(tick);
    tickInterval_ = interval;
    nextTick_ = steadyNow() + interval;
}

bool MainQueue::runTickIfDue() {
    if (!tick_) return false;
    const auto now = steadyNow();
    if (now < nextTick_) return false;
    // Ticks missed behind slow work are one tick, not a burst.
    nextTick_ = std::max(nextTick_ + tickInterval_, now);
    const auto tick = tick_;  // it may replace itself
    perform(tick);
    return true;
}

void MainQueue::waitForWork(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> until, bool stopEnds) {
    for (;;) {
        const auto now = steadyNow();
        takeDueWork(now);
        if (!work_.empty() || (stopEnds && stopRequested_) || (tick_ && now >= nextTick_) || (until && now >= *until)) return;
        // Woken early (new work, a nearer moment), it looks again.
        auto wakeAt = until;
        if (tick_) wakeAt = std::min(wakeAt.value_or(nextTick_), nextTick_);
        if (const auto due = delayed_.nextDue()) wakeAt = std::min(wakeAt.value_or(*due), *due);
        if (wakeAt) {
            wake_.wait_until(lock, *wakeAt);
        } else {
            wake_.wait(lock);
        }
    }
}

void MainQueue::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            waitForWork(lock, std::nullopt, true);
            // A stop asked for before the loop started counts too (a signal during start-up);
            // taking it here leaves the next run free to go on.
            if (stopRequested_) {
                stopRequested_ = false;
                return;
            }
        }
        if (runTickIfDue()) continue;
        runOne();
        workDone();
    }
}

void MainQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

std::size_t MainQueue::drain() {
    std::size_t count = 0;
    while (runOne()) ++count;
    return count;
}

bool MainQueue::runUntil(const std::function<bool()>& done, Duration timeout, std::optional<Duration> recheck) {
    const auto deadline = steadyNow() + timeout;
    for (;;) {
        // `done` is asked after each item: work that keeps coming (a frame timer that cannot keep
        // up) must not keep a nested loop from ending.
        bool ran = false;
        while (runOne()) {
            ran = true;
            if (done()) break;
        }
        if (ran) workDone();
        runTickIfDue();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        waitForWork(lock, recheck ? std::min(deadline, steadyNow() + *recheck) : deadline, false);
        if (work_.empty() && steadyNow() >= deadline) {
            lock.unlock();
            return done();
        }
    }
}

void MainQueue::runUntil(const std::function<bool()>& done) {
    while (!runUntil(done, std::chrono::hours(24))) {
    }
}

std::size_t MainQueue::pendingCount() {
    std::lock_guard lock(mutex_);
    takeDueWork(steadyNow());
    return work_.size();
}

}  // namespace platform::dispatch
