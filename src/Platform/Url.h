#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel {

/// An absolute URL (RFC 3986), kept as the text it was made from. Components are
/// read from that text without normalising it: `absoluteString()` gives back exactly
/// what was parsed (after percent-encoding characters a URL cannot hold).
class Url {
public:
    Url() = default;

    /// Parses absolute URL text: a scheme, then the rest. Fails on empty text, text
    /// without a scheme, spaces, control characters and malformed authorities or
    /// percent escapes. Characters outside ASCII are percent-encoded as UTF-8.
    static std::optional<Url> parse(std::string_view text);

    /// A file URL for an absolute path.
    static Url fromFilePath(std::string_view absolutePath);

    /// Resolves `reference` against this URL (RFC 3986 section 5); no value when it fails.
    std::optional<Url> resolve(std::string_view reference) const;

    const std::string& absoluteString() const { return text_; }
    bool isEmpty() const { return text_.empty(); }

    /// Lower-case scheme ("https").
    std::string scheme() const;
    /// Host as written, without IPv6 brackets; no value when there is no authority
    /// (or an empty host, as in "file:///tmp").
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    /// Percent-encoded path ("" when absent).
    std::string path() const;
    /// Path with percent escapes decoded.
    std::string decodedPath() const;
    /// Query text after "?", still encoded; no value when there is no "?".
    std::optional<std::string> query() const;
    /// Fragment after "#", still encoded; no value when there is no "#".
    std::optional<std::string> fragment() const;
    bool hasAuthority() const { return hasAuthority_; }

    /// The query's items in order, names and values decoded ("+" stays "+").
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems() const;

    /// The same URL with another fragment (or none), query (or none), or path.
    Url withFragment(std::optional<std::string_view> fragment) const;
    Url withQuery(std::optional<std::string_view> query) const;
    Url withPath(std::string_view encodedPath) const;

    /// The scheme of a text that starts like a URI ("scheme:…"), as GLib reads it; none otherwise.
    static std::optional<std::string> uriScheme(std::string_view text);
    /// The "file:" URI of a path given on a command line (or of a "file:" link),
    /// relative paths taken from `currentDirectory`; the bytes of the name are kept
    /// as they are, escaped. None when no URI can be made.
    static std::optional<std::string> fileUriForArgument(std::string_view argument, std::string_view currentDirectory);
    /// An international host name in its ASCII (punycode) form; none when it is not a valid name.
    static std::optional<std::string> asciiHostname(std::string_view host);

    /// The address as a log line may carry it: scheme, host, port and path, with no
    /// user, password, query or fragment ("?…" and "#…" mark that they were there).
    /// Addresses without an authority keep only their scheme ("data:…").
    std::string redactedForLog() const;

    /// The same URL without its userinfo (`addressWithoutUserInfo`).
    Url withoutUserInfo() const;

    bool isFileUrl() const { return scheme() == "file"; }
    bool isHttpOrHttps() const;

    // Page identity: the many addresses under which one page is reached (trailing
    // slash, fragment, tracking parameters, query order, a maps site's view pieces, a
    // video link's extra items) count as one page. The identity key names cache files,
    // so its form must stay stable.

    /// The identity key of the page this URL denotes.
    std::string pageIdentityKey() const;
    /// Whether the two URLs denote the same page (compared component by component;
    /// host case, ports, user, password and fragments play no part).
    bool matchesForPageIdentity(const Url& other) const;
    /// The absolute text without the fragment and with one trailing slash of the path
    /// removed ("/" becomes empty); the query stays as it is.
    std::string normalizedWithoutFragment() const;
    /// The host by which addresses are compared as sites: "filesystem" for a file URL,
    /// otherwise the host, or the empty text when there is none.
    std::string effectiveHost() const;
    /// True for file URLs; otherwise whether the host is present and made only of
    /// ASCII letters, digits, "-" and ".".
    bool hasValidHost() const;
    /// Whether the URL is on a host (or a subdomain of one) of a live video-call service.
    bool isLiveVideoPage() const;
    /// Whether the host is exactly one of the share service's hosts.
    bool isOmbrelShareHost() const;
    /// Whether the host is exactly one of the publishing service's hosts.
    bool isOmbrelPublishHost() const;

    /// Query-item names that never take part in page identity (compared lower-cased).
    static bool isTrackingParameter(std::string_view name);

    auto operator<=>(const Url& other) const { return text_ <=> other.text_; }
    bool operator==(const Url& other) const { return text_ == other.text_; }

    /// Percent-decodes text; invalid escapes are kept as they are.
    static std::string percentDecode(std::string_view text);
    /// Percent-encodes every byte outside the unreserved set and `keep`.
    static std::string percentEncode(std::string_view text, std::string_view keep = "");

private:
    using QueryItems = std::vector<std::pair<std::string, std::optional<std::string>>>;
    static QueryItems filterTrackingParams(const QueryItems& items);
    static bool isMapsSiteURL(const std::optional<std::string>& host, const std::string& path);
    static std::string normalizeMapsSitePath(const std::string& path);
    /// The scheme exactly as written.
    std::string rawScheme() const { return piece(scheme_); }

    /// A piece of `text_` (offsets fit 32 bits: `build` refuses text of `kAbsent` bytes or
    /// more, so no piece starts there). Kept small: a map holds hundreds of thousands of
    /// addresses.
    struct Range {
        static constexpr std::uint32_t kAbsent = UINT32_MAX;
        std::uint32_t start = kAbsent;
        std::uint32_t length = 0;
        Range() = default;
        Range(std::size_t start_, std::size_t length_, bool present_)
            : start(present_ ? static_cast<std::uint32_t>(start_) : kAbsent), length(static_cast<std::uint32_t>(length_)) {}
        bool present() const { return start != kAbsent; }
    };
    static std::optional<Url> build(std::string text);
    std::string piece(const Range& r) const { return r.present() ? text_.substr(r.start, r.length) : std::string(); }
    Url rebuilt(std::optional<std::string_view> newPath, std::optional<std::optional<std::string_view>> newQuery,
                std::optional<std::optional<std::string_view>> newFragment) const;

    std::string text_;
    bool hasAuthority_ = false;
    Range scheme_, user_, password_, host_, port_, path_, query_, fragment_;
};

/// `address` without its userinfo (the "user:password@" before the host), every other
/// byte as given; text without an authority ("mailto:", "data:", "about:") and "file:"
/// addresses come back as they are. What the program files, caches, logs or sends of an
/// address goes through it: a password typed into an address stays with the load.
std::string addressWithoutUserInfo(std::string_view address);

}  // namespace ombrel

template <>
struct std::hash<ombrel::Url> {
    std::size_t operator()(const ombrel::Url& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
