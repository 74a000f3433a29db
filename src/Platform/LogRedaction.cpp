/*
 * Rewrites log lines so that only the harmless part of each address stays. `redactAddresses` looks
 * at the colons from left to right, asks `schemeStart` whether a scheme ends there, finds where
 * the address stops, and appends the cut form between the untouched stretches of the line.
 * `needsNoRedaction` makes the same tests without building a string, so the two must keep
 * recognising the same addresses. The length limits rest on `utf8Prefix`. No state is kept between
 * calls.
 */
#include "Platform/LogRedaction.h"

#include <array>
#include <string>

namespace ombrel::platform::LogRedaction {

namespace {

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where an address written in a line stops.
bool endsAddress(char c) {
    // Where `char` is signed, bytes of 0x80 and up are negative and would pass for control
    // characters; the cast keeps an address with UTF-8 letters in one piece.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

bool isSpace(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }

// Punctuation a line puts right after an address ("(…)", "'…'", "…,"), kept outside it.
bool isClosingPunctuation(char c) {
    return c == ')' || c == ']' || c == ',' || c == ';' || c == '.' || c == ':' || c == '\'' || c == '"' || c == '>' ||
           c == '`';
}

// `lower` must already be in lower case, as only `text` is folded. Just the letters A to Z fold,
// whatever the locale.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The schemes whose whole text is content rather than a place.
constexpr std::array<std::string_view, 2> kOpaqueSchemes = {"data", "javascript"};

bool isOpaqueScheme(std::string_view scheme) {
    for (auto s : kOpaqueSchemes)
        if (equalsIgnoringCase(scheme, s)) return true;
    return false;
}

// The start of the scheme that ends just before `colon`, or npos.
std::size_t schemeStart(std::string_view line, std::size_t colon) {
    // The walk back from "12:30" finds only digits, which are then skipped up to the colon, so a
    // time of day gives npos.
    std::size_t start = colon;
    while (start > 0 && isSchemeChar(line[start - 1])) --start;
    // A scheme starts with a letter; skip leading digits or signs ("1http://" is not one).
    while (start < colon && !isLetter(line[start])) ++start;
    if (start == colon) return std::string_view::npos;
    return start;
}

// Appends `piece`, cut to `maxBytes` and marked "…" when longer.
void appendBounded(std::string& out, std::string_view piece, std::size_t maxBytes) {
    // `maxBytes` covers the piece alone; the mark comes on top of it.
    if (piece.size() <= maxBytes) return (void)out.append(piece);
    out.append(utf8Prefix(piece, maxBytes));
    out.append("…");
}

// Appends the redacted form of one hierarchical address (`text` starts at its scheme).
void appendHierarchical(std::string& out, std::string_view text, std::size_t schemeEnd) {
    out.append(text.substr(0, schemeEnd + 3));  // "scheme://"
    std::string_view rest = text.substr(schemeEnd + 3);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    // The last '@' counts, so a password that itself holds an '@' is dropped whole.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    appendBounded(out, authority, kMaxAuthorityBytes);
    if (authorityEnd == std::string_view::npos) return;
    rest.remove_prefix(authorityEnd);
    const std::size_t pathEnd = rest.find_first_of("?#");
    appendBounded(out, rest.substr(0, pathEnd), kMaxPathBytes);
    if (pathEnd == std::string_view::npos) return;
    rest.remove_prefix(pathEnd);
    // `rest` starts with '?' or '#' here. In "#a?b" the '?' belongs to the fragment, so only "#…"
    // is written.
    if (rest.front() == '?') out.append("?…");
    if (rest.find('#') != std::string_view::npos) out.append("#…");
}

}  // namespace

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // `text[cut]` is the first byte left out. While it is a UTF-8 continuation byte the cut would
    // split a character, so it moves back: "é" (two bytes) with a limit of 1 gives an empty
    // result.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string boundedLine(std::string_view line, std::size_t maxBytes) {
    if (line.size() <= maxBytes) return std::string(line);
    // The mark is built first because its length depends on the number in it. For 2000 bytes it
    // takes 25, so a limit of 1000 leaves at most 975 for the line's start.
    const std::string mark = "… (cut from " + std::to_string(line.size()) + " bytes)";
    std::string out(utf8Prefix(line, maxBytes > mark.size() ? maxBytes - mark.size() : 0));
    out.append(mark);
    return out;
}

bool needsNoRedaction(std::string_view line) {
    for (std::size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
        const auto start = schemeStart(line, colon);
        if (start == std::string_view::npos) continue;
        // A colon at the very end is fine: `substr` at the line's size gives an empty view.
        if (line.substr(colon + 1, 2) == "//") return false;
        if (isOpaqueScheme(line.substr(start, colon - start))) return false;
    }
    return true;
}

std::string redactAddresses(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    // Everything before `copied` is already in `out`, redacted or as it was.
    std::size_t copied = 0;
    std::size_t colon = line.find(':');
    while (colon != std::string_view::npos) {
        const auto start = schemeStart(line, colon);
        const bool hierarchical = start != std::string_view::npos && line.substr(colon + 1, 2) == "//";
        const bool opaque = start != std::string_view::npos && !hierarchical &&
                            isOpaqueScheme(line.substr(start, colon - start));
        if (!hierarchical && !opaque) {
            colon = line.find(':', colon + 1);
            continue;
        }
        // Once past a '?' or '#' (or in an opaque address) only white space ends it:
        // whatever a page put there goes, quotes and brackets included.
        std::size_t end = colon + 1;
        // An opaque address is open from the start, so quotes and brackets inside a `data:` text
        // do not end it early.
        bool open = opaque;
        while (end < line.size() && !(open ? isSpace(line[end]) : endsAddress(line[end]))) {
            if (line[end] == '?' || line[end] == '#') open = true;
            ++end;
        }
        std::size_t textEnd = end;
        while (textEnd > colon + 1 && isClosingPunctuation(line[textEnd - 1])) --textEnd;
        out.append(line.substr(copied, start - copied));
        const std::string_view address = line.substr(start, textEnd - start);
        if (hierarchical) {
            appendHierarchical(out, address, colon - start);
        } else {
            out.append(line.substr(start, colon - start + 1));
            if (textEnd > colon + 1) out.append("…");
        }
        out.append(line.substr(textEnd, end - textEnd));
        copied = end;
        // The search goes on behind the address, so colons in its port or userinfo are not taken
        // for new schemes. The character at `end` cannot be part of a scheme, so the next start
        // never falls before `copied`.
        colon = end < line.size() ? line.find(':', end) : std::string_view::npos;
    }
    out.append(line.substr(copied));
    return out;
}

}  // namespace ombrel::platform::LogRedaction
