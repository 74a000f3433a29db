#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ombrel {

namespace platform {
class HttpClient;
class SerialWorker;
}  // namespace platform

/// The hero pictures of suggested sites (the addresses their suggestions name), kept
/// decoded for the run so a suggestion tile shows the picture instead of the site's
/// icon. An address is downloaded once: while it is neither held nor known to have
/// failed; one that failed (a transport error, a status other than 200, a body that is
/// no picture, or a picture 0 pixels wide) is never tried again. Only a picture on a
/// public web host is fetched, through the HTTP client's public-address path, within
/// `kMaxBytes` and `kTimeoutSeconds`. Nothing is evicted.
///
/// Main thread: calls, the collections and `changed`. Pictures are decoded on the
/// cache's own worker (`suggest-heroes`).
class SuggestionHeroCache {
public:
    /// A decoded picture; the front end's holds its texture.
    class Picture {
    public:
        virtual ~Picture() = default;
        virtual int width() const = 0;
    };
    /// Decodes a body into a picture, or none when it is no picture. Any thread.
    using Decoder = std::function<std::shared_ptr<const Picture>(const std::string& bytes)>;

    struct Environment {
        /// Null: the shared HTTP client.
        platform::HttpClient* http = nullptr;
        /// Empty: the picture's size read from its header (PNG, GIF, JPEG, WebP).
        Decoder decode;
    };

    static constexpr std::size_t kMaxBytes = 5 * 1024 * 1024;
    static constexpr double kTimeoutSeconds = 10.0;

    SuggestionHeroCache();
    explicit SuggestionHeroCache(Environment environment);
    ~SuggestionHeroCache();
    SuggestionHeroCache(const SuggestionHeroCache&) = delete;
    SuggestionHeroCache& operator=(const SuggestionHeroCache&) = delete;

    /// The program's cache, which the search window hands its tiles.
    static SuggestionHeroCache& shared();
    static void setSharedForTesting(SuggestionHeroCache* cache);

    /// The decoder of the pictures downloaded from now on (the front end's).
    void setDecoder(Decoder decode);

    /// Makes sure `address` is held or known to have failed: downloads it unless it is
    /// either (or a download of it runs); `changed` is emitted once after a download,
    /// whatever its outcome. Never throws.
    platform::Task<void> resolve(Url address);

    /// The picture held for `address`.
    std::shared_ptr<const Picture> picture(const Url& address) const;
    bool isMissing(const Url& address) const;
    /// The token made when the picture of `address` was stored; for an address without
    /// a picture, a new random one on each call.
    Uuid token(const Url& address) const;
    /// Downloads started so far.
    std::size_t downloads() const { return downloads_; }

    sigc::signal<void()>& changed() { return changed_; }

private:
    struct Held {
        std::shared_ptr<const Picture> picture;
        Uuid token;
    };
    Environment environment_;
    std::unique_ptr<platform::SerialWorker> worker_;
    std::unordered_map<std::string, Held> held_;
    std::unordered_set<std::string> missing_;
    std::unordered_set<std::string> downloading_;
    std::size_t downloads_ = 0;
    sigc::signal<void()> changed_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
