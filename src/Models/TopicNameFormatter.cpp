/*
 * Turns a raw topic name into a short stored one and recognises names that say nothing. The steps
 * of `normalize` depend on their order: bounding, lead-in, quotes, tagline, trimming and last the
 * camel-case split, each working on what the one before left.
 */
#include "Models/TopicNameFormatter.h"

#include <algorithm>
#include <array>
#include <vector>

#include "Platform/PageTitle.h"
#include "Platform/UnicodeText.h"

namespace ombrel::TopicNameFormatter {

namespace {

// Works on whole characters rather than bytes, so a multi-byte letter is neither cut nor
// misjudged.
std::string splitCamelCase(const std::string& text) {
    const std::vector<std::string> chars = unicode::characters(text);
    if (chars.size() < 2) return text;
    std::vector<char> lower(chars.size()), upper(chars.size()), number(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        lower[i] = unicode::isLowercaseCharacter(chars[i]);
        upper[i] = unicode::isUppercaseCharacter(chars[i]);
        number[i] = unicode::isNumberCharacter(chars[i]);
    }
    std::string out = chars[0];
    for (std::size_t i = 1; i < chars.size(); ++i) {
        // A capital after a lower-case letter or digit starts a word: "birdWatching" gives "bird
        // Watching", "Web3Tools" gives "Web3 Tools".
        const bool wordAfterLower = (lower[i - 1] || number[i - 1]) && upper[i];
        // The last capital of a run belongs to the word after it: "HTMLParser" splits before the
        // P, giving "HTML Parser", while "HTML" alone stays whole.
        const bool endOfCapitalRun = upper[i - 1] && upper[i] && i + 1 < chars.size() && lower[i + 1];
        if (wordAfterLower || endOfCapitalRun) out += ' ';
        out += chars[i];
    }
    return out;
}

}  // namespace

std::string normalize(std::string_view name) {
    // A name is one line of a page title's length, whatever a model answered.
    std::string text = platform::PageTitle::bounded(name);
    if (text.empty()) return text;

    static constexpr std::array<std::string_view, 4> kLeadIns = {"the topic is", "topic:", "topic is", "the topic:"};
    const std::string lowered = unicode::lowercased(text);
    for (const auto prefix : kLeadIns) {
        if (lowered.rfind(prefix, 0) != 0) continue;
        // The match is made on the lowered copy, but the cut is made on `text`, which keeps its
        // capitals. It is counted in characters because lowering can change a string's byte
        // length.
        text = unicode::trimWhitespaceAndNewlines(unicode::dropCharacters(text, unicode::characterCount(prefix)));
        break;
    }

    // The length test keeps a lone quote mark from counting as both the opening and the closing
    // one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);

    static constexpr std::array<std::string_view, 4> kTaglines = {" | ", " - ", " :: ", " — "};
    // Every separator is tried on what is left: "A - B | C" becomes "A - B", then "A". The blanks
    // around each one leave a hyphenated word intact.
    for (const auto separator : kTaglines) {
        const auto at = text.find(separator);
        if (at != std::string::npos) text.erase(at);
    }

    text = unicode::trimWhitespaceAndNewlines(text);
    // A name that already has a blank is taken as words, so "My iPhone" is not split.
    if (text.find(' ') != std::string::npos) return text;
    // Split words take a blank each: the name is bounded again.
    return platform::PageTitle::bounded(splitCamelCase(text));
}

bool isPlaceholder(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kPlaceholders = {
        "topic", "new topic", "untitled", "untitled topic", "subtopic", "new subtopic", "untitled subtopic",
        "loading..."};
    const std::string lowered = unicode::lowercased(unicode::trimWhitespaceAndNewlines(name));
    return std::find(kPlaceholders.begin(), kPlaceholders.end(), lowered) != kPlaceholders.end();
}

}  // namespace ombrel::TopicNameFormatter
