#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel {

/// Writes HTTP/1.1 responses: a pure function, no state.
class HTTPBuilder {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    /// The status line, "Content-Type", "Content-Length" and "Connection: keep-alive"
    /// (or "close" when `closing`), then any `extra` header lines, an empty line and
    /// the body.
    static std::string response(int status, std::string_view body, std::string_view contentType,
                                const Headers& extra = {}, bool closing = false);

    /// The reason text of a status ("Error" for one the server does not name).
    static std::string_view reason(int status);
};

}  // namespace ombrel
