// A reader of a page's markup token by token (text, tags, comments, raw text of
// scripts and style sheets) and the two uses the read tools make of it.

#include "MCP/Tools/DOMRedactor.h"

#include "Platform/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace ombrel::DOMRedactor {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

bool isMarkupSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (asciiLower(text[at + i]) != prefix[i]) return false;
    return true;
}

std::string_view trimmedMarkup(std::string_view text) {
    while (!text.empty() && isMarkupSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isMarkupSpace(text.back())) text.remove_suffix(1);
    return text;
}

/// One attribute of a start tag: where it stands in the markup and its value.
struct MarkupAttribute {
    std::string name;  // lower case
    std::string value;
    std::size_t begin = 0;  // the name's first character
    std::size_t end = 0;    // past the value (or the name when it has none)
};

/// One token of the markup, by its place in the text.
struct MarkupToken {
    enum class Kind { text, startTag, endTag, comment, declaration };
    Kind kind = Kind::text;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string name;  // tags: lower case
    std::size_t nameBegin = 0;
    std::size_t nameEnd = 0;
    std::vector<MarkupAttribute> attributes;
    bool selfClosing = false;
};

/// Elements whose content is raw text, never tags.
bool isRawTextElement(std::string_view name) {
    return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp" ||
           name == "iframe" || name == "noembed" || name == "noframes" || name == "plaintext";
}

