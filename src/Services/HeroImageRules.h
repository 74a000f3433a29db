#pragma once

#include "Platform/Url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::hero_image {

/// A picture the in-page scan found: its address (or an inline-image reference,
/// "__data_img_<index>__"), its displayed area in CSS pixels and its file size in
/// bytes (0 when unknown).
struct Candidate {
    std::string src;
    double displayArea = 0;
    double fileSize = 0;
};

/// Displayed area times byte size: the picture a reader sees largest and that carries
/// the most detail. Without a size a JPEG counts 2 × area bytes and anything else 4 ×
/// area; a JPEG's score is doubled; an inline image scores 2 × area.
double score(const Candidate& candidate);
/// The first candidate with the highest score above 0; none when none qualifies.
std::optional<std::size_t> best(const std::vector<Candidate>& candidates);
bool isInlineImageReference(std::string_view src);
/// The img index an inline-image reference names ("__data_img_7__" → 7); none when
/// what is left of it is no whole number of at most `kMaxInlineImageIndex`.
std::optional<std::size_t> inlineImageIndex(std::string_view ref);
constexpr std::size_t kMaxInlineImageIndex = 1'000'000;
/// The bytes of a base64 data URL ("data:image/jpeg;base64,…"): everything after the
/// first ",", characters outside the base64 alphabet ignored. None without a "," after a
/// ";base64" header, when
/// the text is longer than a base64 form of `maxBytes` could be, or when the payload
/// does not decode or is empty.
std::optional<std::string> decodeDataURL(std::string_view answer, std::size_t maxBytes);
/// The longest answer `decodeDataURL` reads for `maxBytes` (its header included).
std::size_t maxDataURLLength(std::size_t maxBytes);
/// The picture a page's lazy-loading or zoom markup names, as the in-page scan answered
/// it: trimmed, resolved against the page, at most `maxLength` characters; none when
/// empty, an SVG, unresolvable, or not `isFetchableAddress` (a "javascript:" or "file:"
/// address, a private host).
std::optional<Url> lazyHintAddress(std::string_view answer, const Url& base, std::size_t maxLength);

/// Whether a picture at `address` may be fetched and kept as a page's hero: http or
/// https to a public host only, never a file, loopback, local-network or private
/// address (a page could otherwise make a local picture its hero, later shown and shared).
bool isFetchableAddress(const Url& address);
/// Lets tests serve pictures from 127.0.0.1. Never set by the program.
void setLoopbackAllowedForTesting(bool allowed);

// ---- Reading the page's HTML text (no parser: plain scans, linear in the text) ----------

/// The content of the first `<meta>` whose `key` ("property" or "name") is `value`
/// (either attribute order; the value as written, never empty, without quotes).
std::optional<std::string> extractMetaContent(std::string_view html, std::string_view key, std::string_view value);
/// The quoted value of the first `name=` in a tag's text (a longer name ending in
/// `name`, such as "data-src" for "src", counts when it comes first).
std::optional<std::string> attributeValue(std::string_view tag, std::string_view name);
/// A width or height attribute as a whole number ("px" dropped); none for percentages,
/// words and fractions.
std::optional<std::int64_t> extractDimension(std::string_view tag, std::string_view name);
/// An address found in a page made absolute: "//" takes https, "/" the base's scheme,
/// host and port (none without a host), anything else resolves against the base.
std::optional<Url> resolveURL(std::string_view address, const Url& base);
/// The page's declared sharing picture ("og:image", else "twitter:image"), resolved,
/// never an SVG.
std::optional<Url> metaImageHint(std::string_view html, const Url& base);
/// The best content picture among the page's `<img>` tags by their declared size and
/// address words, at least 200 × 200 (or a hero-like address); none below that.
std::optional<Url> findLargestImage(std::string_view html, const Url& base);
/// `metaImageHint`, else `findLargestImage`.
std::optional<Url> findBestImageURL(std::string_view html, const Url& base);

/// Scores below this (200 × 200) never make a hero from the HTML alone.
constexpr std::int64_t kMinimumHTMLScore = 40000;

}  // namespace ombrel::hero_image
