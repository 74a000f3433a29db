#include "Services/Favicons/FaviconCache.h"

#include "Platform/Scheduler.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

bool isHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

double mainClock() { return platform::Scheduler::hasMain() ? platform::Scheduler::main().monotonicNow() : 0.0; }

}  // namespace

FaviconCache::FaviconCache(platform::HttpClient& client, AddressForHost address, platform::NotificationCenter& center)
    : client_(client), address_(std::move(address)), center_(center) {}

FaviconCache::~FaviconCache() { alive_.reset(); }

FaviconCache& FaviconCache::shared() {
    static FaviconCache cache(platform::HttpClient::shared());
    return cache;
}

std::optional<Url> FaviconCache::siteOwnIcon(const std::string& host, int) {
    if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), isHostCharacter)) return std::nullopt;
    if (host.front() == '.' || host.front() == '-' || host.find("..") != std::string::npos) return std::nullopt;
    auto url = Url::parse("https://" + host + "/favicon.ico");
    if (!url || url->host() != host) return std::nullopt;
    return url;
}

bool FaviconCache::looksLikeImage(const std::string& body) {
    if (body.size() < 4) return false;
    if (startsWith(body, "\x89PNG") || startsWith(body, "GIF8") || startsWith(body, "\xFF\xD8\xFF") ||
        startsWith(body, "BM") || startsWith(body, std::string_view("\0\0\1\0", 4)))
        return true;
    if (startsWith(body, "RIFF") && body.size() >= 12 && body.compare(8, 4, "WEBP") == 0) return true;
    // Text formats: an SVG document, perhaps after a declaration and white space.
    const auto head = body.substr(0, 512);
    return head.find("<svg") != std::string::npos &&
           (startsWith(head, "<svg") || startsWith(head, "<?xml") || std::isspace(static_cast<unsigned char>(head[0])));
}

std::optional<std::string> FaviconCache::image(const std::string& host) const {
    std::lock_guard guard(lock_);
    const auto it = cache_.find(host);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

bool FaviconCache::isKnownMissing(const std::string& host) const {
    std::lock_guard guard(lock_);
    return knownMissing_.count(host) > 0;
}

std::size_t FaviconCache::fetchCount() const {
    std::lock_guard guard(lock_);
    return fetchCount_;
}

void FaviconCache::resolve(const std::string& host, int size) {
    if (host.empty() || host == kFilesystemHost) return;
    {
        std::lock_guard guard(lock_);
        if (cache_.count(host) || inFlight_.count(host)) return;
        if (const auto missing = knownMissing_.find(host); missing != knownMissing_.end()) {
            if (mainClock() < missing->second) return;
            knownMissing_.erase(missing);
        }
    }
    const auto address = address_ ? address_(host, size) : std::nullopt;
    if (!address) return;
    {
        std::lock_guard guard(lock_);
        inFlight_.insert(host);
        ++fetchCount_;
    }
    auto request = platform::HttpRequest::get(*address);
    request.timeout = 15.0;
    request.totalTimeout = 30.0;
    request.maxRedirects = 5;
    request.setHeader("Accept", "image/*");
    client_.send(std::move(request), [this, alive = alive_.token(), host](platform::HttpResponse response) {
        if (alive.expired()) return;
        finish(host, response);
    });
}

void FaviconCache::finish(const std::string& host, const platform::HttpResponse& response) {
    const bool isIcon = !response.error && response.status == 200 && response.body.size() <= kMaxIconBytes &&
                        looksLikeImage(response.body);
    {
        std::lock_guard guard(lock_);
        inFlight_.erase(host);
        if (isIcon)
            cache_[host] = response.body;
        else
            knownMissing_[host] = mainClock() + (response.error ? kFailureRetrySeconds : kMissRetrySeconds);
    }
    postUpdate(host);
}

void FaviconCache::postUpdate(const std::string& host) {
    auto* mainScheduler = platform::Scheduler::mainIfAny();
    if (!mainScheduler) return;  // the run is ending
    mainScheduler->post([this, alive = alive_.token(), host] {
        if (alive.expired()) return;
        center_.post(kUpdatedNotification, {{"host", host}});
    });
}

}  // namespace ombrel
