/*
 * Looks up a page's title, description and picture over HTTP, and classifies links for an import.
 * Both public lookups share one path: fetch follows redirects hop by hop under a single deadline,
 * then read decodes and scans the markup on the reader thread. Only fetchMetadata uses the cache,
 * a recency list with a map of iterators into it. Each coroutine that resumes into member state
 * first checks the lifetime token, since the service may be gone after an await.
 */
#include "Services/URLMetadataService.h"

#include "Platform/Config.h"
#include "Platform/HttpClient.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Log.h"
#include "Platform/PageTitle.h"
#include "Platform/SerialWorker.h"
#include "Platform/UnicodeText.h"
#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/HeroImageRules.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;

namespace {

constexpr const char* kMetadataWhitespace = " \t\r\n\f\v";

// Text made of whitespace alone gives an empty string.
std::string trimmedMetadataText(std::string_view text) {
    const auto first = text.find_first_not_of(kMetadataWhitespace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kMetadataWhitespace);
    return std::string(text.substr(first, last - first + 1));
}

/// The five entities a title or description most often carries, each replaced
/// everywhere, in this order (so "&amp;lt;" gives "<").
std::string withEntitiesReplaced(std::string text) {
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&quot;", "\""}};
    for (const auto& [entity, plain] : kEntities) {
        std::string out;
        out.reserve(text.size());
        std::size_t from = 0;
        // The search resumes after the replaced entity, so one pass never rereads its own output:
        // "&amp;amp;" becomes "&amp;".
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, from)) {
            out.append(text, from, at - from);
            out.append(plain);
            from = at + entity.size();
        }
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

// Changes bytes one for one, so an offset found in the result is valid in the original text too.
// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF.
std::string asciiLowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The limit is applied after the entities are replaced, so "&amp;" counts as one character, and it
// counts characters rather than bytes, so no character is split.
std::optional<std::string> cleanedMetadataText(std::string_view raw, std::size_t maxCharacters) {
    std::string text = trimmedMetadataText(withEntitiesReplaced(trimmedMetadataText(raw)));
    if (text.empty()) return std::nullopt;
    if (unicode::characterCount(text) > maxCharacters) text = unicode::prefixCharacters(text, maxCharacters);
    return text;
}

/// The body as UTF-8 text: decoded from a declared character set other than UTF-8;
/// otherwise it must be UTF-8 already (a body cut at the bound loses the last,
/// partial character). None when it is not.
std::optional<std::string> htmlTextOf(std::string body, const std::optional<std::string>& charset, bool cut) {
    if (charset && *charset != "utf-8" && *charset != "utf8") return platform::decodeText(body, *charset);
    if (cut) {
        // At most three bytes of a character that did not fit.
        for (int dropped = 0; dropped < 4 && !body.empty() && !unicode::isValidUtf8(body); ++dropped) body.pop_back();
    }
    // Trimming the end cannot repair a bad byte further up, so such a body is refused as a whole.
    if (!unicode::isValidUtf8(body)) return std::nullopt;
    return body;
}

// Other 3xx codes, such as 304, are not followed and count as final answers.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

URLMetadataService::URLMetadataService(platform::HttpClient& client)
    : client_(client), reader_(std::make_unique<platform::SerialWorker>("page-metadata")) {}

// Defined here because the header only declares SerialWorker, and the unique_ptr needs the
// complete type to delete it. The lifetime guard is the last member and so is destroyed first,
// before the reader and the cache.
URLMetadataService::~URLMetadataService() = default;

URLMetadataService& URLMetadataService::shared() {
    static URLMetadataService service(platform::HttpClient::shared());
    return service;
}

std::optional<Url> URLMetadataService::urlFromQuery(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const std::string trimmed(text.substr(first, last - first + 1));
    if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) return Url::parse(trimmed);
    return Url::parse("https://" + trimmed);
}

// Tags are searched in a lowered copy while the text is cut from the original, which keeps its
// case. For "<title>Hi</title>", open is 6 and close is 9, so two characters are taken from offset
// 7.
std::optional<std::string> URLMetadataService::titleOf(std::string_view html) {
    const std::string lower = asciiLowered(html);
    // "<title…>" then text without "<" then "</title>": the first place all three hold.
    for (std::size_t at = lower.find("<title"); at != std::string::npos; at = lower.find("<title", at + 1)) {
        const auto open = lower.find('>', at);
        // With no ">" left, or no "<" after it, no later candidate could be complete either, so
        // the search ends.
        if (open == std::string::npos) return std::nullopt;
        const auto close = lower.find('<', open + 1);
        if (close == std::string::npos) return std::nullopt;
        // An empty element, or one whose text runs into another tag, is passed over for the next
        // "<title". An element holding only whitespace does end the search, with none.
        if (close == open + 1 || lower.compare(close, 8, "</title>") != 0) continue;
        return cleanedMetadataText(html.substr(open + 1, close - open - 1), platform::PageTitle::kMaxCharacters);
    }
    return std::nullopt;
}