bool isVoidElement(std::string_view name) {
    static constexpr std::array<std::string_view, 16> kVoid = {"area",  "base",   "br",    "col",   "embed", "hr",
                                                               "img",   "input",  "link",  "meta",  "source",
                                                               "track", "wbr",    "param", "keygen", "frame"};
    return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

/// Reads the markup one token at a time; after a start tag of a raw-text element the
/// next token is its whole content, as text.
class MarkupReader {
public:
    explicit MarkupReader(std::string_view html) : html_(html) {}

    std::optional<MarkupToken> next() {
        if (at_ >= html_.size()) return std::nullopt;
        if (!rawTextEnd_.empty()) return rawText();
        if (html_[at_] == '<') {
            if (auto token = markup()) return token;
        }
        return text();
    }

private:
    MarkupToken text() {
        MarkupToken token;
        token.begin = at_;
        std::size_t end = at_ + 1;
        while (end < html_.size()) {
            end = html_.find('<', end);
            if (end == std::string_view::npos) {
                end = html_.size();
                break;
            }
            if (opensMarkup(end)) break;
            ++end;
        }
        at_ = end;
        token.end = end;
        return token;
    }

    MarkupToken rawText() {
        MarkupToken token;
        token.begin = at_;
        std::size_t end = at_;
        while (true) {
            end = html_.find("</", end);
            if (end == std::string_view::npos) {
                end = html_.size();
                break;
            }
            const std::size_t after = end + 2 + rawTextEnd_.size();
            if (startsWithNoCase(html_, end + 2, rawTextEnd_) &&
                (after >= html_.size() || isMarkupSpace(html_[after]) || html_[after] == '>' || html_[after] == '/'))
                break;
            end += 2;
        }
        rawTextEnd_.clear();
        at_ = end;
        token.end = end;
        return token;
    }

    bool opensMarkup(std::size_t at) const {
        if (at + 1 >= html_.size()) return false;
        const char c = html_[at + 1];
        return isAsciiLetter(c) || c == '/' || c == '!' || c == '?';
    }

    std::optional<MarkupToken> markup() {
        if (!opensMarkup(at_)) return std::nullopt;
        MarkupToken token;
        token.begin = at_;
        if (html_.compare(at_, 4, "<!--") == 0) {
            const auto close = html_.find("-->", at_ + 4);
            token.kind = MarkupToken::Kind::comment;
            token.end = close == std::string_view::npos ? html_.size() : close + 3;
            at_ = token.end;
            return token;
        }
        const char second = html_[at_ + 1];
        if (second == '!' || second == '?') {
            const auto close = html_.find('>', at_);
            token.kind = MarkupToken::Kind::declaration;
            token.end = close == std::string_view::npos ? html_.size() : close + 1;
            at_ = token.end;
            return token;
        }
        const bool isEnd = second == '/';
        std::size_t p = at_ + (isEnd ? 2 : 1);
        if (p >= html_.size() || !isAsciiLetter(html_[p])) {
            if (!isEnd) return std::nullopt;
            // "</>" or "</ 3": skipped up to its ">" as the engine skips it.
            const auto close = html_.find('>', p);
            token.kind = MarkupToken::Kind::comment;
            token.end = close == std::string_view::npos ? html_.size() : close + 1;
            at_ = token.end;
            return token;
        }
        token.kind = isEnd ? MarkupToken::Kind::endTag : MarkupToken::Kind::startTag;
        token.nameBegin = p;
        while (p < html_.size() && !isMarkupSpace(html_[p]) && html_[p] != '/' && html_[p] != '>') ++p;
        token.nameEnd = p;
        token.name = lowerAscii(html_.substr(token.nameBegin, p - token.nameBegin));
        readAttributes(token, p);
        if (token.kind == MarkupToken::Kind::startTag && isRawTextElement(token.name)) rawTextEnd_ = token.name;
        return token;
    }

    /// The attributes up to the tag's ">" (outside quotes), or the end of the text.
    void readAttributes(MarkupToken& token, std::size_t p) {
        const auto skipSpace = [&] {
            while (p < html_.size() && isMarkupSpace(html_[p])) ++p;
        };
        while (true) {
            skipSpace();
            if (p >= html_.size()) break;
            if (html_[p] == '>') {
                ++p;
                break;
            }
            if (html_[p] == '/') {
                token.selfClosing = p + 1 < html_.size() && html_[p + 1] == '>';
                ++p;
                continue;
            }
            MarkupAttribute attribute;
            attribute.begin = p;
            // The first character may be "=" (the engine reads it as part of the name).
            ++p;
            while (p < html_.size() && !isMarkupSpace(html_[p]) && html_[p] != '/' && html_[p] != '>' &&
                   html_[p] != '=')
                ++p;
            attribute.name = lowerAscii(html_.substr(attribute.begin, p - attribute.begin));
            attribute.end = p;
            skipSpace();
            if (p < html_.size() && html_[p] == '=') {
                ++p;
                skipSpace();
                if (p < html_.size() && (html_[p] == '"' || html_[p] == '\'')) {
                    const char quote = html_[p];
                    const auto close = html_.find(quote, p + 1);
                    const std::size_t valueEnd = close == std::string_view::npos ? html_.size() : close;
                    attribute.value = std::string(html_.substr(p + 1, valueEnd - p - 1));
                    p = close == std::string_view::npos ? html_.size() : close + 1;
                } else {
                    const std::size_t valueBegin = p;
                    while (p < html_.size() && !isMarkupSpace(html_[p]) && html_[p] != '>') ++p;
                    attribute.value = std::string(html_.substr(valueBegin, p - valueBegin));
                }
                attribute.end = p;
            }
            token.attributes.push_back(std::move(attribute));
        }
        token.end = p;
        at_ = p;
    }

    std::string_view html_;
    std::size_t at_ = 0;
    /// The raw-text element whose content comes next (empty: none).
    std::string rawTextEnd_;
};

const MarkupAttribute* attributeNamed(const MarkupToken& tag, std::string_view name) {
    for (const auto& attribute : tag.attributes)
        if (attribute.name == name) return &attribute;
    return nullptr;
}

bool attributeIs(const MarkupToken& tag, std::string_view name, std::string_view lowerValue) {
    const auto* attribute = attributeNamed(tag, name);
    return attribute && lowerAscii(trimmedMarkup(attribute->value)) == lowerValue;
}

bool isSensitiveMarked(const MarkupToken& tag) { return attributeIs(tag, "data-sensitive", "true"); }

/// An autocomplete naming a payment-card field: one of its tokens begins with "cc-".
bool namesPaymentCardField(const MarkupToken& tag) {
    const auto* attribute = attributeNamed(tag, "autocomplete");
    if (!attribute) return false;
    const std::string tokens = lowerAscii(attribute->value);
    std::size_t p = 0;
    while (p < tokens.size()) {
        while (p < tokens.size() && isMarkupSpace(tokens[p])) ++p;
        if (tokens.compare(p, 3, "cc-") == 0) return true;
        while (p < tokens.size() && !isMarkupSpace(tokens[p])) ++p;
    }
    return false;
}

/// An input holding a password or a payment card's data.
bool valueIsSecret(const MarkupToken& tag) {
    return tag.name == "input" && (attributeIs(tag, "type", "password") || namesPaymentCardField(tag));
}

/// The start tag with every `value` attribute written `value=""`.
std::string withBlankValues(std::string_view html, const MarkupToken& tag) {
    std::string out;
    std::size_t copied = tag.begin;
    for (const auto& attribute : tag.attributes) {
        if (attribute.name != "value") continue;
        out.append(html.substr(copied, attribute.begin - copied));
        out.append("value=\"\"");
        copied = attribute.end;
    }
    out.append(html.substr(copied, tag.end - copied));
    return out;
}

}  // namespace

