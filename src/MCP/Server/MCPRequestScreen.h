#pragma once

#include "MCP/Server/HTTPParser.h"

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

class MCPAuth;

/// The checks every request to the MCP server passes before anything reads its body:
/// who may send it (a page of a web site must not, whatever address its name resolves
/// to) and with what. Pure functions over the request and the token keeper.
class MCPRequestScreen {
public:
    /// The HTTP answer a refused request gets (then the connection goes on).
    struct Refusal {
        int status;
        std::string body;
        /// "Allow" for a method the server does not serve; empty otherwise.
        std::string allow;
    };

    /// Why `request` is refused, or none when it may be served: 403 for a "Host"
    /// that is not a loopback name or an "Origin" that is not a loopback origin, 404
    /// for a well-known discovery path, 405 for a method other than POST and DELETE,
    /// 401 without the bearer token.
    static std::optional<Refusal> refusal(const HTTPRequest& request, const MCPAuth& auth);

    /// "127.0.0.1", "localhost" or "[::1]", each with or without a port.
    static bool isLoopbackHost(std::string_view host);
    /// "http://" or "https://" and a loopback host.
    static bool isLoopbackOrigin(std::string_view origin);
    /// Whether "authorization" is the scheme "Bearer" (in any case), spaces and the token.
    static bool carriesToken(const HTTPRequest& request, const MCPAuth& auth);

    static constexpr const char* kUnauthorizedBody = R"({"error":"unauthorized"})";
};

}  // namespace ombrel
