/*
 * Chooses the picture that represents a page and decides which picture addresses may be fetched.
 * There are two routes: candidates from the in-page scan are ranked by score and best, with their
 * inline data or lazy hints checked on the way, while raw HTML goes through findBestImageURL,
 * which tries the meta tags before the img tags. The HTML scans search a lower-cased copy and cut
 * values out of the original at the same offsets. The functions keep no state between calls, apart
 * from the test switch for loopback.
 */
#include "Services/HeroImageRules.h"

#include "Platform/Crypto.h"
#include "Platform/PublicAddress.h"
#include "Services/LocalHost.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace ombrel::hero_image {

namespace {

// Works byte for byte, so the result has the same length and an offset found in it is valid in the
// original text. The unsigned char parameter matters because tolower is undefined for negative
// values.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isQuote(char c) { return c == '"' || c == '\''; }

/// At `at` in `lower`: \s*=\s*["'] — the position after the quote, or npos.
std::size_t afterEqualsAndQuote(std::string_view lower, std::size_t at) {
    while (at < lower.size() && isRegexSpace(lower[at])) ++at;
    if (at >= lower.size() || lower[at] != '=') return std::string_view::npos;
    ++at;
    while (at < lower.size() && isRegexSpace(lower[at])) ++at;
    if (at >= lower.size() || !isQuote(lower[at])) return std::string_view::npos;
    return at + 1;
}

/// At `at`: ([^"']+)["'] — the value's end (the closing quote's position), or npos.
std::size_t quotedValueEnd(std::string_view text, std::size_t at) {
    // Either kind of quote ends the value, whichever opened it, so a returned value contains no
    // quote. An empty value counts as no match.
    std::size_t end = at;
    while (end < text.size() && !isQuote(text[end])) ++end;
    if (end == at || end >= text.size()) return std::string_view::npos;
    return end;
}

/// In `lower` between `from` and `to`: the first `name\s*=\s*["']VALUE["']` whose value
/// is `wanted` (lower case) — the position after the closing quote, or npos.
std::size_t findNamedValue(std::string_view lower, std::size_t from, std::size_t to, std::string_view name,
                           std::string_view wanted) {
    for (std::size_t at = lower.find(name, from); at != std::string_view::npos && at < to;
         at = lower.find(name, at + 1)) {
        // Cutting the view at the tag's end keeps a match from running into the next tag, while
        // offsets stay those of the whole text.
        const std::size_t open = afterEqualsAndQuote(lower.substr(0, to), at + name.size());
        if (open == std::string_view::npos) continue;
        if (lower.substr(open, wanted.size()) != wanted) continue;
        const std::size_t close = open + wanted.size();
        // The closing quote must follow directly, which makes this an exact match: when "og:image"
        // is wanted, "og:image:width" has a colon there and the search goes on.
        if (close < to && isQuote(lower[close])) return close + 1;
    }
    return std::string_view::npos;
}

/// In `text`/`lower` between `from` and `to`: the first `content\s*=\s*["']([^"']+)["']`.
std::optional<std::pair<std::size_t, std::string>> findContent(std::string_view text, std::string_view lower,
                                                               std::size_t from, std::size_t to) {
    for (std::size_t at = lower.find("content", from); at != std::string_view::npos && at < to;
         at = lower.find("content", at + 1)) {
        const std::size_t open = afterEqualsAndQuote(lower.substr(0, to), at + 7);
        if (open == std::string_view::npos) continue;
        const std::size_t end = quotedValueEnd(text.substr(0, to), open);
        if (end == std::string_view::npos) continue;
        return std::make_pair(at, std::string(text.substr(open, end - open)));
    }
    return std::nullopt;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

/// "_\d+dp\." anywhere.
bool hasDpSize(std::string_view lower) {
    for (std::size_t at = lower.find('_'); at != std::string_view::npos; at = lower.find('_', at + 1)) {
        std::size_t i = at + 1;
        while (i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i]))) ++i;
        // In "cover_320dp.png" the digits after the underscore end at "dp.", so it matches; "_dp."
        // has no digits and does not. When i equals the length, substr gives an empty view rather
        // than throwing.
        if (i > at + 1 && lower.substr(i, 3) == "dp.") return true;
    }
    return false;
}

