#include "Platform/LoopbackStreamServer.h"

#include "Platform/NamedThread.h"

#include <gio/gio.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <utility>

namespace ombrel::platform {

namespace {

constexpr std::size_t kChunkBytes = 65536;
/// How long a closing connection's unread bytes are drained, so that its last answer
/// is not reset away by the close.
constexpr guint kLingerMilliseconds = 1000;

// Destroying detaches the source from its context, and the unref gives back the connection's own
// reference. The null tells later code that no such source is attached. A callback may drop its
// own source, since GLib keeps the callback's data until it returns.
void dropSource(GSource*& source) {
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

}  // namespace

// Everything here belongs to the server thread once it runs, except `post` with its mutex and the
// atomic thread id, which other threads use.
struct LoopbackStreamServer::Loop {
    struct Connection {
        GSocketConnection* stream = nullptr;  // owned
        GSocket* socket = nullptr;            // the stream's
        GSource* readSource = nullptr;
        GSource* writeSource = nullptr;
        GSource* idleSource = nullptr;
        /// Watches a connection that is not read for its peer's leaving.
        GSource* watchSource = nullptr;
        // Traffic does not push this timer back, unlike the idle one; only another `setDeadline`
        // replaces or removes it.
        GSource* deadlineSource = nullptr;
        // The first `sent` bytes of the outbox have been handed to the socket; the rest still
        // wait.
        std::string outbox;
        std::size_t sent = 0;
        // What the user of the server asked for; `updateReading` decides from this and the flags
        // below whether a read source is attached.
        bool reading = true;
        // The peer will send nothing more, but it can still be sent to.
        bool peerFinished = false;
        bool closeWhenSent = false;
        bool lingering = false;
        bool trusted = false;
        /// Unread bytes wait while the connection is not read: its peer's leaving can
        /// only be told once they are read.
        bool bytesWaiting = false;
    };
    // Callbacks carry an id instead of a pointer, so one that runs after its connection went
    // simply finds nothing.
    struct SourceTarget {
        Loop* loop;
        ConnectionId id;
    };

    GMainContext* context = g_main_context_new();
    GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
    GSocketListener* listener = g_socket_listener_new();
    GCancellable* accepting = g_cancellable_new();
    Handlers handlers;
    // Zero or less means no idle timeout; a zero `maxUntrusted` means no cap.
    double idleTimeoutSeconds = 0;
    std::size_t maxUntrusted = 0;
    std::size_t untrusted = 0;
    /// No accept is asked for while the untrusted connections are at the cap.
    bool acceptPaused = false;
    bool shuttingDown = false;
    std::map<ConnectionId, Connection> connections;
    // Ids count up and are not used again, so a late call cannot hit a newer connection.
    ConnectionId nextId = 1;
    std::mutex mutex;  // guards `stopped` against posts from other threads
    bool stopped = false;
    std::atomic<std::thread::id> threadId{};

    ~Loop() {
        g_object_unref(accepting);
        g_object_unref(listener);
        g_main_loop_unref(mainLoop);
        g_main_context_unref(context);
    }

    // Runs a job once on the server thread; after `stopped` is set, jobs are dropped. The job
    // lives on the heap and is deleted with its source, whether it ran or not.
    void post(std::function<void()> job) {
        std::lock_guard guard(mutex);
        if (stopped) return;
        GSource* source = g_idle_source_new();
        // An idle source by default ranks below the socket sources, so busy connections could hold
        // jobs back; equal priority avoids that.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(job)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    // Handlers and `closeNow` can erase the connection, so a pointer from here must be looked up
    // again after calling them.
    Connection* find(ConnectionId id) {
        const auto it = connections.find(id);
        return it == connections.end() ? nullptr : &it->second;
    }

    GSource* attachSocketSource(Connection& connection, ConnectionId id, GIOCondition condition,
                                gboolean (*callback)(GSocket*, GIOCondition, gpointer)) {
        GSource* source = g_socket_create_source(connection.socket, condition, nullptr);
        // GLib calls a socket source's callback with three arguments; the cast only fits it to the
        // general callback type. The returned source carries a reference that `dropSource`
        // releases.
        g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(callback)),
                              new SourceTarget{this, id}, [](gpointer data) { delete static_cast<SourceTarget*>(data); });
        g_source_attach(source, context);
        return source;
    }

