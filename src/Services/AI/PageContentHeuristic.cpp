/*
 * Reduces HTML to the text a reader would see, in one forward pass without building a tree. Text
 * characters go through a small writer that collapses white space, while comments, tags and hidden
 * elements are jumped over. Markup that is never closed ends the scan, and what was collected so
 * far is returned.
 */
#include "Services/AI/PageContentHeuristic.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ombrel::PageContentHeuristic {

namespace {

constexpr std::array<std::string_view, 5> kHiddenElements = {"script", "style", "noscript", "template", "head"};

char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The prefix must be lower case, as only the text is folded; the position must not lie beyond its
// end.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[at + i]) != prefix[i]) return false;
    return true;
}

// Keeps "head" from matching a header tag, whose next character is "e".
bool isNameEnd(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    const char c = text[at];
    return c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c));
}

/// Where the closing tag `</name` begins at or after `from`, or npos.
std::size_t findClosing(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2))
        if (startsWithNoCase(html, at + 2, name) && isNameEnd(html, at + 2 + name.size())) return at;
    return std::string_view::npos;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string visibleText(std::string_view html, std::size_t maxBytes) {
    std::string out;
    bool pendingBlank = false;
    auto put = [&](char c) {
        if (isSpace(c)) {
            // A blank is only noted and written before the next visible character, so " a \n b "
            // becomes "a b".
            pendingBlank = !out.empty();
            return;
        }
        if (pendingBlank) out.push_back(' ');
        pendingBlank = false;
        out.push_back(c);
    };
    std::size_t i = 0;
    while (i < html.size() && out.size() < maxBytes) {
        const char c = html[i];
        if (c != '<') {
            put(c);
            ++i;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            const auto end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const auto hidden = std::find_if(kHiddenElements.begin(), kHiddenElements.end(), [&](std::string_view name) {
            return startsWithNoCase(html, i + 1, name) && isNameEnd(html, i + 1 + name.size());
        });
        const auto tagEnd = html.find('>', i + 1);
        if (tagEnd == std::string_view::npos) break;
        // A self-closed tag such as <script/> has no content to skip, so no closing tag is sought.
        if (hidden != kHiddenElements.end() && html[tagEnd - 1] != '/') {
            const auto closing = findClosing(html, tagEnd + 1, *hidden);
            if (closing == std::string_view::npos) break;
            const auto closingEnd = html.find('>', closing);
            i = closingEnd == std::string_view::npos ? html.size() : closingEnd + 1;
        } else {
            i = tagEnd + 1;
        }
        // Keeps words on both sides of a tag apart: a<br>b becomes "a b".
        put(' ');
    }
    // One step may add a blank and a character, overshooting by one byte.
    if (out.size() > maxBytes) out.resize(maxBytes);
    return out;
}

}  // namespace ombrel::PageContentHeuristic
