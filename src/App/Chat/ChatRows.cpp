/*
 * Computes the short strings and step sizes the chat draws from raw text, JSON and byte counts.
 * The functions keep no state and work from their arguments alone, so the order of calls is free.
 * typedText undoes the prefix put before a message, and shownText builds on it before dropping the
 * marker lines. revealBytes takes its typing pace from revealCount, while shouldRefresh compares
 * the label and the bar step that two byte counts would give.
 */
#include "App/Chat/ChatRows.h"

#include "App/MCP/MCPPermissionPromptText.h"
#include "Platform/UnicodeText.h"
#include "Services/Agent/PageToolSpecs.h"
#include "Services/AI/AIText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace ombrel::chat {

namespace rows {

namespace {

/// A value as one line of text: a string as itself, anything else as JSON.
std::string plainText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    // The replace handler matters: with the default strict one, dump throws on a string that is
    // not valid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Has to stay a prefix of ChatSession::kContextOpening, which adds a space; otherwise typedText no
// longer recognises the context line.
constexpr const char* kContextOpening = "[Current context:";
constexpr const char* kContextClosing = "]\n\n";

}  // namespace

// A backlog of 10 gives ceil(2.8) = 3. The floor of 1 keeps a short backlog moving, and also
// applies to n = 0, so callers must clamp to what they have.
std::size_t revealCount(std::size_t n) {
    const auto share = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * 0.28));
    return std::min<std::size_t>(std::max<std::size_t>(share, 1), 8);
}

std::size_t revealBytes(std::string_view backlog) {
    // Past 29 characters the typing pace is 8 a tick: only the head of a long backlog is counted.
    const auto head = unicode::boundedPrefix(backlog, 32, backlog.size());
    const auto typing = unicode::prefixCharacters(head, revealCount(unicode::characterCount(head))).size();
    // Rounds up, so a non-empty backlog gives at least 1. For ASCII text, 96 bytes give 8, level
    // with the typing pace, and 1200 bytes give 100. The loop below then moves the cut forward
    // past UTF-8 continuation bytes, so no character is split.
    std::size_t share = (backlog.size() + kCatchUpTicks - 1) / kCatchUpTicks;
    while (share < backlog.size() && (static_cast<unsigned char>(backlog[share]) & 0xC0) == 0x80) ++share;
    return std::min(std::max(typing, share), backlog.size());
}

std::optional<std::string> summarize(const nlohmann::json& input) {
    if (!input.is_object() || input.empty()) return std::nullopt;
    std::vector<std::string> keys;
    for (auto it = input.begin(); it != input.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    std::string summary;
    for (const auto& key : keys) {
        std::string value = plainText(input.at(key));
        // The ellipsis comes on top of the 40 characters, so a cut value is 41 long.
        if (unicode::characterCount(value) > 40) value = unicode::prefixCharacters(value, 40) + "…";
        if (!summary.empty()) summary += ", ";
        summary += key + ": " + value;
    }
    return summary;
}

std::string toolPhrase(const std::string& tool) {
    // The argument of value_or is evaluated first, so the permission text is built even when the
    // page tool has a phrase.
    return PageToolSpecs::phrase(tool).value_or(MCPPermissionPromptText::humanReadableAction(tool));
}

std::string resultPreview(const std::string& content) {
    // A tool's answer may be a whole page: only its head is read.
    return unicode::boundedPrefix(content, kResultPreviewLength, kResultPreviewLength * 16);
}

std::size_t countOccurrences(const std::string& needle, const std::string& text) {
    // An empty needle matches at every position without advancing, so the loop below would not
    // end.
    if (needle.empty()) return 0;
    std::size_t count = 0;
    // Resumes after the whole match, so "aa" is found once in "aaa" and twice in "aaaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

std::string typedText(const std::string& storedUserText) {
    if (storedUserText.rfind(kContextOpening, 0) != 0) return storedUserText;
    const auto closing = storedUserText.find(kContextClosing);
    // An opening without its closing is taken as the user's own words and returned whole.
    if (closing == std::string::npos) return storedUserText;
    return storedUserText.substr(closing + std::char_traits<char>::length(kContextClosing));
}

std::string shownText(const std::string& sentText) {
    std::string text = typedText(sentText);
    // The fences the chat itself wrote: each marker on a line of its own.
    for (const auto marker : {AIText::kUntrustedBegin, AIText::kUntrustedEnd}) {
        const std::string line = "\n" + std::string(marker) + "\n";
        // The search resumes at the same offset because erasing moves the following text there.
        // Both line feeds go with the marker, so the text on either side is joined.
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at)) text.erase(at, line.size());
    }
    return text;
}