    GSource* attachTimeout(guint milliseconds, ConnectionId id, gboolean (*callback)(gpointer)) {
        GSource* source = g_timeout_source_new(milliseconds);
        g_source_set_callback(source, callback, new SourceTarget{this, id},
                              [](gpointer data) { delete static_cast<SourceTarget*>(data); });
        g_source_attach(source, context);
        return source;
    }

    // At most one accept is pending at a time. While paused, new peers wait in the listener's
    // backlog.
    void acceptNext() {
        if (maxUntrusted > 0 && untrusted >= maxUntrusted) {
            acceptPaused = true;
            return;
        }
        g_socket_listener_accept_async(listener, accepting, &Loop::accepted, this);
    }

    /// Accepts again once an untrusted connection went or was trusted.
    void resumeAccepting() {
        // When nothing is paused an accept is already pending, and a second one must not be added.
        if (!acceptPaused || shuttingDown || (maxUntrusted > 0 && untrusted >= maxUntrusted)) return;
        acceptPaused = false;
        acceptNext();
    }

    void trust(ConnectionId id) {
        Connection* connection = find(id);
        // The test lets `untrusted` go down only once for a connection, however often it is
        // trusted.
        if (!connection || connection->trusted) return;
        connection->trusted = true;
        --untrusted;
        resumeAccepting();
    }

    void setDeadline(ConnectionId id, std::optional<double> seconds) {
        Connection* connection = find(id);
        if (!connection) return;
        dropSource(connection->deadlineSource);
        if (!seconds) return;
        // The floor of one millisecond keeps tiny or negative values valid: 2.5 seconds gives
        // 2500, 0.0001 gives 1.
        const auto milliseconds = static_cast<guint>(std::max(1.0, std::round(*seconds * 1000.0)));
        connection->deadlineSource = attachTimeout(milliseconds, id, &Loop::timedOut);
    }

    static void accepted(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GSocketConnection* stream = g_socket_listener_accept_finish(G_SOCKET_LISTENER(source), result, nullptr, &error);
        if (!stream) {
            // A cancelled accept means the server is shutting down, so no other is asked for;
            // after any other error accepting goes on.
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            if (!cancelled) static_cast<Loop*>(data)->acceptNext();
            return;
        }
        auto* self = static_cast<Loop*>(data);
        const ConnectionId id = self->nextId++;
        Connection& connection = self->connections[id];
        connection.stream = stream;
        connection.socket = g_socket_connection_get_socket(stream);
        // With a blocking socket, one slow peer would stall every connection on this thread.
        g_socket_set_blocking(connection.socket, FALSE);
        // Counting comes before `acceptNext`, so the cap includes this connection: with a cap of
        // 2, the second one pauses accepting.
        ++self->untrusted;
        self->acceptNext();
        // No read source exists yet, so `opened` comes before any `received`. The handler may
        // close the connection, hence the new lookup.
        if (self->handlers.opened) self->handlers.opened(id);
        if (self->find(id)) self->updateReading(id);
    }

    void updateReading(ConnectionId id) {
        Connection* connection = find(id);
        if (!connection) return;
        // A socket at its end stays readable for good, so reading on after `peerFinished` would
        // call back without pause. Lingering reads even if reading was turned off.
        const bool wanted = (connection->reading && !connection->peerFinished) || connection->lingering;
        if (wanted && !connection->readSource)
            connection->readSource = attachSocketSource(*connection, id, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                                        &Loop::readable);
        if (!wanted) dropSource(connection->readSource);
        if (wanted) connection->bytesWaiting = false;
        // Waiting bytes would make the watch fire again and again, so it goes once they are seen
        // and can return only after reading has been resumed.
        const bool watched = !wanted && !connection->peerFinished && !connection->bytesWaiting;
        if (watched && !connection->watchSource)
            connection->watchSource = attachSocketSource(*connection, id, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                                         &Loop::watched);
        if (!watched) dropSource(connection->watchSource);
        restartIdleTimer(id);
    }

