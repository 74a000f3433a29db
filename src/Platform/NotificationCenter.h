#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel::platform {

struct Notification;
class NotificationCenter;

/// Keeps an observer registered while it lives.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&&) noexcept = default;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { reset(); }

    void reset();
    bool isActive() const { return static_cast<bool>(alive_); }

private:
    friend class NotificationCenter;
    ObserverToken(NotificationCenter* center, std::size_t id, std::shared_ptr<bool> alive)
        : center_(center), id_(id), alive_(std::move(alive)) {}
    NotificationCenter* center_ = nullptr;
    std::size_t id_ = 0;
    std::shared_ptr<bool> alive_;
};

/// The program's internal event bus. Observers run on the main thread: a post made
/// on the main thread delivers at once, in registration order; a post from another
/// thread is handed to the main scheduler first.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// The process-wide default center.
    static NotificationCenter& defaultCenter();

    /// Observes notifications named `name` until the returned token goes away.
    [[nodiscard]] ObserverToken addObserver(std::string name, Handler handler);

    void post(const Notification& notification);
    /// Posts `name` with an empty user-info dictionary and no object.
    void post(std::string name);
    void post(std::string name, nlohmann::json userInfo, std::any object = {});

    std::size_t observerCount(const std::string& name) const;

private:
    friend class ObserverToken;
    struct Entry {
        std::size_t id;
        std::string name;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<bool> alive;
    };
    void remove(std::size_t id);
    void deliver(const Notification& notification);

    mutable std::mutex mutex_;
    std::size_t nextId_ = 1;
    std::vector<Entry> entries_;
};

}  // namespace ombrel::platform