std::string contextLine(const std::optional<std::string>& mapName, const std::optional<std::string>& pageTitle,
                        const std::optional<Url>& pageUrl) {
    std::vector<std::string> parts;
    // The map's name is the user's, or came with an imported share: one line, no markers.
    if (mapName) parts.push_back("map \"" + AIText::untrustedTitle(*mapName) + "\"");
    // What the page calls itself is the page's: data, never the user's words.
    const auto title = pageTitle ? AIText::untrustedTitle(*pageTitle) : std::string();
    // The address stands in only when the title is missing or comes out empty after
    // untrustedTitle.
    if (!title.empty())
        parts.push_back("viewing the page titled\n" + AIText::untrusted(title));
    else if (pageUrl)
        parts.push_back("viewing the page at\n" + AIText::untrusted(AIText::promptAddress(*pageUrl)));
    if (parts.empty()) return "no page open";
    std::string line;
    for (const auto& part : parts) line += (line.empty() ? "" : " · ") + part;
    return line;
}

std::string latestLine(std::string_view text) {
    // A streaming reply asks at every tick: its end is enough.
    constexpr std::size_t kTail = 64 * 1024;
    if (text.size() > kTail) text.remove_prefix(text.size() - kTail);
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') --end;
    // Text made only of line feeds ends here too, which keeps end - 1 below from wrapping around.
    if (end == 0) return {};
    const auto lineFeed = text.rfind('\n', end - 1);
    const std::size_t start = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
    return unicode::prefixCharacters(text.substr(start, end - start), OrganiseRunProgress::kMaxLatestLine);
}

}  // namespace rows

std::string organiseStageLine(const OrganiseRunProgress& progress) {
    if (progress.stage == OrganiseRunProgress::Stage::reading) return "Reading your map…";
    // Zero or negative counts leave the number out.
    if (progress.editCount < 1) return "Drafting the plan…";
    return "Drafting the plan — " + std::to_string(progress.editCount) + " edit" + (progress.editCount == 1 ? "" : "s") +
           " drafted…";
}

namespace tool_progress {

namespace {
// The size at which the bar stands at one half; 36864 bytes give 0.75, and the bar nears 1 without
// reaching it.
constexpr double kHalfWayBytes = 12288;

// Cuts the bar into steps of 2 percent: 12288 bytes give step 25.
int progressStep(int bytes) {
    const double x = std::max(bytes, 0);
    return static_cast<int>(50.0 * x / (x + kHalfWayBytes));
}
}  // namespace

std::string draftingLabel(const std::string& tool, const std::string& fallback) {
    if (tool == "publish_page") return "Writing page…";
    if (tool == rows::kProposeTool) return "Drafting the plan…";
    return fallback + "…";
}

std::string sizeLabel(int bytes) { return std::to_string(bytes > 1023 ? bytes / 1024 : 1) + " KB"; }

double fraction(int bytes) {
    const double x = std::max(bytes, 0);
    return x / (x + kHalfWayBytes);
}

bool shouldRefresh(int from, int to) {
    if (from == to) return false;
    if (sizeLabel(from) != sizeLabel(to)) return true;
    // Catches bar movement within one label: 200 and 300 bytes both read "1 KB", but their steps
    // are 0 and 1.
    return progressStep(from) != progressStep(to);
}

}  // namespace tool_progress

}  // namespace ombrel::chat
