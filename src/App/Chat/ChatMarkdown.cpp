/*
 * Cuts Markdown text into a flat list of blocks in one pass over its lines. Paragraph, quote,
 * table and code lines are gathered in collectors of their own, and a collector becomes a block
 * when a line of another kind, a blank line or the end of the text arrives. Beside each block the
 * parse notes the byte offset of its first line; a growing text can then drop its last block and
 * be parsed again from that offset alone. The two lists must stay equally long and in the same
 * order.
 */
#include "App/Chat/ChatMarkdown.h"

#include "Platform/UnicodeText.h"

#include <algorithm>
#include <utility>

namespace ombrel {

using ChatBlock = ChatMarkdownBlock;

ChatBlock ChatBlock::paragraph(std::string text) {
    ChatBlock block;
    block.text = std::move(text);
    return block;
}

ChatBlock ChatBlock::heading(int level, std::string text) {
    ChatBlock block;
    block.kind = Kind::heading;
    block.level = level;
    block.text = std::move(text);
    return block;
}

// `index` is empty for a bullet, and also for a numbered item whose number is not in ASCII digits.
ChatBlock ChatBlock::listItem(bool ordered, std::optional<int> index, int depth, std::string text) {
    ChatBlock block;
    block.kind = Kind::listItem;
    block.ordered = ordered;
    block.index = index;
    block.depth = depth;
    block.text = std::move(text);
    return block;
}

ChatBlock ChatBlock::codeBlock(std::optional<std::string> language, std::string code) {
    ChatBlock block;
    block.kind = Kind::codeBlock;
    block.language = std::move(language);
    block.text = std::move(code);
    return block;
}

ChatBlock ChatBlock::blockquote(std::string text) {
    ChatBlock block;
    block.kind = Kind::blockquote;
    block.text = std::move(text);
    return block;
}

ChatBlock ChatBlock::table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows) {
    ChatBlock block;
    block.kind = Kind::table;
    block.header = std::move(header);
    block.rows = std::move(rows);
    return block;
}

ChatBlock ChatBlock::rule() {
    ChatBlock block;
    block.kind = Kind::rule;
    return block;
}

namespace chat_markdown {

namespace {

/// Horizontal white space only (tabs and Unicode space separators), never a line break.
std::string trimmed(std::string_view text) {
    // Most lines are plain ASCII: trim spaces and tabs without ICU when nothing else is
    // at either end.
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    const auto inner = text.substr(start, end - start);
    // A byte from 0x80 up at either end may belong to a Unicode space, such as U+00A0 (bytes C2
    // A0), which the byte tests above cannot see.
    const bool wideAtAnEnd = !inner.empty() && (static_cast<unsigned char>(inner.front()) >= 0x80 ||
                                                static_cast<unsigned char>(inner.back()) >= 0x80);
    return wideAtAnEnd ? unicode::trimSpaceSeparators(inner) : std::string(inner);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += separator;
        text += lines[i];
    }
    return text;
}

/// The lines of the text: cut at every line feed that does not follow a carriage return
/// (a carriage return and a line feed are one character, which ends no line).
std::vector<std::string_view> lines(std::string_view text) {
    // The results are views into `text`, which must outlive them.
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
        result.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    // What follows the last cut is a line even when empty: "a\n" gives "a" and "", and an empty
    // text gives one empty line.
    result.push_back(text.substr(start));
    return result;
}

// Six digits reach 999999 at most, which keeps the later `std::stoi` within the range of an int.
constexpr std::size_t kMaxNumberCharacters = 6;

}  // namespace

std::optional<std::pair<int, std::string>> parseHeading(std::string_view line) {
    std::size_t level = 0;
    while (level < line.size() && line[level] == '#') ++level;
    // The space is required: "## Plan" is level 2, while "##Plan", "##" alone and seven "#" are no
    // headings.
    if (level < 1 || level > 6 || level >= line.size() || line[level] != ' ') return std::nullopt;
    auto text = trimmed(line.substr(level));
    if (text.empty()) return std::nullopt;
    return std::pair{static_cast<int>(level), std::move(text)};
}

