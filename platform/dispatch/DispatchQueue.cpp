/*
 * Shared behaviour of every dispatch queue. Work-item overloads wrap items into closures. Delayed
 * submission goes through the current services clock, which hands the work back to `async` when it
 * falls due. `sync` is built on `async` plus a promise. A thread-local pointer, set by `perform`
 * for each unit of work a subclass runs, lets `isCurrent` and `sync` tell whether the caller is
 * already inside this queue's work. `main` and `global` return the services' main queue and a
 * concurrent pool that is never freed.
 */
#include "platform/dispatch/DispatchQueue.hpp"

#include "platform/Services.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ThreadName.hpp"
#include "platform/dispatch/ThreadPoolQueue.hpp"

#include <exception>
#include <future>

namespace platform::dispatch {

namespace {
// The queue whose work this thread is running now, or null outside any queue's work.
thread_local const DispatchQueue* runningQueue = nullptr;

class RunningQueueScope {
public:
    // Saves the outer queue so the destructor restores it, letting `perform` calls nest on one
    // thread.
    explicit RunningQueueScope(const DispatchQueue* queue) : previous_(runningQueue), label_(queue->label()) {
        runningQueue = queue;
    }
    ~RunningQueueScope() { runningQueue = previous_; }
    RunningQueueScope(const RunningQueueScope&) = delete;
    RunningQueueScope& operator=(const RunningQueueScope&) = delete;

private:
    const DispatchQueue* previous_;
    QueueLabelScope label_;
};
}  // namespace

void DispatchQueue::async(WorkItemPtr item) {
    async([item = std::move(item)] { item->perform(); });
}

void DispatchQueue::asyncAfter(Duration delay, std::function<void()> work) {
    asyncAt(Services::current().clock()->now() + delay, std::move(work));
}

void DispatchQueue::asyncAt(TimePoint due, std::function<void()> work) {
    // The closure holds a shared pointer to the queue so it outlives the wait; on firing it only
    // submits, so the work runs on this queue and not on the clock's thread.
    Services::current().clock()->schedule(
        due, [queue = shared_from_this(), work = std::move(work)]() mutable { queue->async(std::move(work)); });
}

void DispatchQueue::asyncAfter(Duration delay, WorkItemPtr item) {
    asyncAfter(delay, [item = std::move(item)] { item->perform(); });
}

void DispatchQueue::sync(const std::function<void()>& work) {
    // Waiting on our own queue from inside its work would block it forever, so the work runs
    // inline instead.
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    // Capturing by reference relies on `get` below blocking until the closure has set the promise;
    // an exception from the work travels through the promise and is rethrown in the caller.
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

bool DispatchQueue::isCurrent() const {
    // Inside any queue's work only that queue is current, even on the main thread.
    if (runningQueue != nullptr) return runningQueue == this;
    // Outside any queue's work the main thread counts as running the main queue.
    return isMainThread() && Services::current().mainQueue().get() == this;
}

void DispatchQueue::perform(const std::function<void()>& work) const {
    RunningQueueScope scope(this);
    work();
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    return Services::current().mainQueue();
}

std::shared_ptr<DispatchQueue> DispatchQueue::global() {
    // Never destroyed: work may still be queued while static objects are torn down.
    static auto* pool = new std::shared_ptr<DispatchQueue>(ThreadPoolQueue::concurrent(globalLabel));
    return *pool;
}

}  // namespace platform::dispatch
