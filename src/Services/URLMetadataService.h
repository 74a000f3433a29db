#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Url.h"

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrel {

namespace platform {
class HttpClient;
class SerialWorker;
}  // namespace platform

/// Fetches a web page outside any web view to learn its title, description and preview
/// picture, and tells whether a link still leads anywhere. Used for typed addresses in
/// the search window and for links the user has not opened (agents, imports,
/// suggestions).
///
/// Every fetch is a GET with the desktop browser's user agent, bounded in time
/// (`kTimeoutSeconds` for the whole load) and in size (`kMaxBodyBytes`: the title and
/// the meta tags sit at the top of a page; the rest is not read). Only http and https
/// are fetched. Redirects are followed here, each hop checked: only an address the user
/// typed may be on this machine or the local network; an address given on a page's or
/// an agent's behalf, and every address reached by a redirect, must be on the public
/// internet, judged by its name and again by the address actually connected to.
///
/// Main thread: calls, results and the cache. The page's markup is read on the
/// service's own thread (`page-metadata`).
class URLMetadataService {
public:
    struct Metadata {
        std::optional<std::string> title;
        std::optional<std::string> description;
        /// The address asked for, not the one reached after redirects.
        Url url;
        /// The page's preview picture ("og:image", else "twitter:image"), absolute.
        std::optional<Url> imageURL;
        bool operator==(const Metadata&) const = default;
    };

    /// What a link leads to, for an import.
    enum class ImportOutcome {
        ok,           ///< the page answered and is what was asked for
        gone,         ///< the server says the page no longer exists (404, 410)
        deadHost,     ///< the host name does not resolve
        unavailable,  ///< anything else: the page cannot be read or checked now
    };
    struct ImportFetchOutcome {
        ImportOutcome outcome = ImportOutcome::unavailable;
        /// Set for `ok`.
        std::optional<Metadata> metadata;
        /// A server answered (whatever it said): the site is there.
        bool reachedServer = false;
    };

    /// Who gave the address.
    enum class Requester {
        /// Typed by the user: the address itself may be local.
        user,
        /// Found in a page, or given by an agent or an import: public addresses only.
        onBehalfOfOthers,
    };

    static constexpr double kTimeoutSeconds = 6.0;
    static constexpr std::size_t kMaxBodyBytes = 1u << 20;
    static constexpr int kMaxRedirects = 10;
    /// Successful lookups kept, the least recently used dropped first.
    static constexpr std::size_t kCacheCapacity = 256;
    /// The longest description kept, in characters.
    static constexpr std::size_t kMaxDescriptionCharacters = 500;

    explicit URLMetadataService(platform::HttpClient& client);
    ~URLMetadataService();
    URLMetadataService(const URLMetadataService&) = delete;
    URLMetadataService& operator=(const URLMetadataService&) = delete;

    /// The program's service, over the shared HTTP client.
    static URLMetadataService& shared();

    /// The address typed text stands for: blanks and tabs trimmed, "https://" put in
    /// front unless the text begins with "http://" or "https://"; none when no address
    /// can be made of it.
    static std::optional<Url> urlFromQuery(std::string_view text);

    /// The page's metadata, from the cache when a lookup of the address succeeded
    /// before; none when the fetch fails, the answer is not a success or its text does
    /// not decode. Never throws.
    platform::Task<std::optional<Metadata>> fetchMetadata(Url url, Requester requester = Requester::onBehalfOfOthers);

    /// What the link leads to now. Nothing is cached or logged. Never throws; cancelling
    /// `token` aborts the fetch, which then gives `unavailable`.
    platform::Task<ImportFetchOutcome> fetchForImport(Url url, platform::CancellationToken token = {});

    /// Reads a page's title, description and preview picture from its markup (`base`
    /// resolves the picture's address). Pure; any thread.
    static Metadata readMetadata(std::string_view html, const Url& requested, const Url& base);
    /// The text of the first `<title>` element, trimmed, entities replaced; none when empty.
    static std::optional<std::string> titleOf(std::string_view html);
    /// The Open Graph description, else the plain one; none when neither has text.
    static std::optional<std::string> descriptionOf(std::string_view html);

    /// Forgets every cached lookup.
    void clearCache();

private:
    enum class Ending { response, deadHost, failed, refused };
    /// The end of a fetch: the answer to the last hop, or why there is none.
    struct Fetched {
        Ending ending = Ending::failed;
        int status = 0;
        Url finalUrl;
        std::optional<std::string> charset;
        /// The body's first `kMaxBodyBytes` (`cut`: there was more).
        std::string body;
        bool cut = false;
        std::string error;
    };
    struct Entry {
        Metadata metadata;
        /// Fetched for an address the user typed: never handed to anyone else (the
        /// address may have been on this machine or the local network).
        bool typedOnly = false;
    };
    using CacheOrder = std::list<std::pair<std::string, Entry>>;

    platform::Task<Fetched> fetch(Url url, Requester requester, platform::CancellationToken token = {});
    /// Decodes and reads a fetched page on the service's thread; none when it does not decode.
    platform::Task<std::optional<Metadata>> read(Fetched fetched, Url requested);
    void remember(const Url& url, const Metadata& metadata, bool typedOnly);

    platform::HttpClient& client_;
    std::unique_ptr<platform::SerialWorker> reader_;
    CacheOrder cacheOrder_;  // most recent first
    std::unordered_map<std::string, CacheOrder::iterator> cache_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