std::optional<std::string> URLMetadataService::descriptionOf(std::string_view html) {
    static constexpr std::pair<std::string_view, std::string_view> kTags[] = {{"property", "og:description"},
                                                                              {"name", "description"}};
    for (const auto& [key, value] : kTags) {
        const auto content = hero_image::extractMetaContent(html, key, value);
        if (!content) continue;
        // An Open Graph tag that is present but blank does not hide the plain description: the
        // loop moves on to it.
        if (auto text = cleanedMetadataText(*content, kMaxDescriptionCharacters)) return text;
    }
    return std::nullopt;
}

URLMetadataService::Metadata URLMetadataService::readMetadata(std::string_view html, const Url& requested,
                                                              const Url& base) {
    Metadata metadata;
    metadata.title = titleOf(html);
    metadata.description = descriptionOf(html);
    metadata.url = requested;
    // A picture address with another scheme, such as "data:", is dropped and the rest of the
    // metadata kept.
    if (auto image = hero_image::metaImageHint(html, base); image && image->isHttpOrHttps()) metadata.imageURL = *image;
    return metadata;
}

// The map holds iterators into the list, so the two must be emptied together.
void URLMetadataService::clearCache() {
    cache_.clear();
    cacheOrder_.clear();
}

void URLMetadataService::remember(const Url& url, const Metadata& metadata, bool typedOnly) {
    const std::string key = url.absoluteString();
    // An earlier entry for the key is removed from both containers first. Otherwise its list node
    // would stay behind, and evicting that node later would erase the map entry of the newer one.
    if (const auto found = cache_.find(key); found != cache_.end()) {
        cacheOrder_.erase(found->second);
        cache_.erase(found);
    }
    cacheOrder_.emplace_front(key, Entry{metadata, typedOnly});
    cache_[key] = cacheOrder_.begin();
    while (cacheOrder_.size() > kCacheCapacity) {
        // The map entry goes first because its key is read from the list node that pop_back
        // destroys.
        cache_.erase(cacheOrder_.back().first);
        cacheOrder_.pop_back();
    }
}

// Sends one request per hop and returns the first answer that is not a usable redirect. The result
// starts out as failed, so the timeout, cancellation and redirect-limit exits only fill in the
// error text.
platform::Task<URLMetadataService::Fetched> URLMetadataService::fetch(Url url, Requester requester,
                                                                      platform::CancellationToken token) {
    const auto alive = alive_.token();
    // One deadline covers all hops: if the first takes 2 of the 6 seconds, the second gets at most
    // 4.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTimeoutSeconds);
    Fetched result;
    Url current = std::move(url);
    // Hop 0 is the address itself, so up to 11 requests are sent; a redirect from the last one
    // ends the loop.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        // Only the address the user typed may be local; a redirect never leads there.
        const bool mayBeLocal = requester == Requester::user && hop == 0;
        if (!current.isHttpOrHttps() || (!mayBeLocal && !hero_image::isFetchableAddress(current))) {
            result.ending = Ending::refused;
            result.error = "The address is not a public web address";
            co_return result;
        }
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.error = "The request timed out";
            co_return result;
        }
        auto request = platform::HttpRequest::get(current);
        request.timeout = left;
        request.totalTimeout = left;
        // The client must hand redirects back instead of following them, or the next address would
        // skip the check at the top of the loop.
        request.followRedirects = false;
        request.maxRedirects = 0;
        // The check above sees only the URL; this has the client apply the same rule to the
        // address it connects to, since a public name can resolve to a local one.
        request.publicAddressesOnly = !mayBeLocal;
        request.userAgent = Config::safariUserAgent();
        request.setHeader("Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5");
        if (token.isCancelled()) {
            result.error = "Cancelled";
            co_return result;
        }
        auto fetching = client_.performBounded(std::move(request), kMaxBodyBytes, token);
        auto fetched = co_await fetching;
        if (alive.expired()) co_return result;
        const auto& response = fetched.response;
        // A body over the size limit is not a failure: the part already read is kept and marked as
        // cut.
        if (response.error && !fetched.tooLarge) {
            result.ending = response.error->kind == platform::HttpTransportError::Kind::cannotResolveHost
                                ? Ending::deadHost
                                : Ending::failed;
            result.error = response.error->message;
            co_return result;
        }
        if (isRedirectStatus(response.status)) {
            const auto location = response.header("location");
            const auto next = location ? current.resolve(*location) : std::nullopt;
            if (next) {
                current = *next;
                continue;
            }
        }
        result.ending = Ending::response;
        result.status = response.status;
        result.finalUrl = current;
        result.charset = response.declaredCharset();
        result.cut = fetched.tooLarge;
        result.body = std::move(fetched.body);
        co_return result;
    }
    result.error = "Too many redirects";
    co_return result;
}

