/*
 * Fills hero image placeholders in a page's HTML and reads the page's title. `markerIds` gives the
 * ids a page mentions, from which a caller can build the map that `substitute` takes. `substitute`
 * first swaps known markers for addresses, then drops image tags that still hold one, so the order
 * of the two passes matters. Title reading is independent and shares only the case-insensitive
 * search; no state is kept between calls.
 */
#include "Sharing/PublishHeroSubstitution.h"

#include "Platform/UnicodeText.h"

#include <vector>

namespace ombrel::sharing {

namespace {

constexpr std::size_t kIdLength = 36;

bool isIdCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The first place at or after `from` where `needle` (lower case) starts, ignoring the
/// case of ASCII letters; npos when nowhere.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < needle.size() && asciiLower(text[at + i]) == needle[i]) ++i;
        if (i == needle.size()) return at;
    }
    return std::string_view::npos;
}

// `at` is the offset of the prefix, not of the id. `id` is empty when the 36 characters are all
// allowed ones but do not parse, such as 36 hyphens.
struct Marker {
    std::size_t at = 0;
    std::optional<Uuid> id;
};

/// Every marker the prefix (case as written) and 36 id characters make, in order.
std::vector<Marker> markers(std::string_view html) {
    std::vector<Marker> found;
    const auto prefix = PublishHeroSubstitution::kMarkerPrefix;
    std::size_t at = html.find(prefix);
    while (at != std::string_view::npos) {
        const std::size_t start = at + prefix.size();
        std::size_t length = 0;
        while (length < kIdLength && start + length < html.size() && isIdCharacter(html[start + length])) ++length;
        if (length == kIdLength) {
            // The length test looks only at single characters; `Uuid::parse` decides whether they
            // form an id.
            found.push_back({at, Uuid::parse(html.substr(start, kIdLength))});
            at = html.find(prefix, start + kIdLength);
        } else {
            // Too few id characters: the search resumes one character on, so a complete marker
            // starting soon after is still found.
            at = html.find(prefix, at + 1);
        }
    }
    return found;
}

// Bytes from 0x80 up count as word characters, so a tag name continued by a non-ASCII letter is
// not taken for an image tag.
bool isWordCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::unordered_set<Uuid> PublishHeroSubstitution::markerIds(std::string_view html) {
    std::unordered_set<Uuid> ids;
    for (const auto& marker : markers(html))
        if (marker.id) ids.insert(*marker.id);
    return ids;
}

PublishHeroSubstitution::Substituted PublishHeroSubstitution::substitute(
    std::string_view html, const std::unordered_map<Uuid, Url>& heroes) {
    Substituted result;
    const auto found = markers(html);
    std::string text(html);
    // Works from the last marker to the first because an address may differ in length from its
    // marker. With markers at 10 and 200, replacing the one at 200 leaves offset 10 valid.
    for (auto marker = found.rbegin(); marker != found.rend(); ++marker) {
        if (!marker->id) continue;
        const auto hero = heroes.find(*marker->id);
        if (hero == heroes.end()) continue;
        text.replace(marker->at, kMarkerPrefix.size() + kIdLength, hero->second.absoluteString());
        // Counts markers replaced, so one id used twice adds two.
        ++result.resolved;
    }
    // Image tags still holding a marker (any case) go whole.
    std::string kept;
    kept.reserve(text.size());
    std::size_t copied = 0;
    std::size_t at = findIgnoringCase(text, "<img", 0);
    while (at != std::string::npos) {
        const std::size_t afterName = at + 4;
        const std::size_t end = text.find('>', afterName);
        if (end == std::string::npos) break;  // no later tag closes either
        // The index is valid because a ">" was found at or after it. "<img>" and "<img src" pass;
        // "<imgs" does not.
        const bool boundary = !isWordCharacter(text[afterName]);
        if (!boundary) {
            // Resumes just past this "<", not past `end`, since a real image tag may begin before
            // the same ">".
            at = findIgnoringCase(text, "<img", at + 1);
            continue;
        }
        // A tag inside this one ends at the same ">", so it is decided with this one.
        if (findIgnoringCase(std::string_view(text).substr(0, end), "ombrel-hero:", afterName) != std::string::npos) {
            // Copies the text between the last dropped tag and this one, then moves `copied` past
            // the ">". Kept tags need no step of their own, as a later copy includes them.
            kept.append(text, copied, at - copied);
            copied = end + 1;
            ++result.stripped;
        }
        at = findIgnoringCase(text, "<img", end + 1);
    }
    // Adds the rest after the last dropped tag, or the whole text when none was dropped.
    kept.append(text, copied, std::string::npos);
    result.html = std::move(kept);
    return result;
}

std::optional<std::string> PublishTitleExtractor::title(std::string_view html) {
    const auto open = findIgnoringCase(html, "<title", 0);
    if (open == std::string_view::npos) return std::nullopt;
    // Searching for ">" from behind the six characters of "<title" lets the tag carry attributes.
    const auto tagEnd = html.find('>', open + 6);
    if (tagEnd == std::string_view::npos) return std::nullopt;
    const auto close = findIgnoringCase(html, "</title>", tagEnd + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string text(html.substr(tagEnd + 1, close - tagEnd - 1));
    const auto replaceAll = [&text](std::string_view from, std::string_view to) {
        // The search resumes behind the inserted text, so a replacement is never decoded twice by
        // the same call.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    replaceAll("&lt;", "<");
    replaceAll("&gt;", ">");
    replaceAll("&quot;", "\"");
    replaceAll("&#39;", "'");
    replaceAll("&apos;", "'");
    // Has to come last: "&amp;lt;" then ends as the literal "&lt;", whereas decoding the ampersand
    // first would turn it into "<".
    replaceAll("&amp;", "&");
    auto trimmed = unicode::trimWhitespaceAndNewlines(text);
    // A title holding only whitespace counts as no title.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace ombrel::sharing
