#pragma once

// A desktop notification server for the tests: it owns org.freedesktop.Notifications
// on the session bus (the display tests' private one), keeps every notification it is
// asked to show, and clicks one the way a user would (the "default" action). It runs
// on the main context, so the test's main-loop waits serve its calls.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace ombrel::test {

class NotificationServerStandIn {
public:
    struct Shown {
        std::uint32_t id = 0;
        std::string appName;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        bool closed = false;
    };

    NotificationServerStandIn();
    ~NotificationServerStandIn();
    NotificationServerStandIn(const NotificationServerStandIn&) = delete;
    NotificationServerStandIn& operator=(const NotificationServerStandIn&) = delete;

    /// Whether the bus has given it the name (wait for it before a notification is sent).
    bool ownsName() const { return ownsName_; }
    const std::vector<Shown>& shown() const { return shown_; }
    /// The user clicks the notification `id`.
    void click(std::uint32_t id);

    /// Serves one call of the bus (the object's method handler).
    static void methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method, void* parameters,
                           void* invocation, void* self);

private:

    GDBusConnection* connection_ = nullptr;
    unsigned owner_ = 0;
    unsigned registration_ = 0;
    bool ownsName_ = false;
    std::uint32_t nextId_ = 1;
    std::vector<Shown> shown_;
};

}  // namespace ombrel::test
