// Page identity of URLs: which addresses denote the same page.
#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <unordered_set>

#include "Platform/UnicodeText.h"
#include "Platform/Url.h"

namespace ombrel {

namespace {

// The video site whose watch pages ("/watch?v=<id>") carry the video's id in "v".
constexpr std::string_view kVideoSiteDomain = "youtube.com";
// The maps site: its brand label, main domain and the country suffixes of its domains.
constexpr std::string_view kMapsSiteLabel = "google";
// Compared with hosts already in lower case, so these entries must be lower-case too.
constexpr std::string_view kMapsSiteDomain = "google.com";
constexpr std::array<std::string_view, 10> kMapsSiteSuffixes = {".com", ".co.uk", ".de", ".fr", ".es",
                                                                ".it",  ".jp",    ".ca", ".au", ".nl"};
// Hosts at which video-call and meeting services run live calls in the browser.
constexpr std::array<std::string_view, 9> kLiveVideoHosts = {
    "meet.google.com", "zoom.us", "teams.microsoft.com", "teams.live.com", "whereby.com",
    "meet.jit.si",     "discord.com", "app.gather.town", "webex.com"};
// The product's own share and publishing services.
constexpr std::array<std::string_view, 2> kShareHosts = {"share.ombrel.app", "ombrel.link"};
constexpr std::array<std::string_view, 2> kPublishHosts = {"pages.ombrel.app", "ombrel.page"};

const std::unordered_set<std::string_view>& trackingParameters() {
    // Built on first use and then shared by later calls. The views point at string literals, which
    // outlive the set. A new name must be lower-case, because `isTrackingParameter` lower-cases
    // what it looks up.
    static const std::unordered_set<std::string_view> names = {
        "flow_ctx", "continue", "redirect", "return",  "next",      "callback", "utm_source", "utm_medium",
        "utm_campaign", "utm_content", "utm_term", "fbclid", "gclid", "msclkid", "dclid",  "twclid",
        "li_fat_id", "ref",     "source",   "si",      "nd",        "dlsi",     "context",    "feature",
        "t",        "cbrd",     "_ga",      "_gl",     "_gac",      "mc_cid",   "mc_eid",     "share",
        "shared",   "from",     "via"};
    return names;
}

// Lower-cases hosts and parameter names: ASCII directly, anything else through the
// Unicode case mapping (hosts may be internationalised).
std::string lowered(std::string_view text) {
    // One byte of 0x80 or above sends the whole text to the Unicode mapping, since `std::tolower`
    // works on one byte at a time and would see only part of a multi-byte UTF-8 character.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x80; })) return unicode::lowercased(text);
    std::string out(text);
    // The lambda takes `unsigned char` because `std::tolower` is undefined for negative values
    // other than EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The length is tested first; otherwise the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "/" becomes empty; a longer path ending in "/" loses exactly one final "/".
std::string trailingSlashRule(std::string path) {
    // Has to come before the general case, whose length test leaves a lone "/" untouched. By the
    // second rule "/a/" becomes "/a", and "/a//" becomes "/a/".
    if (path == "/") return std::string();
    if (path.size() >= 2 && path.back() == '/') path.pop_back();
    return path;
}

// Characters kept as they are when a decoded path or query item is written back.
constexpr std::string_view kPathKeep = "!$&'()*+,;=:@/";
// "&" is missing from both query sets, so an "&" inside a decoded name or value is written as
// "%26" and cannot be taken for a separator. "=" is kept in values only: within a name it would
// end the name early.
constexpr std::string_view kQueryNameKeep = "!$'()*+,;:@/?";
constexpr std::string_view kQueryValueKeep = "!$'()*+,;:@/?=";

// Decoding and then encoding gives equal paths one spelling: "%41" and "A" both come out as "A",
// while a decoded "?" or "#" is escaped again and stays part of the path.
std::string encodedPath(const std::string& decodedPath) { return Url::percentEncode(decodedPath, kPathKeep); }

// No value means either that no item is named "v" or that the first one stands without a value;
// later "v" items are not looked at.
std::optional<std::string> firstVValue(const std::vector<std::pair<std::string, std::optional<std::string>>>& items) {
    for (const auto& [name, value] : items)
        if (name == "v") return value;
    return std::nullopt;
}

}  // namespace

bool Url::isTrackingParameter(std::string_view name) { return trackingParameters().count(lowered(name)) > 0; }

// The order of the remaining items is kept; `pageIdentityKey` sorts them itself.
Url::QueryItems Url::filterTrackingParams(const QueryItems& items) {
    QueryItems kept;
    for (const auto& item : items)
        if (!isTrackingParameter(item.first)) kept.push_back(item);
    return kept;
}

// The host is compared in lower case, the path as given. Callers pass the decoded path, and it has
// to begin with "/maps" whichever host rule applies.
bool Url::isMapsSiteURL(const std::optional<std::string>& host, const std::string& path) {
    if (!host) return false;
    const std::string h = lowered(*host);
    const bool mapsPath = path.rfind("/maps", 0) == 0;
    if (h == kMapsSiteDomain || endsWith(h, "." + std::string(kMapsSiteDomain))) return mapsPath;
    if (h.find(std::string(kMapsSiteLabel) + ".") != std::string::npos) {
        for (const auto suffix : kMapsSiteSuffixes)
            if (endsWith(h, suffix)) return mapsPath;
    }
    return false;
}

// Rebuilds the path from its pieces, leaving out empty ones and those that begin with "@" or
// "data=". For example, "/maps/place/Rome/@41.9,12.5,12z/data=x" becomes "/maps/place/Rome".
// Dropping empty pieces also removes doubled and trailing slashes.
std::string Url::normalizeMapsSitePath(const std::string& path) {
    std::string out;
    std::size_t start = 0;
    // `start` may equal the size, which reads one empty last piece after a final "/" or for an
    // empty path; the step past the end then stops the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string_view piece(path.data() + start, slash - start);
        if (!piece.empty() && piece.front() != '@' && piece.rfind("data=", 0) != 0) {
            out += '/';
            out += piece;
        }
        start = slash + 1;
    }
    return out;
}

std::string Url::normalizedWithoutFragment() const {
    if (isEmpty()) return text_;
    const std::string path = trailingSlashRule(decodedPath());
    // Everything before the path (scheme, userinfo, host, port) is copied as written. The fragment
    // disappears because it is never appended: "/x/?q=1#top" ends up as "/x?q=1".
    std::string out = text_.substr(0, path_.start) + encodedPath(path);
    if (query_.present()) out += "?" + piece(query_);
    const auto rebuiltUrl = build(out);
    // If the rebuilt text does not parse, the original text is returned whole, with its fragment.
    return rebuiltUrl ? rebuiltUrl->text_ : text_;
}

// Tries the special sites first and then the general rule, so the order of the branches decides
// the key. Cache files are named by the result, so a change to any branch, keep set or tracking
// name makes existing files unreachable under the new keys.
std::string Url::pageIdentityKey() const {
    if (isEmpty() || !host()) return normalizedWithoutFragment();
    const std::string scheme = rawScheme();
    const std::string path = decodedPath();

    // Query, port and userinfo are left out here, and the path goes in decoded.
    if (isMapsSiteURL(host(), path)) return scheme + "://" + *host() + normalizeMapsSitePath(path);

    const QueryItems items = queryItems();
    // Other items are dropped, so "/watch?v=abc&list=x" and "/watch?v=abc" share a key. Without a
    // usable "v" the address falls through to the general rule.
    if (lowered(*host()).find(kVideoSiteDomain) != std::string::npos && path == "/watch" && !items.empty()) {
        if (const auto v = firstVValue(items)) return scheme + "://" + *host() + "/watch?v=" + *v;
    }

    QueryItems kept = filterTrackingParams(items);
    // Sorting by name and then value makes query order irrelevant: "/p/?b=2&utm_source=x&a=1"
    // gives "/p?a=1&b=2".
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.value_or("") < b.second.value_or("");
    });
    std::string out = text_.substr(0, path_.start) + encodedPath(trailingSlashRule(path));
    if (!kept.empty()) {
        std::string query;
        for (const auto& [name, value] : kept) {
            if (!query.empty()) query += '&';
            query += percentEncode(name, kQueryNameKeep);
            // An item without a value gets no "=", which keeps "?a" and "?a=" apart.
            if (value) query += "=" + percentEncode(*value, kQueryValueKeep);
        }
        out += "?" + query;
    }
    const auto rebuiltUrl = build(out);
    return rebuiltUrl ? rebuiltUrl->text_ : normalizedWithoutFragment();
}

