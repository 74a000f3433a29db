#pragma once

#include <string_view>

namespace ombrel {

/// Classifies host names as loopback or local (loopback, a local suffix such as
/// ".local" or ".lan", or a private IPv4 prefix). Pure functions.
class LocalHost {
public:
    LocalHost() = delete;

    /// "localhost", "::1", "[::1]", any name under ".localhost" and anything beginning
    /// with "127." (letter case ignored).
    static bool isLoopback(std::string_view host);

    /// Loopback, a name ending in ".local", ".lan", ".home", ".internal" or ".test", or a
    /// private IPv4 prefix ("10.", "192.168.", "169.254.", "172.16." to "172.31.").
    static bool isLocal(std::string_view host);
};

/// On macOS the first connection to the local network needs the user's permission,
/// which a short service browse makes the system ask for. This system has no such
/// permission, so triggering only notes once per run that there is nothing to ask.
class LocalNetworkAuthorization {
public:
    static LocalNetworkAuthorization& shared();

    /// Called when a navigation goes to a local host that is not loopback.
    void triggerIfNeeded();

    bool hasTriggered() const { return hasTriggered_; }

private:
    bool hasTriggered_ = false;
};

}  // namespace ombrel
