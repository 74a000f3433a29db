/*
 * Turns GIO's network-changed signal into an observable flag. The signal, the constructor and
 * outside callers all go through reportPath, which posts the change to the main scheduler. The
 * posted task holds the shared Link, not the monitor, so it can run after the monitor is gone.
 */
#include "Platform/NetworkMonitor.h"

#include "Platform/Log.h"
#include "Platform/Scheduler.h"

#include <gio/gio.h>

#include <atomic>

namespace ombrel::platform {

/// What a pending report reaches the monitor through: cleared when the monitor goes.
struct NetworkMonitor::Link {
    std::atomic<NetworkMonitor*> monitor;
};

namespace {
std::atomic<NetworkMonitor*> testingMonitor{nullptr};

void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
    static_cast<NetworkMonitor*>(data)->reportPath(available != FALSE);
}
}  // namespace

NetworkMonitor& NetworkMonitor::shared() {
    if (auto* monitor = testingMonitor.load()) return *monitor;
    static NetworkMonitor monitor(g_network_monitor_get_default());
    return monitor;
}

void NetworkMonitor::setSharedForTesting(NetworkMonitor* monitor) { testingMonitor = monitor; }

NetworkMonitor::NetworkMonitor(GNetworkMonitor* system) : link_(std::make_shared<Link>()), system_(system) {
    link_->monitor = this;
    if (!system_) return;
    g_object_ref(system_);
    // Connected before the current state is read, so that no change is missed between the two
    // steps.
    handler_ = g_signal_connect(system_, "network-changed", G_CALLBACK(onNetworkChanged), this);
    // The first report: the state as it stands now.
    reportPath(g_network_monitor_get_network_available(system_) != FALSE);
}

NetworkMonitor::~NetworkMonitor() {
    // Reports still queued now find null and leave isConnected alone, though they still write
    // their log line.
    link_->monitor = nullptr;
    if (system_) {
        g_signal_handler_disconnect(system_, handler_);
        g_object_unref(system_);
    }
}

void NetworkMonitor::reportPath(bool satisfied) {
    Scheduler::main().post([link = link_, satisfied] {
        if (auto* monitor = link->monitor.load()) monitor->isConnected.set(satisfied);
        logLine(std::string("🌐 Network status: ") + (satisfied ? "Connected" : "Disconnected"));
    });
}

}  // namespace ombrel::platform
