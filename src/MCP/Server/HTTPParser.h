#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// One HTTP/1.1 request cut off the front of a connection's bytes.
struct HTTPRequest {
    /// The request line's method and target ("POST", "/mcp").
    std::string method;
    std::string target;
    /// One entry per header line: names lower-cased, values trimmed; a later line
    /// of the same name replaces an earlier one.
    std::map<std::string, std::string> headers;
    /// Exactly the announced content length's bytes.
    std::string body;

    /// The header's value, when it was sent.
    std::optional<std::string> header(const std::string& lowerCaseName) const {
        const auto it = headers.find(lowerCaseName);
        if (it == headers.end()) return std::nullopt;
        return it->second;
    }
};

/// Reads HTTP/1.1 requests from a raw byte stream: pure functions, no state. Bodies are
/// delimited by "content-length" only (no chunked encoding).
class HTTPParser {
public:
    /// How much one request may be.
    struct Limits {
        std::size_t maxHeaderBytes = 16 * 1024;
        std::size_t maxBodyBytes = 8 * 1024 * 1024;
    };

    struct Outcome {
        enum class Status {
            /// The bytes do not hold a whole request yet.
            incomplete,
            /// `request` is the first request; `consumed` bytes make it up.
            complete,
            /// The header block is not UTF-8, holds no line, or never ends within the cap.
            unreadable,
            /// The announced body is larger than the cap (`request` holds the headers).
            bodyTooLarge,
        };
        Status status = Status::incomplete;
        HTTPRequest request;
        std::size_t consumed = 0;
    };

    /// The first request of `buffer`, within `limits`.
    static Outcome parse(std::string_view buffer, const Limits& limits);

    /// The first request of `buffer` without limits, with whatever follows it; none
    /// while the bytes do not hold a whole readable request.
    static std::optional<std::pair<HTTPRequest, std::string>> tryParseRequest(std::string_view buffer);

    /// "content-length" read as a decimal integer with at most one leading plus sign;
    /// anything else (absent, empty, not a number, negative, too large) counts as 0.
    static std::size_t contentLength(const std::optional<std::string>& value);
};

}  // namespace ombrel
