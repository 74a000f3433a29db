#include "Services/AI/AIText.h"

#include "Platform/PageTitle.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIBackend.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace ombrel::AIText {

namespace {

bool aiIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/// Replaces each "<tag…>…</tag>" block (case-sensitive; the first closing tag ends it)
/// by `replacement`. An opening tag without a closing one is left for the tag pass.
std::string aiDropBlocks(std::string_view text, std::string_view tag, std::string_view replacement) {
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag) + ">";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = text.find(open, pos);
        if (start == std::string_view::npos) break;
        const std::size_t tagEnd = text.find('>', start + open.size());
        if (tagEnd == std::string_view::npos) break;
        const std::size_t end = text.find(close, tagEnd + 1);
        if (end == std::string_view::npos) break;
        out.append(text.substr(pos, start - pos));
        out.append(replacement);
        pos = end + close.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string aiTagsToBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = text.find('<', pos);
        if (start == std::string_view::npos) break;
        const std::size_t end = text.find('>', start + 1);
        if (end == std::string_view::npos || end == start + 1) {
            // "<>" is no tag ([^>]+ needs one character); "<" without ">" neither.
            out.append(text.substr(pos, start + 1 - pos));
            pos = start + 1;
            continue;
        }
        out.append(text.substr(pos, start - pos));
        out.push_back(' ');
        pos = end + 1;
    }
    out.append(text.substr(pos));
    return out;
}

std::string aiCollapseWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (char c : text) {
        if (aiIsSpace(c)) {
            if (!inRun) out.push_back(' ');
            inRun = true;
        } else {
            out.push_back(c);
            inRun = false;
        }
    }
    return out;
}

void aiReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

std::string boundedUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

std::string trimmed(std::string_view text) { return unicode::trimWhitespaceAndNewlines(text); }

std::string prefix(std::string_view text, std::size_t count) { return unicode::prefixCharacters(text, count); }