// Applies the same site rules as `pageIdentityKey` but compares components directly, without
// building keys. Change the two together.
bool Url::matchesForPageIdentity(const Url& other) const {
    // With one side empty, this is true only if both are.
    if (isEmpty() || other.isEmpty()) return text_ == other.text_;
    if (scheme_.present() != other.scheme_.present()) return false;
    if (rawScheme() != other.rawScheme()) return false;
    const auto hostA = host();
    const auto hostB = other.host();
    if (hostA.has_value() != hostB.has_value()) return false;
    // `hostB` can be read here because the line above made sure both hosts are present or both
    // absent.
    if (hostA && lowered(*hostA) != lowered(*hostB)) return false;

    const std::string pathA = decodedPath();
    const std::string pathB = other.decodedPath();
    // The hosts are already known to be equal, so only the reduced paths remain to compare;
    // queries are ignored.
    if (isMapsSiteURL(hostA, pathA) && isMapsSiteURL(hostB, pathB))
        return normalizeMapsSitePath(pathA) == normalizeMapsSitePath(pathB);

    if (lowered(hostA.value_or("")).find(kVideoSiteDomain) != std::string::npos && pathA == "/watch" &&
        pathB == "/watch") {
        // The video id alone decides, and both sides must have one.
        const auto va = firstVValue(queryItems());
        const auto vb = firstVValue(other.queryItems());
        if (!va || !vb) return false;
        return *va == *vb;
    }

    if (trailingSlashRule(pathA) != trailingSlashRule(pathB)) return false;

    // Items match whatever their order, by decoded name and optional value, so "?b=2&a=1&ref=x"
    // matches "?a=1&b=2".
    const QueryItems qa = filterTrackingParams(queryItems());
    const QueryItems qb = filterTrackingParams(other.queryItems());
    if (qa.size() != qb.size()) return false;
    for (const auto& item : qa)
        if (std::find(qb.begin(), qb.end(), item) == qb.end()) return false;
    return true;
}