    /// A connection that is not read became readable: its peer left, or sent more.
    static gboolean watched(GSocket* socket, GIOCondition, gpointer data) {
        auto* target = static_cast<SourceTarget*>(data);
        Loop* self = target->loop;
        const ConnectionId id = target->id;
        Connection* connection = self->find(id);
        if (!connection) return G_SOURCE_CONTINUE;
        char byte = 0;
        // Peeking leaves the byte in place for `readable`. A count of zero is the peer's end of
        // stream.
        const ssize_t count = ::recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (count < 0) {
            // `closeNow` destroys this source, so returning G_SOURCE_CONTINUE afterwards does not
            // bring it back.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) self->closeNow(id);
            return G_SOURCE_CONTINUE;
        }
        if (count > 0) {
            connection->bytesWaiting = true;
        } else {
            connection->peerFinished = true;
        }
        // State is brought up to date before the handler runs, because the handler may close the
        // connection.
        self->updateReading(id);
        if (count == 0 && self->handlers.peerFinished) self->handlers.peerFinished(id);
        return G_SOURCE_CONTINUE;
    }

    void restartIdleTimer(ConnectionId id) {
        Connection* connection = find(id);
        // While lingering, `idleSource` holds the linger timer; restarting it would let a peer
        // that keeps sending hold the connection open.
        if (!connection || connection->lingering) return;
        dropSource(connection->idleSource);
        // Idle time runs only while the connection is read, so one paused by `setReading` does not
        // time out here.
        if (idleTimeoutSeconds <= 0 || !connection->readSource) return;
        const auto milliseconds = static_cast<guint>(std::max(1.0, std::round(idleTimeoutSeconds * 1000.0)));
        connection->idleSource = attachTimeout(milliseconds, id, &Loop::timedOut);
    }

    static gboolean timedOut(gpointer data) {
        auto* target = static_cast<SourceTarget*>(data);
        // Idle, linger and deadline timers all end here, and unsent bytes are dropped.
        target->loop->closeNow(target->id);
        return G_SOURCE_REMOVE;
    }

    static gboolean readable(GSocket* socket, GIOCondition, gpointer data) {
        auto* target = static_cast<SourceTarget*>(data);
        Loop* self = target->loop;
        const ConnectionId id = target->id;
        // The handler gets a view into this stack buffer, so it must copy whatever it keeps beyond
        // the call.
        char buffer[kChunkBytes];
        GError* error = nullptr;
        const gssize count = g_socket_receive(socket, buffer, sizeof buffer, nullptr, &error);
        if (count < 0) {
            const bool later = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
            g_error_free(error);
            if (!later) self->closeNow(id);
            return G_SOURCE_CONTINUE;
        }
        Connection* connection = self->find(id);
        if (!connection) return G_SOURCE_CONTINUE;
        // Bytes that arrive while lingering are read and thrown away; the peer's end of stream
        // closes at once.
        if (connection->lingering) {
            if (count == 0) self->closeNow(id);
            return G_SOURCE_CONTINUE;
        }
        if (count == 0) {
            connection->peerFinished = true;
            self->updateReading(id);
            if (self->handlers.peerFinished) self->handlers.peerFinished(id);
            return G_SOURCE_CONTINUE;
        }
        // The timer restarts first, as the handler may close the connection.
        self->restartIdleTimer(id);
        if (self->handlers.received) self->handlers.received(id, std::string_view(buffer, static_cast<std::size_t>(count)));
        return G_SOURCE_CONTINUE;
    }

    static gboolean writable(GSocket*, GIOCondition, gpointer data) {
        auto* target = static_cast<SourceTarget*>(data);
        target->loop->flush(target->id);
        return G_SOURCE_CONTINUE;
    }

    void send(ConnectionId id, std::string bytes) {
        Connection* connection = find(id);
        // Once `close` was called, further bytes are ignored, so the outbox can run empty.
        if (!connection || connection->closeWhenSent) return;
        if (connection->sent == connection->outbox.size()) {
            connection->outbox.clear();
            connection->sent = 0;
        }
        // New bytes go behind those still waiting, which keeps them in order.
        connection->outbox += bytes;
        flush(id);
    }

