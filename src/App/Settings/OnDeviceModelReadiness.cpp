/*
 * Words the state held by the shared status object and starts new looks at the server, reading the
 * address from the current endpoints on each call.
 */
#include "App/Settings/OnDeviceModelReadiness.h"

#include "App/Setup/LocalModelServerChange.h"
#include "Platform/HttpClient.h"
#include "Platform/Task.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/OnDeviceModelBackend.h"

namespace ombrel::app {

OnDeviceModelReadiness OnDeviceModelReadiness::shared() {
    return OnDeviceModelReadiness(OnDeviceModelStatus::shared(), platform::HttpClient::shared());
}

std::string OnDeviceModelReadiness::statusLine() const {
    return status_.isAvailable()
               ? LocalModelServerChange::readyWords(AIEndpoints::current().localModelBase)
               : "⚠ " + status_.unavailabilityReason().value_or("The on-device model is unavailable.");
}

sigc::signal<void()>& OnDeviceModelReadiness::changed() { return status_.changed(); }

void OnDeviceModelReadiness::lookAgain() {
    // Captures the two pointers instead of `this`, so a temporary made by `shared()` may be gone
    // before the look ends; the status and the client must outlive it.
    platform::spawn([status = &status_, client = &client_]() -> platform::Task<void> {
        auto looking = status->refresh(AIEndpoints::current().localModelBase, *client);
        co_await looking;
    });
}

std::string OnDeviceModelReadiness::defaultAddress() { return AIEndpoints{}.localModelBase; }

}  // namespace ombrel::app
