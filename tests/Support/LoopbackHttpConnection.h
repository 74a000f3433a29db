#pragma once

// A test's own HTTP client for the servers on 127.0.0.1 (the MCP server): one blocking
// connection, the requests written by hand, the answers read whole.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::test {

/// One HTTP answer as a client reads it.
struct HttpReply {
    int status = 0;
    std::string reason;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

/// A blocking client connection to 127.0.0.1, used from a client thread. Reads wait
/// at most 30 s (a guard against a hang, not a measure).
class TestConnection {
public:
    explicit TestConnection(int port);
    ~TestConnection();
    bool connected() const { return connected_; }
    void send(const std::string& bytes);
    void finishSending();
    /// The next whole answer; none when the connection closed first.
    std::optional<HttpReply> read();
    /// Whether the server closes the connection (reading on until it does).
    bool closesWithoutMore();

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

/// A POST of `body` with the headers given (each "Name: value").
std::string httpPost(const std::string& body, const std::vector<std::string>& headers);
/// A JSON-RPC request body.
std::string rpc(const nlohmann::json& id, const std::string& method,
                const std::optional<nlohmann::json>& params = std::nullopt);

}  // namespace ombrel::test
