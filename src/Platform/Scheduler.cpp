/*
 * Keeps the process-wide scheduler in one atomic pointer and hands timers over between their
 * handles.
 */
#include "Platform/Scheduler.h"

#include <atomic>
#include <stdexcept>

namespace ombrel::platform {

namespace {
std::atomic<Scheduler*> gMain{nullptr};
}

Scheduler& Scheduler::main() {
    // One load, so the pointer tested is the one returned.
    Scheduler* s = gMain.load();
    if (!s) throw std::logic_error("no main scheduler installed");
    return *s;
}

bool Scheduler::hasMain() { return gMain.load() != nullptr; }

Scheduler* Scheduler::mainIfAny() { return gMain.load(); }

void Scheduler::setMain(Scheduler* scheduler) { gMain.store(scheduler); }

ScopedTimer& ScopedTimer::operator=(ScopedTimer&& other) noexcept {
    if (this != &other) {
        // Overwriting the id first would leave the old timer running.
        cancel();
        scheduler_ = other.scheduler_;
        id_ = other.id_;
        // Emptied, or the source's destructor would cancel the moved timer.
        other.scheduler_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

void ScopedTimer::cancel() {
    if (scheduler_) scheduler_->cancel(id_);
    scheduler_ = nullptr;
    id_ = 0;
}

}  // namespace ombrel::platform
