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
/// Thread: `bindFirstFree` may run on any thread (it binds, nothing more); `start`
/// and `stop` on the owner's thread, never on the server's own; `send`, `close`,
/// `setReading` and `post` on any thread. The handlers run on the server's thread.
class LoopbackStreamServer {
public:
    using ConnectionId = std::uint64_t;
    struct Handlers {
        std::function<void(ConnectionId)> opened;
        /// The next bytes of a connection, at most 65536 at a time.
        std::function<void(ConnectionId, std::string_view)> received;
        /// The peer has finished sending (its half of the connection is closed).
        std::function<void(ConnectionId)> peerFinished;
        /// The connection is gone (closed by either side, failed or timed out).
        std::function<void(ConnectionId)> closed;
    };

    /// `idleTimeoutSeconds`: a connection that is being read and sends nothing for
    /// this long is closed.
    LoopbackStreamServer(std::string threadName, double idleTimeoutSeconds);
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
    void setReading(ConnectionId connection, bool reading);
    /// Runs `job` on the server's thread (dropped once the server has stopped).
    void post(std::function<void()> job);

    bool isServerThread() const;
    std::optional<int> port() const { return port_; }

    struct Loop;

private:
    std::string threadName_;
    double idleTimeoutSeconds_;
    std::string lastBindError_;
    std::optional<int> port_;
    std::shared_ptr<Loop> loop_;
    std::thread thread_;
};

}  // namespace ombrel::platform
