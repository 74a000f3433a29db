/*
 * Delivers named notifications to registered handlers. addObserver stores an entry and returns a
 * token that shares an alive flag with it; resetting or destroying the token clears the flag and
 * removes the entry. The post overloads lead to deliver, on the main thread when a main scheduler
 * exists. The mutex guards the entry list but is not held while handlers run.
 */
#include "Platform/NotificationCenter.h"

#include "Platform/Notification.h"
#include "Platform/Scheduler.h"

namespace ombrel::platform {

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::exchange(other.center_, nullptr);
        id_ = std::exchange(other.id_, 0);
        alive_ = std::move(other.alive_);
    }
    return *this;
}

void ObserverToken::reset() {
    // A token emptied by the move constructor keeps center_ but has no alive_, so both are tested.
    // The flag is cleared before removal because a delivery under way works on copied entries and
    // sees only the flag.
    if (center_ && alive_) {
        *alive_ = false;
        center_->remove(id_);
    }
    center_ = nullptr;
    alive_.reset();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    const std::size_t id = nextId_++;
    auto alive = std::make_shared<bool>(true);
    entries_.push_back(Entry{id, std::move(name), std::make_shared<Handler>(std::move(handler)), alive});
    return ObserverToken(this, id, alive);
}

void NotificationCenter::remove(std::size_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_)
        if (e.name == name) ++n;
    return n;
}

void NotificationCenter::post(std::string name) { post(std::move(name), nlohmann::json::object()); }

void NotificationCenter::post(std::string name, nlohmann::json userInfo, std::any object) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    // Without a main scheduler the handlers run on the posting thread.
    if (auto* mainScheduler = Scheduler::mainIfAny(); mainScheduler && !mainScheduler->isMainThread()) {
        // The notification is captured by copy, since the caller's may be gone when the task runs.
        mainScheduler->post([this, notification] { deliver(notification); });
        return;
    }
    deliver(notification);
}

void NotificationCenter::deliver(const Notification& notification) {
    // Handlers run from copies, outside the lock, so they can add or remove observers or post
    // again without deadlock. An observer added during a delivery does not get that notification.
    std::vector<Entry> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.name == notification.name) targets.push_back(e);
    }
    for (const auto& e : targets) {
        // An observer removed by an earlier one in this same delivery is skipped.
        if (*e.alive) (*e.handler)(notification);
    }
}

}  // namespace ombrel::platform