    // Sends until the outbox is empty or the socket is full. If it takes 60000 of 100000 bytes,
    // `sent` is 60000 and `writable` goes on from there. A failed send closes the connection, so
    // callers must not rely on it afterwards.
    void flush(ConnectionId id) {
        Connection* connection = find(id);
        if (!connection) return;
        while (connection->sent < connection->outbox.size()) {
            GError* error = nullptr;
            const gssize count = g_socket_send(connection->socket, connection->outbox.data() + connection->sent,
                                               connection->outbox.size() - connection->sent, nullptr, &error);
            if (count < 0) {
                const bool later = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
                g_error_free(error);
                if (!later) {
                    closeNow(id);
                    return;
                }
                // A socket with room is writable all the time, so this source exists only while
                // bytes wait.
                if (!connection->writeSource)
                    connection->writeSource = attachSocketSource(*connection, id, G_IO_OUT, &Loop::writable);
                return;
            }
            connection->sent += static_cast<std::size_t>(count);
        }
        dropSource(connection->writeSource);
        connection->outbox.clear();
        connection->sent = 0;
        if (connection->closeWhenSent) linger(id);
    }

    void close(ConnectionId id) {
        Connection* connection = find(id);
        if (!connection || connection->closeWhenSent) return;
        connection->closeWhenSent = true;
        // With an empty outbox this goes straight on to `linger`.
        flush(id);
    }

    /// Finishes sending and drains what the peer still sends for a moment, then closes.
    void linger(ConnectionId id) {
        Connection* connection = find(id);
        if (!connection || connection->lingering) return;
        // Only the sending side is shut: the peer sees the end of the stream while its own bytes
        // can still be read.
        g_socket_shutdown(connection->socket, FALSE, TRUE, nullptr);
        if (connection->peerFinished) {
            closeNow(id);
            return;
        }
        // Set before `updateReading`, which attaches the read source because of it.
        connection->lingering = true;
        dropSource(connection->idleSource);
        connection->idleSource = attachTimeout(kLingerMilliseconds, id, &Loop::timedOut);
        updateReading(id);
    }

    void closeNow(ConnectionId id) {
        const auto it = connections.find(id);
        if (it == connections.end()) return;
        // The entry leaves the map before anything else happens, so a nested call with the same id
        // finds nothing and `closed` runs at most once.
        Connection connection = std::move(it->second);
        connections.erase(it);
        dropSource(connection.readSource);
        dropSource(connection.writeSource);
        dropSource(connection.idleSource);
        dropSource(connection.watchSource);
        dropSource(connection.deadlineSource);
        g_socket_close(connection.socket, nullptr);
        g_object_unref(connection.stream);
        if (!connection.trusted) --untrusted;
        if (handlers.closed) handlers.closed(id);
        resumeAccepting();
    }