// The job owns the page and the requested address and calls only free or static functions, so the
// reader thread touches no member of the service.
platform::Task<std::optional<URLMetadataService::Metadata>> URLMetadataService::read(Fetched fetched, Url requested) {
    auto job = [fetched = std::move(fetched), requested = std::move(requested)]() mutable -> std::optional<Metadata> {
        const auto html = htmlTextOf(std::move(fetched.body), fetched.charset, fetched.cut);
        if (!html) return std::nullopt;
        // Relative picture addresses are resolved against the page finally reached, while the
        // metadata keeps the requested address.
        return readMetadata(*html, requested, fetched.finalUrl);
    };
    auto reading = reader_->run<std::optional<Metadata>>(std::move(job));
    co_return co_await reading;
}

platform::Task<std::optional<URLMetadataService::Metadata>> URLMetadataService::fetchMetadata(Url url,
                                                                                             Requester requester) {
    const auto alive = alive_.token();
    const std::string key = url.absoluteString();
    // An entry stored for a typed address counts as a miss for other requesters. They fetch it
    // under the public-address rule, and a success replaces the entry with one open to both.
    if (const auto found = cache_.find(key);
        found != cache_.end() && (requester == Requester::user || !found->second->second.typedOnly)) {
        // Splicing moves the node to the front without invalidating iterators, so the map needs no
        // update. Entries do not age: one stays until it is replaced, evicted or cleared.
        cacheOrder_.splice(cacheOrder_.begin(), cacheOrder_, found->second);
        logLine("📋 URLMetadataService: Cache hit for " + url.redactedForLog());
        co_return found->second->second.metadata;
    }
    logLine("🌐 URLMetadataService: Fetching metadata for " + url.redactedForLog());
    auto fetching = fetch(url, requester);
    auto fetched = co_await fetching;
    if (alive.expired()) co_return std::nullopt;
    if (fetched.ending != Ending::response) {
        logLine("❌ URLMetadataService: Fetch failed for " + url.redactedForLog() + ": " + fetched.error);
        co_return std::nullopt;
    }
    // Failures return before the cache is written, so the next lookup of the address tries again.
    if (fetched.status < 200 || fetched.status > 299) {
        logLine("⚠️ URLMetadataService: Bad response for " + url.redactedForLog());
        co_return std::nullopt;
    }
    auto reading = read(std::move(fetched), url);
    auto metadata = co_await reading;
    if (alive.expired()) co_return std::nullopt;
    if (!metadata) {
        logLine("⚠️ URLMetadataService: Failed to decode HTML for " + url.redactedForLog());
        co_return std::nullopt;
    }
    // Stored under the requested address, not the final one, so the same request finds it again.
    remember(url, *metadata, requester == Requester::user);
    logLine("✅ URLMetadataService: Got metadata for " + url.redactedForLog());
    logDetailLine("✅ URLMetadataService: Got metadata - Title: '" + metadata->title.value_or("(none)") + "', Desc: '" +
                  (metadata->description ? unicode::prefixCharacters(*metadata->description, 50) : "(none)") + "'");
    co_return metadata;
}

// The outcome starts as unavailable with no server reached, and each early return leaves whatever
// has been established so far.
platform::Task<URLMetadataService::ImportFetchOutcome> URLMetadataService::fetchForImport(
    Url url, platform::CancellationToken token) {
    const auto alive = alive_.token();
    ImportFetchOutcome outcome;
    auto fetching = fetch(url, Requester::onBehalfOfOthers, std::move(token));
    auto fetched = co_await fetching;
    if (alive.expired()) co_return outcome;
    // This also covers a redirect to a host that does not resolve, as the ending describes the
    // last hop tried.
    if (fetched.ending == Ending::deadHost) outcome.outcome = ImportOutcome::deadHost;
    if (fetched.ending != Ending::response) co_return outcome;
    outcome.reachedServer = true;
    // Tested before the general status check, which would otherwise report these two as merely
    // unavailable.
    if (fetched.status == 404 || fetched.status == 410) {
        outcome.outcome = ImportOutcome::gone;
        co_return outcome;
    }
    if (fetched.status < 200 || fetched.status > 299) co_return outcome;
    // Sent to another site: the link no longer leads to what was kept.
    const auto askedHost = import_organizer::normalizedImportHost(url);
    const auto reachedHost = import_organizer::normalizedImportHost(fetched.finalUrl);
    // The hosts are compared only when both are known; if either is missing, the page is not
    // treated as another site.
    const bool otherSite = askedHost && reachedHost && askedHost != reachedHost;
    if (otherSite) co_return outcome;
    auto reading = read(std::move(fetched), url);
    auto metadata = co_await reading;
    // A page that answers but does not decode stays unavailable, with reachedServer already true.
    if (alive.expired() || !metadata) co_return outcome;
    outcome.outcome = ImportOutcome::ok;
    outcome.metadata = std::move(metadata);
    co_return outcome;
}

}  // namespace ombrel