// Takes the line with its indent, because the leading spaces give the depth. A leading tab is not
// counted and keeps the line from being an item.
std::optional<ChatBlock> parseListItem(std::string_view line) {
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    // Whole division: 0 or 1 space is depth 0, 2 or 3 are depth 1, 4 are depth 2.
    const int depth = static_cast<int>(indent / 2);
    const auto rest = line.substr(indent);
    // The space after the sign keeps "**bold**" and "-5" from being bullets.
    if (rest.size() >= 2 && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && rest[1] == ' ') {
        auto text = trimmed(rest.substr(2));
        if (text.empty()) return std::nullopt;
        return ChatBlock::listItem(false, std::nullopt, depth, std::move(text));
    }
    // A run of number characters, "." or ")", a space.
    std::size_t runBytes = 0;
    std::size_t runCharacters = 0;
    bool asciiDigits = true;
    while (runBytes < rest.size()) {
        const auto byte = static_cast<unsigned char>(rest[runBytes]);
        if (byte >= '0' && byte <= '9') {
            ++runBytes;
        } else if (byte >= 0x80) {
            // One user-perceived character at most from here on is read with ICU.
            const auto character = unicode::prefixCharacters(rest.substr(runBytes, 64), 1);
            if (character.empty() || !unicode::isNumberCharacter(character)) break;
            // Bytes and characters are counted apart: one number character may take several bytes,
            // but the limit is on characters.
            runBytes += character.size();
            asciiDigits = false;
        } else {
            break;
        }
        // The seventh number character gives up on the whole line, so "1234567. x" is plain text.
        if (++runCharacters > kMaxNumberCharacters) return std::nullopt;
    }
    // Two more bytes must follow the run, which makes both reads on the next line valid.
    if (runCharacters == 0 || runBytes + 1 >= rest.size()) return std::nullopt;
    if ((rest[runBytes] != '.' && rest[runBytes] != ')') || rest[runBytes + 1] != ' ') return std::nullopt;
    auto text = trimmed(rest.substr(runBytes + 2));
    if (text.empty()) return std::nullopt;
    std::optional<int> index;
    // ASCII digits only, as `std::stoi` reads no others: "007." gives 7. Any other number leaves
    // the index empty, yet the item is still ordered.
    if (asciiDigits) index = std::stoi(std::string(rest.substr(0, runBytes)));
    return ChatBlock::listItem(true, index, depth, std::move(text));
}

bool isRule(std::string_view line) {
    // Every byte the same ASCII "-" or "*" is every character the same: a byte of any
    // other character (a combining mark too) makes a character that is not the first.
    if (line.size() < 3 || (line.front() != '-' && line.front() != '*')) return false;
    return std::all_of(line.begin(), line.end(), [&](char c) { return c == line.front(); });
}

std::vector<std::string> splitCells(std::string_view line) {
    auto text = trimmed(line);
    std::string_view rest = text;
    // One outer pipe at each end is dropped, so "| a | b |" gives two cells and not an empty one
    // on either side.
    if (!rest.empty() && rest.front() == '|') rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '|') rest.remove_suffix(1);
    std::vector<std::string> cells;
    std::size_t start = 0;
    // Runs one step past the last byte so that the end of the line closes the last cell. An empty
    // line therefore gives one empty cell, and "a||b" has an empty cell in the middle.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != '|') continue;
        cells.push_back(trimmed(rest.substr(start, i - start)));
        start = i + 1;
    }
    return cells;
}

bool isDelimiterRow(std::string_view line) {
    for (const auto& cell : splitCells(line)) {
        std::string_view dashes = cell;
        if (!dashes.empty() && dashes.front() == ':') dashes.remove_prefix(1);
        if (!dashes.empty() && dashes.back() == ':') dashes.remove_suffix(1);
        // At least one dash must be left: ":-:" passes with "-", while ":" and an empty cell fail.
        // As there is at least one cell, an empty line is never a delimiter row.
        if (dashes.empty() || !std::all_of(dashes.begin(), dashes.end(), [](char c) { return c == '-'; }))
            return false;
    }
    return true;
}

std::optional<ChatBlock> parseTable(const std::vector<std::string>& lines) {
    if (lines.size() < 2 || !isDelimiterRow(lines[1])) return std::nullopt;
    auto header = splitCells(lines[0]);
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        auto cells = splitCells(lines[i]);
        // Pads a short row with empty cells and drops the surplus of a long one: under a header of
        // two, "a|b|c" keeps a and b.
        cells.resize(header.size());
        rows.push_back(std::move(cells));
    }
    return ChatBlock::table(std::move(header), std::move(rows));
}

