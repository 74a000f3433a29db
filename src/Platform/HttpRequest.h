#pragma once

#include "Platform/Url.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::platform {

/// One HTTP request for `HttpClient`. A plain value.
struct HttpRequest {
    /// "GET", "POST", "PUT", "DELETE", "HEAD", …
    std::string method = "GET";
    Url url;
    /// Header lines in order (name, value). A header the client sets itself
    /// ("User-Agent", "Content-Type") is replaced by one given here.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Seconds without any progress (connecting, sending or receiving) after which
    /// the request fails as timed out. Long streams stay open as long as data flows.
    double timeout = 60.0;
    /// Optional cap on the whole exchange, in seconds.
    std::optional<double> totalTimeout;
    bool followRedirects = true;
    int maxRedirects = 20;
    /// Sent as "User-Agent"; the client's default when absent.
    std::optional<std::string> userAgent;
    /// Connect only to addresses on the public internet (`isPublicInternetAddress`):
    /// the address each connection is about to use, redirects included, is checked
    /// after the host name was resolved, so a name that resolves to a local address
    /// (or changes its answer between a check and the fetch) is refused as
    /// `cannotConnect`. For fetches made on a page's or an agent's behalf. When the
    /// environment names a proxy the proxy resolves the host, and only the callers'
    /// own checks of host names apply.
    bool publicAddressesOnly = false;

    static HttpRequest get(Url url) {
        HttpRequest r;
        r.url = std::move(url);
        return r;
    }
    static HttpRequest post(Url url, std::string body, std::string contentType) {
        HttpRequest r;
        r.method = "POST";
        r.url = std::move(url);
        r.body = std::move(body);
        r.headers.emplace_back("Content-Type", std::move(contentType));
        return r;
    }

    /// Adds (or replaces, by case-insensitive name) a header.
    void setHeader(std::string name, std::string value);
};

}  // namespace ombrel::platform