std::int64_t saturatedProduct(std::int64_t a, std::int64_t b) {
    const double product = static_cast<double>(a) * static_cast<double>(b);
    // Compared as doubles, since multiplying the integers first could overflow. Just the upper end
    // is guarded, which suits the one caller: it passes sides of at least 100.
    if (product >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return a * b;
}

bool isPrivateIPv6(const std::string& host) {
    std::string h = host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    // Without a colon this is a name, not an IPv6 address; otherwise names that merely begin with
    // "fc" or "fd" would be refused below. The prefixes expect lower case.
    if (h.find(':') == std::string::npos) return false;
    return h == "::" || h == "::1" || h.starts_with("fc") || h.starts_with("fd") || h.starts_with("fe8") ||
           h.starts_with("fe9") || h.starts_with("fea") || h.starts_with("feb") || h.starts_with("::ffff:");
}

/// Hosts written as one number or in hex ("2130706433", "0x7f.1") reach addresses a
/// name check cannot see.
bool isNumericOddity(const std::string& host) {
    if (host.empty()) return true;
    if (std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c); })) return true;
    return host.starts_with("0x") || host.find(".0x") != std::string::npos || host == "0.0.0.0" || host.starts_with("0.");
}

}  // namespace

bool isInlineImageReference(std::string_view src) { return src.starts_with("__data_img_"); }

std::optional<std::size_t> inlineImageIndex(std::string_view ref) {
    std::string rest(ref);
    // The long marker has to go first: "__data_img_7__" becomes "7__" and then "7". Removing "__"
    // first would leave "data_img_7", which is no number. The prefix is not required here, so a
    // plain "7" also gives 7.
    for (const std::string_view marker : {std::string_view("__data_img_"), std::string_view("__")})
        for (auto at = rest.find(marker); at != std::string::npos; at = rest.find(marker, at))
            rest.erase(at, marker.size());
    std::string_view digits = rest;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::size_t index = 0;
    // The parse must use up all the text, so "7a" fails, as does a number too large for size_t.
    // from_chars takes no plus sign, hence the step above.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || index > kMaxInlineImageIndex)
        return std::nullopt;
    return index;
}

std::size_t maxDataURLLength(std::size_t maxBytes) {
    // "data:image/jpeg;base64," and the like, then four characters for every three bytes.
    constexpr std::size_t kHeader = 64;
    // Rounds up to whole groups of three: 10 bytes need 4 groups, 16 characters, and with the
    // header allowance the limit is 80.
    return kHeader + (maxBytes + 2) / 3 * 4;
}

std::optional<std::string> decodeDataURL(std::string_view answer, std::size_t maxBytes) {
    if (answer.size() > maxDataURLLength(maxBytes)) return std::nullopt;
    const auto comma = answer.find(',');
    // Only a base64 payload: plain text ("data:image/svg+xml,<svg…") is no picture here.
    if (comma == std::string_view::npos || !lowered(answer.substr(0, comma)).ends_with(";base64")) return std::nullopt;
    // Padding is dropped along with line breaks and other stray characters, then rebuilt from the
    // length: "QUI=" becomes "QUI" and then "QUI=" again. A remainder of 1 is refused because a
    // single character carries 6 bits, less than a byte.
    std::string payload;
    payload.reserve(answer.size() - comma);
    for (const char c : answer.substr(comma + 1))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/') payload.push_back(c);
    if (payload.size() % 4 == 1) return std::nullopt;
    while (payload.size() % 4 != 0) payload.push_back('=');
    auto bytes = crypto::decodeBase64(payload);
    // The exact limit is checked here because the length test is looser: for 10 bytes it admits 80
    // characters, which can decode to more than 10.
    if (!bytes || bytes->empty() || bytes->size() > maxBytes) return std::nullopt;
    return bytes;
}

std::optional<Url> lazyHintAddress(std::string_view answer, const Url& base, std::size_t maxLength) {
    const auto isSpace = [](char c) { return isRegexSpace(c); };
    while (!answer.empty() && isSpace(answer.front())) answer.remove_prefix(1);
    while (!answer.empty() && isSpace(answer.back())) answer.remove_suffix(1);
    if (answer.empty() || answer.size() > maxLength || endsWith(lowered(answer), ".svg")) return std::nullopt;
    auto resolved = resolveURL(answer, base);
    // The length is checked again because a short relative address grows when joined to its base.
    if (!resolved || resolved->absoluteString().size() > maxLength || !isFetchableAddress(*resolved)) return std::nullopt;
    return resolved;
}

double score(const Candidate& c) {
    // A negative area becomes 0, so best passes the candidate over.
    const double area = std::max(c.displayArea, 0.0);
    if (isInlineImageReference(c.src)) return 2 * area;
    const std::string lower = lowered(c.src);
    const bool jpeg = endsWith(lower, ".jpg") || endsWith(lower, ".jpeg");
    // With area 100 and no known size, a JPEG scores 100 × 200 × 2 = 40000 and a PNG 100 × 400 =
    // 40000, so they tie. An inline image of that area scores just 200.
    const double size = c.fileSize > 0 ? c.fileSize : (jpeg ? 2 : 4) * area;
    return area * size * (jpeg ? 2 : 1);
}

