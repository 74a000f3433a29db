#pragma once

#include <sigc++/sigc++.h>

#include <string>

namespace ombrel {
class OnDeviceModelStatus;
namespace platform {
class HttpClient;
}
}  // namespace ombrel

namespace ombrel::app {

/// What the settings' AI card says of the model server on this machine, and the look at
/// it again that the card asks for. Main thread.
class OnDeviceModelReadiness {
public:
    OnDeviceModelReadiness(OnDeviceModelStatus& status, platform::HttpClient& client)
        : status_(status), client_(client) {}
    /// Over the program's status and HTTP client.
    static OnDeviceModelReadiness shared();

    /// Where pages go while the server in use is ready; else a warning that says why not.
    std::string statusLine() const;
    /// Emitted when a look finds something else, or the address looked at changes.
    sigc::signal<void()>& changed();
    /// Looks at the server in use again; the backend follows what it finds.
    void lookAgain();
    /// The address a fresh profile looks at.
    static std::string defaultAddress();

private:
    OnDeviceModelStatus& status_;
    platform::HttpClient& client_;
};

}  // namespace ombrel::app