    void shutDown() {
        // Set first, since each `closeNow` below calls `resumeAccepting`, which would otherwise
        // ask for a new accept.
        shuttingDown = true;
        g_cancellable_cancel(accepting);
        g_socket_listener_close(listener);
        // With the handlers gone, connections closed by the shutdown are not reported through
        // `closed`. Their unsent bytes are dropped.
        handlers = {};
        while (!connections.empty()) closeNow(connections.begin()->first);
        g_main_loop_quit(mainLoop);
    }
};

LoopbackStreamServer::LoopbackStreamServer(std::string threadName, double idleTimeoutSeconds, std::size_t maxUntrusted)
    : threadName_(std::move(threadName)),
      idleTimeoutSeconds_(idleTimeoutSeconds),
      maxUntrusted_(maxUntrusted),
      loop_(std::make_shared<Loop>()) {
    loop_->idleTimeoutSeconds = idleTimeoutSeconds_;
    loop_->maxUntrusted = maxUntrusted_;
    g_socket_listener_set_backlog(loop_->listener, kListenBacklog);
}

LoopbackStreamServer::~LoopbackStreamServer() { stop(); }

// Tries the ports in the order given and keeps the first that binds. When none does,
// `lastBindError_` holds the reason for the last one.
std::optional<int> LoopbackStreamServer::bindFirstFree(const std::vector<int>& candidates) {
    for (int port : candidates) {
        GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", static_cast<guint>(port));
        GError* error = nullptr;
        const gboolean bound = address && g_socket_listener_add_address(loop_->listener, address, G_SOCKET_TYPE_STREAM,
                                                                         G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, &error);
        if (address) g_object_unref(address);
        if (bound) {
            port_ = port;
            return port;
        }
        lastBindError_ = error ? error->message : "Invalid port " + std::to_string(port);
        if (error) g_error_free(error);
    }
    return std::nullopt;
}

void LoopbackStreamServer::start(Handlers handlers) {
    // Does nothing when the thread already runs or no port is bound.
    if (thread_.joinable() || !port_) return;
    loop_->handlers = std::move(handlers);
    thread_ = startThread(threadName_, [loop = loop_] {
        // Stored before any handler can run, so calls made from handlers are known to be on the
        // server thread.
        loop->threadId = std::this_thread::get_id();
        // GLib delivers an accept's result to the context that was the thread's default when it
        // was asked for, so this comes before `acceptNext`.
        g_main_context_push_thread_default(loop->context);
        loop->acceptNext();
        g_main_loop_run(loop->mainLoop);
        // What the shutting down left pending (the cancelled accept) finishes here.
        while (g_main_context_iteration(loop->context, FALSE)) {
        }
        g_main_context_pop_thread_default(loop->context);
    });
}

void LoopbackStreamServer::stop() {
    if (thread_.joinable()) {
        // Must be posted before `stopped` is set, or `post` would drop it. Jobs queued earlier
        // still run first. Call `stop` from another thread, as the server thread cannot join
        // itself.
        loop_->post([loop = loop_.get()] { loop->shutDown(); });
        {
            std::lock_guard guard(loop_->mutex);
            loop_->stopped = true;
        }
        thread_.join();
    } else {
        // Also reached by a second call, for instance from the destructor.
        std::lock_guard guard(loop_->mutex);
        loop_->stopped = true;
        g_socket_listener_close(loop_->listener);
    }
    port_.reset();
}

void LoopbackStreamServer::send(ConnectionId connection, std::string bytes) {
    if (isServerThread()) {
        loop_->send(connection, std::move(bytes));
        return;
    }
    // Jobs wait in the Loop's own context, so a shared pointer in one would make the Loop keep
    // itself alive; a plain pointer is enough.
    loop_->post([loop = loop_.get(), connection, bytes = std::move(bytes)]() mutable {
        loop->send(connection, std::move(bytes));
    });
}

void LoopbackStreamServer::close(ConnectionId connection) {
    if (isServerThread()) {
        loop_->close(connection);
        return;
    }
    loop_->post([loop = loop_.get(), connection] { loop->close(connection); });
}

void LoopbackStreamServer::setReading(ConnectionId connection, bool reading) {
    auto apply = [loop = loop_.get(), connection, reading] {
        // The lookup happens when the job runs, so a connection closed in the meantime is skipped.
        if (auto* found = loop->find(connection)) {
            found->reading = reading;
            loop->updateReading(connection);
        }
    };
    if (isServerThread()) {
        apply();
        return;
    }
    loop_->post(std::move(apply));
}

void LoopbackStreamServer::setDeadline(ConnectionId connection, std::optional<double> seconds) {
    auto apply = [loop = loop_.get(), connection, seconds] { loop->setDeadline(connection, seconds); };
    if (isServerThread()) {
        apply();
        return;
    }
    loop_->post(std::move(apply));
}

void LoopbackStreamServer::setTrusted(ConnectionId connection) {
    auto apply = [loop = loop_.get(), connection] { loop->trust(connection); };
    if (isServerThread()) {
        apply();
        return;
    }
    loop_->post(std::move(apply));
}

// Queues even on the server thread, so the job runs after the current callback has returned.
void LoopbackStreamServer::post(std::function<void()> job) { loop_->post(std::move(job)); }

// Before `start` the stored id matches no running thread, so calls are queued and run once the
// loop does.
bool LoopbackStreamServer::isServerThread() const { return std::this_thread::get_id() == loop_->threadId.load(); }

}  // namespace ombrel::platform
