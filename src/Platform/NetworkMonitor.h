#pragma once

#include "Platform/Observable.h"

#include <memory>

typedef struct _GNetworkMonitor GNetworkMonitor;

namespace ombrel::platform {

/// Whether the machine has a usable network path, published as `isConnected`. Watches
/// GIO's network monitor (a path counts as usable when the system has a route out);
/// every report is handed to the main thread, where it is assigned (changed or not)
/// and logged ("🌐 Network status: Connected" / "Disconnected"). Connected until the
/// first report says otherwise. It only observes; it never retries network work.
class NetworkMonitor {
public:
    /// The one monitor of the process, watching the system from its first use.
    static NetworkMonitor& shared();
    /// Replaces the shared monitor (tests); nullptr restores the system one.
    static void setSharedForTesting(NetworkMonitor* monitor);

    /// A monitor that watches `system` (none: it only takes reports by hand).
    explicit NetworkMonitor(GNetworkMonitor* system = nullptr);
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    /// True while the latest report was a usable path; read on the main thread.
    Observable<bool> isConnected{true};

    /// Takes one path report from any thread; the flag changes on the main thread.
    void reportPath(bool satisfied);

private:
    struct Link;
    std::shared_ptr<Link> link_;
    GNetworkMonitor* system_ = nullptr;
    unsigned long handler_ = 0;
};

}  // namespace ombrel::platform