std::string joinedWords(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && aiIsSpace(text[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && !aiIsSpace(text[pos])) ++pos;
        if (pos > start) {
            if (!out.empty()) out.push_back(' ');
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

std::string extractText(std::string_view html) {
    const std::string bounded = boundedUtf8(html, kMaxHtmlBytes);
    std::string text = aiDropBlocks(bounded, "script", "");
    text = aiDropBlocks(text, "style", "");
    text = aiTagsToBlanks(text);
    return trimmed(aiCollapseWhitespace(text));
}

std::string extractPlainText(std::string_view html) {
    const std::string bounded = boundedUtf8(html, kMaxHtmlBytes);
    std::string text = aiDropBlocks(bounded, "script", " ");
    text = aiDropBlocks(text, "style", " ");
    text = aiTagsToBlanks(text);
    aiReplaceAll(text, "&nbsp;", " ");
    aiReplaceAll(text, "&amp;", "&");
    aiReplaceAll(text, "&lt;", "<");
    aiReplaceAll(text, "&gt;", ">");
    aiReplaceAll(text, "&quot;", "\"");
    aiReplaceAll(text, "&#39;", "'");
    return joinedWords(text);
}

nlohmann::json lenientJson(std::string_view reply, std::string* kept) {
    std::string text(reply);
    aiReplaceAll(text, "```json", "");
    aiReplaceAll(text, "```", "");
    text = trimmed(text);
    const std::size_t first = text.find('{');
    const std::size_t last = text.rfind('}');
    if (first != std::string::npos && last != std::string::npos && last >= first)
        text = text.substr(first, last - first + 1);
    if (kept) *kept = text;
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) throw AIJsonParseError();
    return parsed;
}

std::string trimmedString(const nlohmann::json& object, const char* member) {
    if (!object.is_object()) return {};
    const auto it = object.find(member);
    if (it == object.end() || !it->is_string()) return {};
    return trimmed(it->get<std::string>());
}

std::string redactSecrets(std::string_view text, std::string_view secret) {
    std::string out(text);
    const std::string key = trimmed(secret);
    if (!key.empty()) aiReplaceAll(out, key, "[redacted]");
    // Key-shaped words: "sk-" followed by key characters or masks ("sk-proj-****abcd").
    std::string result;
    result.reserve(out.size());
    std::size_t pos = 0;
    while (pos < out.size()) {
        const bool wordStart = pos == 0 || !(std::isalnum(static_cast<unsigned char>(out[pos - 1])) ||
                                             out[pos - 1] == '-' || out[pos - 1] == '_');
        if (wordStart && out.compare(pos, 3, "sk-") == 0) {
            std::size_t end = pos + 3;
            while (end < out.size() && (std::isalnum(static_cast<unsigned char>(out[end])) || out[end] == '-' ||
                                        out[end] == '_' || out[end] == '*' || out[end] == '.'))
                ++end;
            while (end > pos + 3 && out[end - 1] == '.') --end;  // a full stop ends the sentence, not the key
            result += "[redacted]";
            pos = end;
            continue;
        }
        result.push_back(out[pos]);
        ++pos;
    }
    return result;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

std::string siblingSubtopicsClause(const std::vector<std::string>& siblingNames) {
    if (siblingNames.empty()) return {};
    std::vector<std::string> quoted;
    for (const auto& name : siblingNames) quoted.push_back("\"" + untrustedTitle(name) + "\"");
    return "\n\nSibling subtopics (your name MUST be clearly distinct from these — don't duplicate or "
           "near-duplicate them; if a sibling already owns the shared subject, name this one by what makes it "
           "distinct, e.g. the specific tool/site/angle):\n" +
           untrusted(joined(quoted, ", "));
}

std::string topicUnderReview(const std::string& currentName, const std::vector<std::string>& siblingNames,
                             const std::string& contentSummary) {
    std::string peers;
    for (std::size_t i = 0; i < siblingNames.size(); ++i)
        peers += (i ? "\n- " : "- ") + untrustedTitle(siblingNames[i]);
    if (siblingNames.empty()) peers = "(none — this is the only topic in its map)";
    return untrusted("Current topic name: \"" + untrustedTitle(currentName) +
                     "\"\n\nThe OTHER top-level topics in the same map (this topic's peers):\n" + peers +
                     "\n\nContent of pages in this topic:\n" + contentSummary);
}

std::string subtopicUnderReview(const std::string& currentName, const std::string& summaries,
                                const std::vector<std::string>& siblingNames) {
    return "Refine this subtopic name based on its page summaries.\n\n" +
           untrusted("Current name: \"" + untrustedTitle(currentName) + "\"\n\nSummaries:\n" + summaries) + "\n" +
           siblingSubtopicsClause(siblingNames);
}

std::string subtopicNameRequest(const std::vector<std::string>& pageTitles) {
    return "Suggest a subtopic name (1–3 words) for this group of pages:\n\n" + untrustedTitleList(pageTitles, 20);
}

TopicRefinementResult topicRefinementOf(const nlohmann::json& reply, std::string (*normalizeName)(std::string_view)) {
    TopicRefinementResult result;
    std::string name = trimmedString(reply, "suggestedName");
    if (normalizeName) name = normalizeName(name);
    if (!name.empty()) result.suggestedName = std::move(name);
    result.semanticKeywords = trimmedString(reply, "semanticKeywords");
    return result;
}

std::string withoutMarkers(std::string_view pageText) {
    std::string text(pageText);
    aiReplaceAll(text, "<<<", "‹‹‹");
    aiReplaceAll(text, ">>>", "›››");
    return text;
}

std::string untrusted(std::string_view pageText) {
    const std::string text = withoutMarkers(pageText);
    std::string out;
    out.reserve(text.size() + kUntrustedBegin.size() + kUntrustedEnd.size() + 2);
    out.append(kUntrustedBegin).append("\n").append(text).append("\n").append(kUntrustedEnd);
    return out;
}

std::string untrustedTitle(std::string_view title) { return withoutMarkers(platform::PageTitle::bounded(title)); }

std::string untrustedTitleList(const std::vector<std::string>& titles, std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::min(count, titles.size()); ++i) lines.push_back("• " + untrustedTitle(titles[i]));
    return untrusted(joined(lines, "\n"));
}

std::string summaryPrompt(std::string_view bodyText) {
    return "Summarise this webpage in 2–3 sentences. Be concrete and skip filler.\n\n" +
           untrusted(prefix(bodyText, 3000));
}

std::string promptAddress(const Url& url) {
    const std::string scheme = url.scheme();
    if (!url.hasAuthority()) return scheme + ":";
    std::string host = url.host().value_or("");
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string out = scheme + "://" + host;
    if (const auto port = url.port()) out += ":" + std::to_string(*port);
    return out + url.path();
}

bool isAnalysablePage(const Url& url) { return url.isHttpOrHttps() && url.hasAuthority(); }

}  // namespace ombrel::AIText
