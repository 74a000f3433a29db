/*
 * Speaks just enough HTTP/1.1 over a blocking socket to post requests and split the answers back
 * into status, headers and body. Received bytes gather in one buffer that read() and
 * closesWithoutMore() share, so bytes left by the first count as unread data for the second.
 * httpPost() frames a body and rpc() builds one; the caller passes the result to send().
 */
#include "Support/LoopbackHttpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>

namespace ombrel::test {

TestConnection::TestConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // With this limit a silent server makes recv fail after 30 seconds: read() then returns none
    // and closesWithoutMore() returns false.
    timeval guard{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

TestConnection::~TestConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void TestConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed peer into an error return instead of a SIGPIPE that would end the test
        // process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Closes only the sending half: the server sees the end of the input, while its answers can still
// be read.
void TestConnection::finishSending() { ::shutdown(fd_, SHUT_WR); }

std::optional<HttpReply> TestConnection::read() {
    for (;;) {
        // The buffer is searched before recv, because an earlier receive may already have brought
        // in the next answer.
        const std::size_t end = buffer_.find("\r\n\r\n");
        if (end != std::string::npos) {
            HttpReply reply;
            const std::string head = buffer_.substr(0, end);
            std::size_t lineEnd = head.find("\r\n");
            const std::string status = head.substr(0, lineEnd);
            // In "HTTP/1.1 200 OK" the code fills positions 9 to 11 and the reason starts at 13.
            reply.status = std::stoi(status.substr(9, 3));
            reply.reason = status.size() > 13 ? status.substr(13) : "";
            // lineEnd stands on the line break before the next header. For "HTTP/1.1 200 OK" it is
            // 15, so the first header starts at 17. The last header has no break after it, which
            // makes next npos and ends the loop.
            while (lineEnd != std::string::npos && lineEnd < head.size()) {
                const std::size_t next = head.find("\r\n", lineEnd + 2);
                const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    reply.headers[name] = line.substr(colon + 2);
                }
                lineEnd = next;
            }
            const std::size_t length = std::stoul(reply.headers["content-length"]);
            // The 4 is the blank-line separator. With end at 40 and a length of 10, the answer is
            // whole once 54 bytes are there; until then the head is parsed again after each
            // receive.
            if (buffer_.size() >= end + 4 + length) {
                reply.body = buffer_.substr(end + 4, length);
                // Only this answer is removed, so bytes of a following one stay for the next call.
                buffer_.erase(0, end + 4 + length);
                return reply;
            }
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool TestConnection::closesWithoutMore() {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0) return buffer_.empty();
        // A reset counts as a close too, but a timeout does not.
        if (n < 0) return errno == ECONNRESET && buffer_.empty();
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string httpPost(const std::string& body, const std::vector<std::string>& headers) {
    std::string request = "POST /mcp HTTP/1.1\r\n";
    for (const auto& header : headers) request += header + "\r\n";
    return request + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

std::string rpc(const nlohmann::json& id, const std::string& method, const std::optional<nlohmann::json>& params) {
    nlohmann::json message{{"jsonrpc", "2.0"}, {"method", method}};
    // A message without an id is a JSON-RPC notification, which gets no response; a null id here
    // produces one.
    if (!id.is_null()) message["id"] = id;
    if (params) message["params"] = *params;
    return message.dump();
}

}  // namespace ombrel::test