ParsedBlocks parse(std::string_view text) {
    ParsedBlocks parsed;
    auto& out = parsed.blocks;
    // Where the block being collected began (its first line), for each collector.
    std::size_t paragraphStart = 0, quoteStart = 0, tableStart = 0, codeStart = 0, lineStart = 0;
    // Blocks are added only through here, which keeps `blocks` and `starts` in step.
    const auto push = [&](ChatBlock block, std::size_t from) {
        out.push_back(std::move(block));
        parsed.starts.push_back(from);
    };
    std::vector<std::string> paragraph;
    std::vector<std::string> quote;
    std::vector<std::string> table;
    bool inCode = false;
    std::optional<std::string> language;
    // Views into `text`, unlike the other collectors, since code lines are kept untrimmed.
    std::vector<std::string_view> code;

    const auto flushParagraph = [&] {
        if (paragraph.empty()) return;
        push(ChatBlock::paragraph(joined(paragraph, " ")), paragraphStart);
        paragraph.clear();
    };
    const auto flushQuote = [&] {
        if (quote.empty()) return;
        push(ChatBlock::blockquote(joined(quote, " ")), quoteStart);
        quote.clear();
    };
    const auto flushTable = [&] {
        if (table.empty()) return;
        // Lines with a pipe but no delimiter row second, such as a lone "a | b", turn out to be
        // ordinary text and become a paragraph.
        if (auto made = parseTable(table))
            push(std::move(*made), tableStart);
        else
            push(ChatBlock::paragraph(joined(table, " ")), tableStart);
        table.clear();
    };
    // At most one of the three collectors holds lines at a time, because each branch that fills
    // one has the others empty, so the order of these calls does not change the order of the
    // blocks.
    const auto flushAll = [&] {
        flushParagraph();
        flushQuote();
        flushTable();
    };
    const auto closeCode = [&] {
        std::string joinedCode;
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (i) joinedCode += '\n';
            joinedCode += code[i];
        }
        push(ChatBlock::codeBlock(std::move(language), std::move(joinedCode)), codeStart);
        // A moved-from optional still holds a value; without the reset the next fence with no word
        // after it would carry a language.
        language.reset();
        code.clear();
    };

    // The list item the line before made or continued: a line of text right after it
    // goes on with it (its inline markup may run over the line break).
    std::optional<std::size_t> openItem;
    for (const auto line : lines(text)) {
        // The offset of the untrimmed line, so that a later parse from here sees a list item's
        // indent again.
        lineStart = static_cast<std::size_t>(line.data() - text.data());
        auto lineText = trimmed(line);
        // Takes the open item and closes it; only a new item or a continuing line below opens one
        // again. A blank line thus ends the item.
        const auto continuing = std::exchange(openItem, std::nullopt);
        // Comes before all other tests: inside a fence, blank lines, "#" and "|" are code.
        if (inCode) {
            if (startsWith(lineText, "```")) {
                closeCode();
                inCode = false;
            } else {
                code.push_back(line);
            }
            continue;
        }
        if (startsWith(lineText, "```")) {
            flushAll();
            auto rest = trimmed(std::string_view(lineText).substr(3));
            if (!rest.empty()) language = std::move(rest);
            inCode = true;
            // The block starts at its fence, not at its first code line, so that a parse from
            // there knows it is code.
            codeStart = lineStart;
        } else if (lineText.empty()) {
            flushAll();
        } else if (isRule(lineText)) {
            // Rules are tested before tables, so a bare "---" under "a | b" is a rule and splits
            // them; a delimiter line must hold a pipe to join a table.
            flushAll();
            push(ChatBlock::rule(), lineStart);
        } else if (auto heading = parseHeading(lineText)) {
            flushAll();
            push(ChatBlock::heading(heading->first, std::move(heading->second)), lineStart);
        } else if (lineText.front() == '>') {
            // The quote itself is not flushed here: ">" lines in a row make one block. Only the
            // first ">" is removed, so ">> a" keeps "> a".
            flushParagraph();
            flushTable();
            if (quote.empty()) quoteStart = lineStart;
            quote.push_back(trimmed(std::string_view(lineText).substr(1)));
        } else if (auto item = parseListItem(line)) {
            // Each item is a block at once, with no collector. Being tested before the pipe, "- a
            // | b" is an item and not a table line.
            flushAll();
            push(std::move(*item), lineStart);
            // An index, not a pointer, as `out` may move its elements when it grows.
            openItem = out.size() - 1;
        } else if (lineText.find('|') != std::string::npos) {
            flushParagraph();
            flushQuote();
            if (table.empty()) tableStart = lineStart;
            table.push_back(std::move(lineText));
        } else if (continuing) {
            // Left open again for the next line: "- a", "b" and "c" on three lines give one item
            // "a b c".
            out[*continuing].text += " " + lineText;
            openItem = continuing;
        } else if (!quote.empty()) {
            // A quote's lines are read together, the last ones without their ">" too.
            quote.push_back(std::move(lineText));
        } else {
            // Text without a pipe ends a table; an earlier paragraph goes on.
            flushTable();
            if (paragraph.empty()) paragraphStart = lineStart;
            paragraph.push_back(std::move(lineText));
        }
    }
    flushAll();
    // A fence without its end gives all the lines so far as code. Opening it flushed the other
    // collectors, so the flush above adds nothing in that case.
    if (inCode) closeCode();
    return parsed;
}

std::vector<ChatBlock> blocks(std::string_view text) { return parse(text).blocks; }

void reparseTail(ParsedBlocks& parsed, std::string_view text) {
    // Every block but the last is complete once a line follows it: only the last one,
    // and what came after it, is read again.
    const std::size_t from = parsed.starts.empty() ? 0 : parsed.starts.back();
    if (!parsed.blocks.empty()) {
        parsed.blocks.pop_back();
        parsed.starts.pop_back();
    }
    // The text is shorter than the last start, so it cannot continue the parsed one: everything is
    // read anew.
    if (from > text.size()) {
        parsed = parse(text);
        return;
    }
    auto tail = parse(text.substr(from));
    for (std::size_t i = 0; i < tail.blocks.size(); ++i) {
        parsed.blocks.push_back(std::move(tail.blocks[i]));
        // The tail counts from its own beginning. For "a\n\nb" the starts are 0 and 3; when "c" is
        // added, "bc" is parsed with start 0 and stored as 3 again.
        parsed.starts.push_back(from + tail.starts[i]);
    }
}

}  // namespace chat_markdown

}  // namespace ombrel
