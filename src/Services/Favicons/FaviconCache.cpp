/*
 * Keeps one icon per site in memory, fed by two routes. `resolve` asks the site's address over
 * HTTP and `finish` records an icon or a timed miss; `follow` listens to a web view and takes the
 * engine's icon or, when a loaded page has none, its declared SVG, both ending in
 * `storeEngineIcon`. An icon from the second route marks its site in `fromEngine_`, which makes
 * `finish` drop a fetched answer that comes later. The maps and sets are read and changed under
 * `lock_`, which is released before a request is sent or a job submitted. Callbacks that come
 * later test the lifetime token before they use the cache.
 */
#include "Services/Favicons/FaviconCache.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/Scheduler.h"
#include "Platform/SvgRasterizer.h"
#include "Services/HeroImageRules.h"
#include "Services/Webviews/PageScriptMessageRouter.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

// The cast matters: `std::isalnum` is undefined for a negative `char`, which bytes above 127 can
// be. Leaving out ':', '/', '@' and brackets is what keeps ports, paths, user info and IPv6
// literals out of a plain host.
bool isHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// The prefix is a view so that it can hold NUL bytes, as the ICO signature in `looksLikeImage`
// does.
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// Without a main scheduler the clock stands at 0, so a recorded miss does not run out.
double mainClock() { return platform::Scheduler::hasMain() ? platform::Scheduler::main().monotonicNow() : 0.0; }

/// A plain host name (no port, user info, path or IPv6 brackets): the only kind asked.
bool isPlainHost(const std::string& host) {
    // 253 characters is the longest a DNS name can be in text form. The empty test also guards
    // `front()` below, and `all_of` alone would accept an empty host.
    if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), isHostCharacter)) return false;
    return host.front() != '.' && host.front() != '-' && host.find("..") == std::string::npos;
}

/// The site key of a web page the cache keeps an icon for, when it is one.
std::optional<std::string> webPageSite(const Url& page) {
    // Tested before `siteKey`, which gives local files a key of their own: without it a file's
    // icon would be stored under "filesystem".
    if (!page.isHttpOrHttps()) return std::nullopt;
    const auto site = FaviconCache::siteKey(page);
    if (site.empty()) return std::nullopt;
    return site;
}

bool isOriginKey(const std::string& site) { return startsWith(site, "http://") || startsWith(site, "https://"); }

// The address of the SVG icon the page declares (its first icon link of that type or
// ending), or null. Read from the program's own world: the page cannot answer for it.
constexpr const char* kDeclaredSvgIconScript = R"JS((function() {
  var links = document.querySelectorAll('link[rel~="icon" i], link[rel~="mask-icon" i]');
  for (var i = 0; i < links.length && i < 32; i++) {
    var link = links[i], href = String(link.href || ''), type = String(link.type || '').toLowerCase();
    if (href.length > 2048) continue;
    if (type === 'image/svg+xml' || /\.svg([?#]|$)/i.test(href)) return href;
  }
  return null;
})())JS";

}  // namespace

FaviconCache::FaviconCache(platform::HttpClient& client, AddressForHost address, platform::NotificationCenter& center)
    : client_(client), address_(std::move(address)), center_(center) {}

FaviconCache::~FaviconCache() {
    // Expired first, so that whatever a job still posts to the main thread returns before it
    // touches the cache.
    alive_.reset();
    // The worker's last jobs find no cache to hand their icons to.
    encoder_.reset();
}

FaviconCache& FaviconCache::shared() {
    static FaviconCache cache(platform::HttpClient::shared());
    return cache;
}

std::string FaviconCache::siteKey(const Url& page) {
    if (page.isFileUrl()) return kFilesystemHost;
    if (!page.isHttpOrHttps()) return {};
    const auto host = page.host();
    if (!host || !isPlainHost(*host)) return {};
    // Built again from its parts: nothing but the scheme, the host and the port.
    std::string key = page.scheme() + "://" + *host;
    if (const auto port = page.port()) key += ":" + std::to_string(*port);
    return key;
}

