#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ombrel::platform {

/// A TCP server reachable only on 127.0.0.1, with its own thread and GLib main
/// context (GIO's socket listener; addresses are reused, ports never shared). It
/// hands each connection's bytes to its handlers on that thread and writes what it
/// is given without blocking anyone.
///
/// A connection is untrusted until its owner says otherwise (`setTrusted`: it showed
/// the owner's credentials). While `maxUntrusted` untrusted connections are open no
/// further one is accepted: the rest wait in the listen queue (`kListenBacklog` deep),
/// costing this process nothing, until one goes or is trusted. A connection's owner
/// may give it a deadline (`setDeadline`), past which it is closed however busily it
/// sends; while the owner does not read a connection (`setReading` off) its peer's
/// leaving is still noticed.
///
/// Thread: `bindFirstFree` may run on any thread (it binds, nothing more); `start`
/// and `stop` on the owner's thread, never on the server's own; `send`, `close`,
/// `setReading`, `setDeadline`, `setTrusted` and `post` on any thread. The handlers run
/// on the server's thread.
class LoopbackStreamServer {
public:
    using ConnectionId = std::uint64_t;
    /// Connections the kernel completes while none is accepted: a burst of a few
    /// thousand clients waits there instead of being turned away.
    static constexpr int kListenBacklog = 4096;
    struct Handlers {
        std::function<void(ConnectionId)> opened;
        /// The next bytes of a connection, at most 65536 at a time.
        std::function<void(ConnectionId, std::string_view)> received;
        /// The peer has finished sending (its half of the connection is closed), or, while
        /// the connection is not read, left.
        std::function<void(ConnectionId)> peerFinished;
        /// The connection is gone (closed by either side, failed or timed out).
        std::function<void(ConnectionId)> closed;
    };

    /// `idleTimeoutSeconds`: a connection that is being read and sends nothing for
    /// this long is closed. `maxUntrusted`: untrusted connections open at once (0: no cap).
    LoopbackStreamServer(std::string threadName, double idleTimeoutSeconds, std::size_t maxUntrusted = 0);
    ~LoopbackStreamServer();
    LoopbackStreamServer(const LoopbackStreamServer&) = delete;
    LoopbackStreamServer& operator=(const LoopbackStreamServer&) = delete;

    /// Binds the first of `candidates` that can be bound on 127.0.0.1 and returns its
    /// port; none when every one failed (`lastBindError()` says why the last did).
    std::optional<int> bindFirstFree(const std::vector<int>& candidates);
    const std::string& lastBindError() const { return lastBindError_; }

    /// Starts accepting on the server's thread. Only after a successful bind.
    void start(Handlers handlers);
    /// Closes every connection and the listener and ends the thread. Idempotent.
    void stop();

    /// Queues `bytes` for the connection; a connection that is gone ignores it.
    void send(ConnectionId connection, std::string bytes);
    /// Closes the connection once what was queued for it has been written.
    void close(ConnectionId connection);
    /// Whether the connection's bytes are read (and its idle time counted); on at first.
    /// While it is off, the peer's leaving is still reported (`peerFinished`, `closed`).
    void setReading(ConnectionId connection, bool reading);
    /// Closes the connection at once `seconds` from now, unless a later call replaces
    /// the deadline (none: no deadline).
    void setDeadline(ConnectionId connection, std::optional<double> seconds);
    /// The connection no longer counts against the cap of untrusted connections.
    void setTrusted(ConnectionId connection);
    /// Runs `job` on the server's thread (dropped once the server has stopped).
    void post(std::function<void()> job);

    bool isServerThread() const;
    std::optional<int> port() const { return port_; }

    struct Loop;

private:
    std::string threadName_;
    double idleTimeoutSeconds_;
    std::size_t maxUntrusted_;
    std::string lastBindError_;
    std::optional<int> port_;
    std::shared_ptr<Loop> loop_;
    std::thread thread_;
};

}  // namespace ombrel::platform
