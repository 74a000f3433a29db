/*
 * Accepts loopback connections on one background thread, parses a request from each, and sends
 * back what the handler returns, whole, delayed, chunked, cut short or stalled. The constructor
 * binds and then starts the thread; serve accepts a client, lets handle deal with it, and closes
 * it. Clients are served one after another, so a slow reply holds up the next one, and the handler
 * runs on the server's thread. The recorded requests and the count of broken-off replies are
 * shared with the test's threads under `mutex_`, while an atomic flag asks the thread to stop.
 */
#include "Support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <stdexcept>

namespace ombrel::test {

namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed connection into
// an error return instead of a SIGPIPE that would end the test process. True means the system
// accepted the bytes, not that the client read them.
bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

LocalHttpServer::LocalHttpServer(Handler handler) : LocalHttpServer(std::move(handler), "127.0.0.1") {}

LocalHttpServer::LocalHttpServer(Handler handler, std::string loopbackAddress)
    : LocalHttpServer(std::move(handler), std::move(loopbackAddress), 0) {}

LocalHttpServer::LocalHttpServer(Handler handler, std::string loopbackAddress, int port)
    : handler_(std::move(handler)), address_(std::move(loopbackAddress)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    // Lets a server bind again to a port whose earlier connections are still in TIME_WAIT, which a
    // restart on a given port relies on.
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
        throw std::runtime_error("not a loopback address: " + address_);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("bind/listen failed");
    // With port 0 the system picks a free port at bind, so the real number has to be read back.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, once the socket listens and the port is known.
    thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    // The flag is set before the shutdown, so the thread finds it when the shutdown wakes its
    // poll. The descriptor is closed only after the join; otherwise its number could be reused
    // while serve still polls it.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LocalHttpServer::abortedResponses() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

bool LocalHttpServer::waitForAbortedResponses(std::size_t count, double timeoutSeconds) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting and after each wake-up, so replies broken off before
    // this call count too.
    return abortedChanged_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                    [&] { return aborted_ >= count; });
}

void LocalHttpServer::noteAborted() {
    {
        std::lock_guard lock(mutex_);
        ++aborted_;
    }
    abortedChanged_.notify_all();
}

// Waits in slices of about 5 ms so that a stop is noticed quickly. A stop ends the wait with true,
// just as the full time does; only the client's leaving gives false.
bool LocalHttpServer::pause(int client, int milliseconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        pollfd pfd{client, POLLIN, 0};
        if (::poll(&pfd, 1, 5) > 0) {
            char byte;
            // The client closed (or reset) its end: nobody is waiting for the rest.
            if (pfd.revents & (POLLHUP | POLLERR)) return false;
            // Peeking leaves the bytes unread, and a result of 0 means the client closed its end.
            // If there is data, poll would keep returning at once, so the sleep below prevents a
            // busy loop.
            if (::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

int LocalHttpServer::unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    ::close(fd);  // bound but never listened on: the port is free and refuses connections
    return ntohs(addr.sin_port);
}

void LocalHttpServer::serve() {
    while (!stopping_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        // The time-out brings the loop back to the stop flag even when nobody connects.
        const int ready = ::poll(&pfd, 1, 100);
        if (ready <= 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        handle(client);
        ::close(client);
    }
}

void LocalHttpServer::handle(int client) {
    std::string data;
    char buf[8192];
    std::size_t headerEnd = std::string::npos;
    // Checked only when 100 ms pass without data, so it drops a client that has gone quiet. Such a
    // request is neither recorded nor answered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (headerEnd == std::string::npos) {
        pollfd pfd{client, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) {
            if (stopping_ || std::chrono::steady_clock::now() > deadline) return;
            continue;
        }
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) return;
        data.append(buf, static_cast<std::size_t>(n));
        // Searches all the data so far, so a blank line split between two reads is still found.
        headerEnd = data.find("\r\n\r\n");
    }
    Request request;
    const std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = requestLine.find(' ', sp1 + 1);
    request.method = requestLine.substr(0, sp1);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4: "/a?b=1".
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        const std::string line = head.substr(pos, next - pos);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Lower-cased so that lookups such as "content-length" below work however the client
            // spelled it. A header sent twice keeps its last value.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            request.headers[name] = value;
        }
        pos = next + 2;
    }
    // The last read may already have brought part of the body, so that part is kept and only the
    // rest is read below. If the client closes early, the shorter body is passed on.
    request.body = data.substr(headerEnd + 4);
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        const std::size_t length = std::stoul(it->second);
        while (request.body.size() < length) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.body.append(buf, static_cast<std::size_t>(n));
        }
    }
    {
        // Recorded before the handler runs, so a test that has its reply also finds the request.
        // The lock is released first, so a handler may itself call requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    Response response = handler_(request);
    if (response.delayMs > 0 && !pause(client, response.delayMs)) return noteAborted();
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n";
    if (response.chunks.empty()) {
        // An announced length of 10 with the body "abc" sends three bytes and closes, which the
        // client sees as a cut reply.
        out += "Content-Length: " + std::to_string(response.announcedLength.value_or(response.body.size())) +
               "\r\n\r\n" + response.body;
        if (!sendAll(client, out)) noteAborted();
        return;
    }
    out += "Transfer-Encoding: chunked\r\n\r\n";
    if (!sendAll(client, out)) return noteAborted();
    for (std::size_t sent = 0; sent < response.chunks.size(); ++sent) {
        const auto& chunk = response.chunks[sent];
        // `sent` is the number of chunks already sent: 2 stalls after the first two, 0 right after
        // the headers, and a value equal to the chunk count or above does not stall. A stalled
        // reply counts as broken off even when it was the server's stop that ended it.
        if (response.stallAfterChunks && sent == *response.stallAfterChunks) {
            // Held until the client gives up on it (or the server stops).
            while (pause(client, 60'000)) {
                if (stopping_) break;
            }
            return noteAborted();
        }
        // The size line is hexadecimal: 26 bytes give "1a". Chunks must not be empty, because a
        // size of 0 marks the end of the stream.
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        if (!sendAll(client, size + chunk + "\r\n")) return noteAborted();
        if (response.chunkDelayMs > 0 && !pause(client, response.chunkDelayMs)) return noteAborted();
    }
    if (!sendAll(client, "0\r\n\r\n")) noteAborted();
}

}  // namespace ombrel::test