// The size is ignored; the parameter is there to fit `AddressForHost`. The parsed host must equal
// the one given, so a name the parser reads differently is refused instead of asked under another
// name.
std::optional<Url> FaviconCache::siteOwnIcon(const std::string& host, int) {
    if (!isPlainHost(host)) return std::nullopt;
    auto url = Url::parse("https://" + host + "/favicon.ico");
    if (!url || url->host() != host) return std::nullopt;
    return url;
}

bool FaviconCache::looksLikeImage(const std::string& body) {
    // Four bytes are the longest signature compared at the start, so anything shorter is refused,
    // even a bare "BM".
    if (body.size() < 4) return false;
    // The ICO signature gives its length because it starts with a NUL: taken as a plain literal it
    // would be an empty prefix, which every body matches.
    if (startsWith(body, "\x89PNG") || startsWith(body, "GIF8") || startsWith(body, "\xFF\xD8\xFF") ||
        startsWith(body, "BM") || startsWith(body, std::string_view("\0\0\1\0", 4)))
        return true;
    // RIFF is a container that sound and video files use too; the format's name stands at bytes 8
    // to 11, hence the minimum of 12.
    if (startsWith(body, "RIFF") && body.size() >= 12 && body.compare(8, 4, "WEBP") == 0) return true;
    // Text formats: an SVG document, perhaps after a declaration and white space.
    const auto head = body.substr(0, 512);
    // Finding "<svg" is not enough, since an HTML error page may hold an inline drawing: one that
    // opens with "<!DOCTYPE html>" is refused by its first characters. The tag has to come within
    // the first 512 bytes.
    return head.find("<svg") != std::string::npos &&
           (startsWith(head, "<svg") || startsWith(head, "<?xml") || std::isspace(static_cast<unsigned char>(head[0])));
}