std::string Url::effectiveHost() const {
    // Tested before the host, so a file URL that names a host still gives "filesystem".
    if (isFileUrl()) return "filesystem";
    return host().value_or("");
}

bool Url::hasValidHost() const {
    if (isFileUrl()) return true;
    const auto h = host();
    // `std::all_of` is true for an empty range, so emptiness needs its own test.
    if (!h || h->empty()) return false;
    return std::all_of(h->begin(), h->end(), [](unsigned char c) {
        // Only ASCII bytes reach `std::isalnum`, so the locale cannot let others in. The ":" of an
        // IPv6 host fails, as does "_".
        return (c < 0x80 && std::isalnum(c)) || c == '-' || c == '.';
    });
}

bool Url::isLiveVideoPage() const {
    const std::string h = lowered(effectiveHost());
    if (h.empty()) return false;
    return std::any_of(kLiveVideoHosts.begin(), kLiveVideoHosts.end(), [&](std::string_view listed) {
        // The added dot limits the suffix test to real subdomains: with "zoom.us" listed,
        // "eu.zoom.us" matches and "myzoom.us" does not.
        return h == listed || endsWith(h, "." + std::string(listed));
    });
}

bool Url::isOmbrelShareHost() const {
    const std::string h = effectiveHost();
    // Compares the whole host, unlike `isLiveVideoPage`: a subdomain of a listed host does not
    // match.
    return std::find(kShareHosts.begin(), kShareHosts.end(), h) != kShareHosts.end();
}

bool Url::isOmbrelPublishHost() const {
    const std::string h = effectiveHost();
    return std::find(kPublishHosts.begin(), kPublishHosts.end(), h) != kPublishHosts.end();
}

}  // namespace ombrel
