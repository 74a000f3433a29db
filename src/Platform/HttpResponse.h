#pragma once

#include "Platform/Url.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::platform {

/// Why an exchange produced no HTTP response (a transport failure, never an HTTP status).
struct HttpTransportError {
    enum class Kind {
        cancelled,
        timedOut,
        cannotResolveHost,
        cannotConnect,
        tooManyRedirects,
        tls,
        unsupportedUrl,
        other,
    };
    Kind kind = Kind::other;
    /// Readable text; names the host at most, never the query, headers or body.
    std::string message;
};

/// The outcome of an `HttpClient` exchange. A plain value.
struct HttpResponse {
    /// The final response's status code; 0 when the exchange failed (`error` set).
    int status = 0;
    /// The final response's headers, names lower-case; repeated headers are joined with ", ".
    std::map<std::string, std::string> headers;
    /// The decoded (content-encoding removed) body bytes. Empty for streamed exchanges,
    /// whose body went to the chunk handler.
    std::string body;
    /// The URL the final response came from (after redirects).
    Url url;
    std::optional<HttpTransportError> error;

    bool isSuccess() const { return !error && status >= 200 && status < 300; }
    bool wasCancelled() const { return error && error->kind == HttpTransportError::Kind::cancelled; }

    /// A header by case-insensitive name.
    std::optional<std::string> header(std::string_view name) const;

    /// The charset declared by "Content-Type" ("charset=…", lower-case, unquoted), if any.
    std::optional<std::string> declaredCharset() const;

    /// The body as UTF-8 text, decoded from the declared charset (UTF-8 when none is
    /// declared). Bytes that do not decode become U+FFFD.
    std::string text() const;
};

/// Decodes `bytes` from `charset` (an IANA name; empty means UTF-8) to UTF-8; bytes
/// that do not decode become U+FFFD. An unknown charset is read as UTF-8.
std::string decodeText(std::string_view bytes, std::string_view charset);

}  // namespace ombrel::platform