// Returns a copy made under the lock, so the caller's bytes stay valid when the icon is replaced
// or forgotten.
std::optional<std::string> FaviconCache::image(const std::string& host) const {
    std::lock_guard guard(lock_);
    const auto it = cache_.find(host);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

// Stays true after the retry time has passed, until `resolve` drops the entry, an icon is stored
// or the site is forgotten.
bool FaviconCache::isKnownMissing(const std::string& host) const {
    std::lock_guard guard(lock_);
    return knownMissing_.count(host) > 0;
}

std::size_t FaviconCache::fetchCount() const {
    std::lock_guard guard(lock_);
    return fetchCount_;
}

// The lock is taken twice with a gap between, which relies on calls coming from the main thread:
// from two threads, both could pass the check before either marked the site as in flight.
void FaviconCache::resolve(const std::string& host, int size) {
    if (host.empty() || host == kFilesystemHost) return;
    {
        std::lock_guard guard(lock_);
        if (cache_.count(host) || inFlight_.count(host)) return;
        if (const auto missing = knownMissing_.find(host); missing != knownMissing_.end()) {
            if (mainClock() < missing->second) return;
            // The old miss goes before the new request, so the site does not count as missing
            // while its answer is pending.
            knownMissing_.erase(missing);
        }
    }
    // Called without the lock: `address_` is a function given by the owner, and one that read the
    // cache would deadlock on the non-recursive mutex.
    const auto address = iconAddress(host, size);
    if (!address) return;
    {
        // Marked before sending, so that `finish` finds the mark to remove however soon the answer
        // comes.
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

// Anything but a 200 answer of acceptable size that starts like an image counts as a miss, which
// is announced just as an icon is.
void FaviconCache::finish(const std::string& host, const platform::HttpResponse& response) {
    const bool isIcon = !response.error && response.status == 200 && response.body.size() <= kMaxIconBytes &&
                        looksLikeImage(response.body);
    {
        std::lock_guard guard(lock_);
        // Cleared before the early return below; a mark left behind would keep `resolve` from ever
        // asking for this site again.
        inFlight_.erase(host);
        // The engine's icon came meanwhile: it stays.
        if (fromEngine_.count(host)) return;
        // With the clock at 100, a 404 or an HTML page sent with status 200 holds the site back
        // until 1900, while a request that failed holds it back only until 160.
        if (isIcon)
            cache_[host] = response.body;
        else
            knownMissing_[host] = mainClock() + (response.error ? kFailureRetrySeconds : kMissRetrySeconds);
    }
    postUpdate(host);
}

std::optional<Url> FaviconCache::iconAddress(const std::string& site, int size) const {
    // A site's key is its origin: nothing but a scheme, a plain host and a port.
    if (isOriginKey(site)) {
        auto address = Url::parse(site + "/favicon.ico");
        if (address && siteKey(*address) == site) return address;
        return std::nullopt;
    }
    // An empty function would throw when called, so it counts as having no address.
    return address_ ? address_(site, size) : std::nullopt;
}

sigc::connection FaviconCache::follow(platform::WebView& view) {
    const auto take = [this](platform::WebView& shown) {
        const auto page = shown.url();
        if (!page) return;
        if (auto icon = shown.favicon()) takeEngineIcon(*page, icon);
    };
    // Takes what the view already shows; the signal reports only later changes.
    take(view);
    // The view's own signal calls this: the view is there whenever it runs.
    return view.propertyChanged().connect(
        [this, take, alive = alive_.token(), &view](platform::WebViewProperty property) {
            if (alive.expired()) return;
            if (property == platform::WebViewProperty::url || property == platform::WebViewProperty::favicon)
                take(view);
            // Runs when loading has just ended, since an earlier look could miss an icon the
            // engine was still about to report.
            if (property == platform::WebViewProperty::isLoading && !view.isLoading() && !view.favicon())
                askForDeclaredIcon(view);
        });
}

void FaviconCache::askForDeclaredIcon(platform::WebView& view) {
    const auto page = view.url();
    const auto site = page ? webPageSite(*page) : std::nullopt;
    if (!site) return;
    {
        std::lock_guard guard(lock_);
        // A site that already has an engine icon, or whose declared icon is on its way, needs no
        // script run.
        if (fromEngine_.count(*site) || declaredInFlight_.count(*site)) return;
    }
    // The answer may come after the view is gone or has moved on, so the page is copied and the
    // view held only weakly.
    view.evaluateJavaScript(
        kDeclaredSvgIconScript, std::string(PageScriptMessageRouter::kIsolatedWorld),
        [this, alive = alive_.token(), page = *page, weak = view.weak_from_this()](platform::JavaScriptResult answer) {
            if (alive.expired() || !answer.ok() || !answer.value.is_string()) return;
            // The answer speaks for the page asked about only while the view still shows it.
            const auto view = weak.lock();
            const auto shown = view ? view->url() : std::nullopt;
            // Compares sites, not addresses: a move from "/a" to "/b" on one origin keeps the
            // answer, because the icon is stored for the whole site.
            if (!shown || siteKey(*shown) != siteKey(page)) return;
            if (const auto icon = Url::parse(answer.value.get<std::string>())) takeDeclaredSvgIcon(page, *icon);
        });
}

void FaviconCache::takeDeclaredSvgIcon(const Url& page, const Url& icon) {
    const auto site = webPageSite(page);
    if (!site) return;
    // The page's own origin, or a public web address: never a local one of another origin.
    if (siteKey(icon) != *site && !hero_image::isFetchableAddress(icon)) return;
    {
        std::lock_guard guard(lock_);
        // `insert` tests and claims in one step, so of two answers for a site only the first
        // fetches. The engine test comes first, so returning on it leaves no claim behind.
        if (fromEngine_.count(*site) || !declaredInFlight_.insert(*site).second) return;
    }
    auto request = platform::HttpRequest::get(icon);
    request.timeout = 15.0;
    request.totalTimeout = 30.0;
    request.maxRedirects = 3;
    request.setHeader("Accept", "image/svg+xml,image/*");
    client_.send(std::move(request), [this, alive = alive_.token(), site = *site](platform::HttpResponse response) {
        if (alive.expired()) return;
        // `looksLikeImage` also accepts PNG and the other bitmap formats, which are not for the
        // SVG rasterizer, hence the extra search for the tag.
        const bool svg = !response.error && response.status == 200 && response.body.size() <= kMaxIconBytes &&
                         looksLikeImage(response.body) && response.body.find("<svg") != std::string::npos;
        auto& draw = platform::svgRasterizer();
        if (!svg || !draw) {
            // The claim must be given back here too, or the site's declared icon could not be
            // fetched again during the run.
            std::lock_guard guard(lock_);
            declaredInFlight_.erase(site);
            return;
        }
        if (!encoder_) encoder_ = std::make_unique<platform::SerialWorker>("favicons");
        // The job owns copies of the drawing function and the body, and merely passes `this` on to
        // the main thread.
        encoder_->submit([this, alive, site, draw, body = std::move(response.body)]() {
            auto png = draw(body, kSvgIconPixels);
            // A drawing that is too large or not an image becomes none, but still travels to the
            // main thread, where the claim is released.
            if (png && (png->size() > kMaxIconBytes || !looksLikeImage(*png))) png.reset();
            auto* mainScheduler = platform::Scheduler::mainIfAny();
            if (!mainScheduler) return;  // the run is ending
            mainScheduler->post([this, alive, site, png = std::move(png)]() mutable {
                if (alive.expired()) return;
                {
                    std::lock_guard guard(lock_);
                    declaredInFlight_.erase(site);
                }
                storeEngineIcon(site, std::move(png));
            });
        });
    });
}

void FaviconCache::takeEngineIcon(const Url& page, const std::shared_ptr<platform::WebViewImage>& icon) {
    const auto host = webPageSite(page);
    if (!host || !icon) return;
    const int width = icon->width(), height = icon->height();
    // 512 by 512 is taken, 513 by 16 is not. Testing before encoding spares the work for an icon
    // that would be dropped.
    if (width <= 0 || height <= 0 || width > kMaxEngineIconPixels || height > kMaxEngineIconPixels) return;
    // The encoder is obtained here and only run on the worker, so the job does not hold the icon
    // itself.
    auto encode = icon->pngEncoder();
    if (!encode) return;
    if (!encoder_) encoder_ = std::make_unique<platform::SerialWorker>("favicons");
    encoder_->submit([this, alive = alive_.token(), encode = std::move(encode), host = *host]() {
        auto png = encode();
        if (png && (png->size() > kMaxIconBytes || !looksLikeImage(*png))) png.reset();
        auto* mainScheduler = platform::Scheduler::mainIfAny();
        if (!mainScheduler) return;  // the run is ending
        mainScheduler->post([this, alive, host, png = std::move(png)]() mutable {
            if (alive.expired()) return;
            storeEngineIcon(host, std::move(png));
        });
    });
}

void FaviconCache::storeEngineIcon(const std::string& host, std::optional<std::string> png) {
    if (!png) return;
    {
        std::lock_guard guard(lock_);
        // The engine can report one icon for page after page of a site; returning here spares
        // observers an announcement when nothing changed.
        if (const auto known = cache_.find(host); known != cache_.end() && known->second == *png) return;
        cache_[host] = std::move(*png);
        // From here on `finish` leaves this icon alone, and removing the miss keeps a site from
        // having an icon and a miss at once.
        fromEngine_.insert(host);
        knownMissing_.erase(host);
    }
    postUpdate(host);
}

// Requests under way are not cancelled: `inFlight_` and `declaredInFlight_` keep their marks, and
// an answer still to come is stored as usual.
void FaviconCache::forget(const std::string& site) {
    if (site.empty()) return;
    {
        std::lock_guard guard(lock_);
        cache_.erase(site);
        knownMissing_.erase(site);
        fromEngine_.erase(site);
    }
    postUpdate(site);
}

// Waits for the encoding only. The results are then posted to the main scheduler, which must still
// run before `image` returns them.
void FaviconCache::waitForEngineIcons() {
    if (encoder_) encoder_->waitUntilIdle();
}

// Observers are called from a later turn of the main scheduler and without the lock, so they may
// call `image` or `resolve` themselves.
void FaviconCache::postUpdate(const std::string& host) {
    auto* mainScheduler = platform::Scheduler::mainIfAny();
    if (!mainScheduler) return;  // the run is ending
    mainScheduler->post([this, alive = alive_.token(), host] {
        if (alive.expired()) return;
        center_.post(kUpdatedNotification, {{"host", host}});
    });
}

}  // namespace ombrel
