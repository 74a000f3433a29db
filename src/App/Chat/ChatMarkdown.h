#pragma once

// The block structure of the Markdown the agent replies in: a small, line-based subset
// (fenced code, headings, list items with a depth, quotes, pipe tables, rules,
// paragraphs) cut into a flat list of blocks. The lines of a paragraph, of a quote and of
// a list item (the lines of text right after it) are read together, so inline markup
// may run over a line break. Inline markup (emphasis, code spans,
// links) stays in the blocks' texts as written; the renderer reads it. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

/// One block of a reply. Which fields count depends on `kind`; the others stay at
/// their defaults, so two blocks are equal when they are the same block.
struct ChatMarkdownBlock {
    enum class Kind { paragraph, heading, listItem, codeBlock, blockquote, table, rule };

    Kind kind = Kind::paragraph;
    /// Paragraph, heading, list item and quote: the text, inline markup as written.
    /// Code block: the code, its lines exactly as written, joined with line feeds.
    std::string text;
    /// Heading: 1 to 6.
    int level = 0;
    /// List item: numbered rather than a bullet.
    bool ordered = false;
    /// List item: the number, when written in ASCII digits.
    std::optional<int> index;
    /// List item: its nesting (two spaces of indent a level).
    int depth = 0;
    /// Code block: the word after the opening fence.
    std::optional<std::string> language;
    /// Table: at least one header cell; every row has as many cells as the header.
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    bool operator==(const ChatMarkdownBlock&) const = default;

    static ChatMarkdownBlock paragraph(std::string text);
    static ChatMarkdownBlock heading(int level, std::string text);
    static ChatMarkdownBlock listItem(bool ordered, std::optional<int> index, int depth, std::string text);
    static ChatMarkdownBlock codeBlock(std::optional<std::string> language, std::string code);
    static ChatMarkdownBlock blockquote(std::string text);
    static ChatMarkdownBlock table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows);
    static ChatMarkdownBlock rule();
};

namespace chat_markdown {

/// The reply's blocks in the order of the text; none for an empty or blank text. A code
/// block whose closing fence has not come yet runs to the end of the text (a reply still
/// streaming shows it as code).
std::vector<ChatMarkdownBlock> blocks(std::string_view text);

/// The blocks, and where in the text each one's first line begins.
struct ParsedBlocks {
    std::vector<ChatMarkdownBlock> blocks;
    std::vector<std::size_t> starts;
};
ParsedBlocks parse(std::string_view text);
/// `parsed` (the blocks of a text) made those of `text`, the same text with more written
/// after it: only its last block and what follows are read again, so a streaming reply
/// costs what it adds, not what it has.
void reparseTail(ParsedBlocks& parsed, std::string_view text);

/// The steps of the parse, exposed for their tests.
/// A heading line (trimmed): its level and text.
std::optional<std::pair<int, std::string>> parseHeading(std::string_view trimmedLine);
/// A list line (untrimmed): its item.
std::optional<ChatMarkdownBlock> parseListItem(std::string_view line);
/// A rule line (trimmed): three or more of one of "-" and "*".
bool isRule(std::string_view trimmedLine);
/// A table line's cells, trimmed; at least one.
std::vector<std::string> splitCells(std::string_view line);
/// A table's delimiter line ("---", ":--", "--:", ":-:" cells).
bool isDelimiterRow(std::string_view line);
/// The collected lines of a table: a header line, a delimiter line and the body lines.
std::optional<ChatMarkdownBlock> parseTable(const std::vector<std::string>& lines);

}  // namespace chat_markdown

}  // namespace ombrel