Redaction redactWithReport(std::string_view html) {
    Redaction result;
    result.html.reserve(html.size());
    MarkupReader reader(html);
    while (auto token = reader.next()) {
        const std::string_view original = html.substr(token->begin, token->end - token->begin);
        if (token->kind != MarkupToken::Kind::startTag) {
            result.html.append(original);
            continue;
        }
        const bool marked = isSensitiveMarked(*token);
        if (marked || valueIsSecret(*token)) {
            const std::string tag = withBlankValues(html, *token);
            result.redactionsApplied = result.redactionsApplied || tag != original;
            result.html.append(tag);
        } else {
            result.html.append(original);
        }
        if (!marked || isVoidElement(token->name)) continue;
        // The element's content, up to its own end tag (nested ones of its name
        // counted), becomes "[redacted]"; an element left open runs to the end.
        const std::string name = token->name;
        const std::string startName(html.substr(token->nameBegin, token->nameEnd - token->nameBegin));
        std::size_t depth = 1;
        const std::size_t contentBegin = token->end;
        std::size_t contentEnd = html.size();
        std::optional<MarkupToken> closing;
        while (auto inner = reader.next()) {
            if (inner->name != name) continue;
            if (inner->kind == MarkupToken::Kind::startTag && !inner->selfClosing) ++depth;
            if (inner->kind == MarkupToken::Kind::endTag && --depth == 0) {
                contentEnd = inner->begin;
                closing = std::move(inner);
                break;
            }
        }
        const std::string_view content = html.substr(contentBegin, contentEnd - contentBegin);
        const std::string end = closing ? "</" + startName + ">" : std::string();
        const std::string_view originalEnd =
            closing ? html.substr(closing->begin, closing->end - closing->begin) : std::string_view();
        result.redactionsApplied = result.redactionsApplied || content != "[redacted]" || end != originalEnd;
        result.html.append("[redacted]").append(end);
    }
    return result;
}

namespace {

/// Elements that start a line of their own where a browser draws them.
bool breaksTheLine(std::string_view name) {
    static constexpr std::array<std::string_view, 38> kBlocks = {
        "address", "article", "aside",  "blockquote", "br",    "caption", "dd",     "details", "dialog", "div",
        "dl",      "dt",      "fieldset", "figcaption", "figure", "footer", "form", "h1",      "h2",     "h3",
        "h4",      "h5",      "h6",     "header",     "hr",    "li",      "main",   "nav",     "ol",     "option",
        "p",       "pre",     "section", "summary",   "table", "title",   "tr",     "ul"};
    return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end();
}

/// Appends `text` with each run of white space made one space (as a browser draws it).
void appendCollapsed(std::string& out, std::string_view text) {
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ' && out.back() != '\n') {
            out += ' ';
        }
    }
}

/// Ends the text's line (once: no blank lines, no space before the break).
void breakLine(std::string& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out.back() != '\n') out += '\n';
}

}  // namespace

std::string textOf(std::string_view html) {
    std::string text;
    MarkupReader reader(html);
    bool skipping = false;
    while (auto token = reader.next()) {
        if (token->kind == MarkupToken::Kind::text) {
            if (!skipping) appendCollapsed(text, html.substr(token->begin, token->end - token->begin));
            skipping = false;
            continue;
        }
        // The token after a script's or style sheet's start tag is its content.
        skipping = token->kind == MarkupToken::Kind::startTag && (token->name == "script" || token->name == "style");
        const bool tag = token->kind == MarkupToken::Kind::startTag || token->kind == MarkupToken::Kind::endTag;
        if (!tag) continue;
        // Words of two blocks, or of two table cells, never run together.
        if (breaksTheLine(token->name)) {
            breakLine(text);
        } else if ((token->name == "td" || token->name == "th") && !text.empty() && text.back() != ' ' &&
                   text.back() != '\n') {
            text += ' ';
        }
    }
    return unicode::trimWhitespaceAndNewlines(text);
}

}  // namespace ombrel::DOMRedactor