std::optional<std::size_t> best(const std::vector<Candidate>& candidates) {
    std::optional<std::size_t> chosen;
    double top = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].src.empty()) continue;
        const double s = score(candidates[i]);
        // The strict comparison keeps the earlier of two equal candidates and rules out a score of
        // 0. isfinite drops overflowed scores and a NaN area, which std::max lets through.
        if (std::isfinite(s) && s > top) top = s, chosen = i;
    }
    return chosen;
}

bool isFetchableAddress(const Url& address) {
    const std::string scheme = lowered(address.scheme());
    if ((scheme != "http" && scheme != "https") || !address.hasValidHost()) return false;
    const std::string host = lowered(address.host().value_or(""));
    // Settled before the other host checks, so for loopback the test switch alone decides.
    if (LocalHost::isLoopback(host)) return platform::loopbackCountsAsPublicForTesting();
    if (LocalHost::isLocal(host) || isPrivateIPv6(host) || isNumericOddity(host)) return false;
    // An address written as numbers is judged by its range (shared, documentation, …).
    const bool numeric = host.find(':') != std::string::npos ||
                         std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    // A host name that got this far is accepted; the range check applies to hosts written as
    // numbers.
    return !numeric || platform::isPublicInternetAddress(host);
}

void setLoopbackAllowedForTesting(bool allowed) { platform::setLoopbackCountsAsPublicForTesting(allowed); }

