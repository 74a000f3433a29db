/*
 * Decides from the request line and the headers whether a request may be served. `refusal` runs
 * its checks in order and the first that fails gives the answer, so a foreign host or origin gets
 * 403 whatever token it carries. Origins lose their scheme and then pass through `isLoopbackHost`,
 * which keeps one rule for names and ports.
 */
#include "MCP/Server/MCPRequestScreen.h"

#include "MCP/Auth/MCPAuth.h"

#include <algorithm>
#include <cctype>

namespace ombrel {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: `std::tolower` is undefined for a negative `char`, which a byte
               // above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isPort(std::string_view digits) {
    return !digits.empty() && digits.size() <= 5 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool MCPRequestScreen::isLoopbackHost(std::string_view host) {
    std::string_view name = host;
    if (name.starts_with("[")) {
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = name.substr(close + 1);
        // After the bracket only nothing or a port may follow: "[::1]:8080" goes on, "[::1]x" does
        // not.
        if (!rest.empty() && !(rest.front() == ':' && isPort(rest.substr(1)))) return false;
        return name.substr(0, close + 1) == "[::1]";
    }
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        // Split at the first colon, so "localhost:" fails for its empty port and an unbracketed
        // "::1" fails because ":1" is no port.
        if (!isPort(name.substr(colon + 1))) return false;
        name = name.substr(0, colon);
    }
    // The whole name must match, and nothing is resolved: "localhost.example" is refused.
    return name == "127.0.0.1" || equalsIgnoringCase(name, "localhost");
}

bool MCPRequestScreen::isLoopbackOrigin(std::string_view origin) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (origin.size() > scheme.size() && equalsIgnoringCase(origin.substr(0, scheme.size()), scheme)) {
            std::string_view host = origin.substr(scheme.size());
            if (host.ends_with("/")) host.remove_suffix(1);
            return isLoopbackHost(host);
        }
    }
    // An origin with neither scheme ends here, such as the "null" that browsers send for an opaque
    // origin.
    return false;
}

bool MCPRequestScreen::carriesToken(const HTTPRequest& request, const MCPAuth& auth) {
    const auto authorization = request.header("authorization");
    if (!authorization) return false;
    // The scheme's name is case-insensitive, and spaces part it from the token (RFC 9110).
    constexpr std::string_view kScheme = "bearer";
    const std::string_view value = *authorization;
    if (value.size() <= kScheme.size() || !equalsIgnoringCase(value.substr(0, kScheme.size()), kScheme)) return false;
    const std::size_t token = value.find_first_not_of(' ', kScheme.size());
    // The first case is a scheme with no space behind it ("Bearerabc"), the second a scheme
    // followed by spaces alone.
    if (token == kScheme.size() || token == std::string_view::npos) return false;
    return auth.accepts(value.substr(token));
}

std::optional<MCPRequestScreen::Refusal> MCPRequestScreen::refusal(const HTTPRequest& request, const MCPAuth& auth) {
    const auto host = request.header("host");
    if (!host || !isLoopbackHost(*host)) return Refusal{403, R"({"error":"forbidden host"})", {}};
    // A missing "Origin" passes, unlike a missing "Host", since clients that are not browsers
    // usually send none.
    if (const auto origin = request.header("origin"); origin && !isLoopbackOrigin(*origin))
        return Refusal{403, R"({"error":"forbidden origin"})", {}};
    // Stands before the method and token checks, so a discovery request gets 404 even as a GET
    // without a token.
    if (request.target.starts_with("/.well-known/")) return Refusal{404, R"({"error":"not found"})", {}};
    if (request.method != "POST" && request.method != "DELETE")
        return Refusal{405, R"({"error":"method not allowed"})", "POST, DELETE"};
    if (!carriesToken(request, auth)) return Refusal{401, kUnauthorizedBody, {}};
    return std::nullopt;
}

}  // namespace ombrel