// The key must be given in lower case, since it is searched for as it stands in the lowered text;
// the value is lowered here. A tag without ">" is read to the end of the text.
std::optional<std::string> extractMetaContent(std::string_view html, std::string_view key, std::string_view value) {
    const std::string lower = lowered(html);
    const std::string wanted = lowered(value);
    // Property before content over the whole text first, then content before property.
    for (int order = 0; order < 2; ++order) {
        for (std::size_t at = lower.find("<meta"); at != std::string::npos; at = lower.find("<meta", at + 1)) {
            const std::size_t close = lower.find('>', at);
            const std::size_t end = close == std::string::npos ? lower.size() : close;
            const std::size_t inside = at + 6;  // "<meta" and at least one character
            // Skips a bare "<meta>", where inside would lie past the closing bracket.
            if (inside > end) continue;
            if (order == 0) {
                const std::size_t named = findNamedValue(lower, inside, end, key, wanted);
                if (named == std::string::npos) continue;
                if (const auto content = findContent(html, lower, named + 1, end)) return content->second;
            } else {
                const auto content = findContent(html, lower, inside, end);
                if (!content) continue;
                // Finds the opening quote after "content", then the closing one. In <meta
                // content="a" property="og:image"> these are at offsets 14 and 16, and the search
                // for the key resumes at 18, past the quote and one separator.
                const std::size_t valueEnd = lower.find_first_of("\"'", lower.find_first_of("\"'", content->first) + 1);
                if (valueEnd == std::string::npos) continue;
                if (findNamedValue(lower, valueEnd + 2, end, key, wanted) != std::string::npos) return content->second;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> attributeValue(std::string_view tag, std::string_view name) {
    const std::string lower = lowered(tag);
    const std::string wanted = lowered(name);
    // A hit that is not followed by an equals sign and a quoted, non-empty value is passed over:
    // for "src", the start of srcset="a" is skipped and a later src="b" is found.
    for (std::size_t at = lower.find(wanted); at != std::string::npos; at = lower.find(wanted, at + 1)) {
        const std::size_t open = afterEqualsAndQuote(lower, at + wanted.size());
        if (open == std::string::npos) continue;
        const std::size_t end = quotedValueEnd(tag, open);
        if (end == std::string::npos) continue;
        return std::string(tag.substr(open, end - open));
    }
    return std::nullopt;
}

std::optional<std::int64_t> extractDimension(std::string_view tag, std::string_view name) {
    auto value = attributeValue(tag, name);
    if (!value) return std::nullopt;
    // Done before trimming, so "640 px" becomes "640 " and then 640.
    for (std::size_t at = value->find("px"); at != std::string::npos; at = value->find("px")) value->erase(at, 2);
    const auto isTrimmed = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t a = 0, b = value->size();
    while (a < b && isTrimmed((*value)[a])) ++a;
    while (b > a && isTrimmed((*value)[b - 1])) --b;
    std::string_view digits(value->data() + a, b - a);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Anything left after the digits means none, as in "50%" or "12.5", and so does overflow.
    // Negative numbers do come through, so callers must check the sign.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

std::optional<Url> resolveURL(std::string_view address, const Url& base) {
    if (address.starts_with("http://") || address.starts_with("https://")) return Url::parse(address);
    // Tested before the single slash, which would match these addresses too.
    if (address.starts_with("//")) return Url::parse("https:" + std::string(address));
    // A root-relative address keeps the page's scheme, host and port, as a browser does.
    if (address.starts_with("/") && !base.host().value_or("").size()) return std::nullopt;
    return base.resolve(address);
}

std::optional<Url> metaImageHint(std::string_view html, const Url& base) {
    for (const auto& [key, value] : {std::pair{"property", "og:image"}, std::pair{"name", "twitter:image"}}) {
        const auto content = extractMetaContent(html, key, value);
        // Moving on here, or when the address does not resolve, gives twitter:image its turn after
        // an unusable og:image.
        if (!content || endsWith(lowered(*content), ".svg")) continue;
        if (auto resolved = resolveURL(*content, base)) return resolved;
    }
    return std::nullopt;
}

std::optional<Url> findLargestImage(std::string_view html, const Url& base) {
    const std::string lower = lowered(html);
    std::vector<std::string_view> tags;
    for (std::size_t at = lower.find("<img"); at != std::string::npos;) {
        const std::size_t close = lower.find('>', at + 4);
        // With no ">" left in the text, no later tag can be complete either.
        if (close == std::string::npos) break;
        if (close > at + 4) tags.push_back(html.substr(at, close - at + 1));
        at = lower.find("<img", close + 1);
    }
    // Counted by the address as written. One that appears in several tags is skipped below at
    // every appearance, not just after the first.
    std::map<std::string, int> occurrences;
    for (const auto tag : tags)
        if (const auto src = attributeValue(tag, "src")) ++occurrences[*src];

    std::optional<Url> chosen;
    std::int64_t top = 0;
    bool any = false;
    for (const auto tag : tags) {
        const auto src = attributeValue(tag, "src");
        if (!src) continue;
        const auto resolved = resolveURL(*src, base);
        if (!resolved || occurrences[*src] > 1) continue;
        const std::string value = lowered(*src);
        // These words match anywhere in the address, host included, and rule a picture out before
        // its size is looked at.
        if (containsAny(value, {"icon", "logo", "favicon", "sprite", "avatar", "emoji", "button", "badge", "banner-ad",
                                "/small/", "_thumb", "/branding/", "_1x", "/1x/", "_2x", "/2x/"}))
            continue;
        if (hasDpSize(value)) continue;
        std::int64_t score = 0;
        const auto width = extractDimension(tag, "width");
        const auto height = extractDimension(tag, "height");
        // A missing, zero or negative side counts as undeclared, and the address words decide
        // instead.
        if (width && height && *width >= 1 && *height >= 1) {
            if (*width < 100 || *height < 100) continue;
            const double ratio = static_cast<double>(std::max(*width, *height)) / static_cast<double>(std::min(*width, *height));
            // 1920 × 1080 is exactly at the limit and stays; 1200 × 600, with ratio 2, is dropped.
            // Tall pictures are treated alike.
            if (ratio > 16.0 / 9.0) continue;
            score = saturatedProduct(*width, *height);
        } else if (containsAny(value, {"main", "hero", "featured", "primary", "large", "product", "/images/", "photo",
                                       "gallery", "catalog", "lot"})) {
            // Above kMinimumHTMLScore, so such an address qualifies without a size. It beats a
            // declared 200 × 200 (40000) but loses to 300 × 200 (60000).
            score = 50000;
        } else {
            continue;
        }
        // Adds half again, before the minimum is applied: 180 × 180 gives 32400, too little, but
        // 48600 with one of these words.
        if (containsAny(value, {"upload", "image", "photo", "media", "content"}))
            score = score > std::numeric_limits<std::int64_t>::max() / 3 * 2 ? std::numeric_limits<std::int64_t>::max()
                                                                             : score * 3 / 2;
        if (!any || score > top) chosen = resolved, top = score, any = true;
    }
    if (!any || top < kMinimumHTMLScore) return std::nullopt;
    return chosen;
}

std::optional<Url> findBestImageURL(std::string_view html, const Url& base) {
    // A declared picture wins whatever its size; the img tags are scanned when there is none.
    if (auto hint = metaImageHint(html, base)) return hint;
    return findLargestImage(html, base);
}

}  // namespace ombrel::hero_image
