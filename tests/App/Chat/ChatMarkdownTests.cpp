/*
 * Checks how reply text in Markdown is cut into blocks, split into table cells and read again
 * while it is still growing. Blocks are flattened into short strings, so a whole expected result
 * fits on one table line and a mismatch prints legibly. The first two tests use fixed examples,
 * and the last two walk through prefixes of a sample reply. Only the last carries parser state
 * from one call to the next, and it holds that state against a fresh parse at each cut.
 */
#include "App/Chat/ChatMarkdown.h"

#include <gtest/gtest.h>

using namespace ombrel;
using ChatBlock = ChatMarkdownBlock;

namespace {

// Writes the fields that matter for the block's kind, so a field left out here, such as the level
// of a paragraph, goes unchecked by the string comparisons. An ordered item at depth 0 with index
// 7 and text x becomes "ol#7 d0 'x'".
std::string describe(const ChatBlock& block) {
    switch (block.kind) {
        case ChatBlock::Kind::paragraph: return "p '" + block.text + "'";
        case ChatBlock::Kind::heading: return "h" + std::to_string(block.level) + " '" + block.text + "'";
        case ChatBlock::Kind::listItem:
            // The index is optional even for an ordered item: "½. half" is expected as "ol d0
            // 'half'", with no "#" part.
            return std::string(block.ordered ? "ol" : "ul") +
                   (block.index ? "#" + std::to_string(*block.index) : std::string()) + " d" +
                   std::to_string(block.depth) + " '" + block.text + "'";
        // A missing language shows as "-", which keeps it apart from an empty one.
        case ChatBlock::Kind::codeBlock: return "code[" + block.language.value_or("-") + "] '" + block.text + "'";
        case ChatBlock::Kind::blockquote: return "quote '" + block.text + "'";
        case ChatBlock::Kind::rule: return "rule";
        case ChatBlock::Kind::table: {
            // Each cell adds " |" and its text, and each row starts with " /". An empty cell
            // therefore still shows as a bare " |", which is how the short row "| 3 |" is seen to
            // be padded to the header's two cells, while "| 4 | 5 | 6 |" loses its third.
            std::string text = "table";
            for (const auto& cell : block.header) text += " |" + cell;
            for (const auto& row : block.rows) {
                text += " /";
                for (const auto& cell : row) text += " |" + cell;
            }
            return text;
        }
    }
    // Reached only when kind holds a value outside the cases above.
    return "?";
}

std::vector<std::string> describeAll(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& block : chat_markdown::blocks(text)) out.push_back(describe(block));
    return out;
}

}  // namespace

TEST(ChatMarkdown, CutsARepliesLinesIntoTheBlocksOfEachExample) {
    // A std::string rather than a literal, because two string literals cannot be joined with +.
    const std::string fence = "```";
    // Each case pairs a text with its described blocks in order. List depths fit two spaces a
    // level, rounded down: two or three spaces give d1, four give d2. Numbers of up to six digits
    // make an item, and seven leave a paragraph. Quote lines are joined with a space, so the empty
    // middle line of "> a\n>\n> b" leaves two spaces in 'a  b'.
    const struct {
        std::string text;
        std::vector<std::string> blocks;
    } cases[] = {
        {"", {}},
        {"\n \t\n\u3000\n", {}},
        // paragraphs
        {"Hello\nworld", {"p 'Hello world'"}},
        {"Hello\n\nworld", {"p 'Hello'", "p 'world'"}},
        {"  Hello  \n\tworld\t", {"p 'Hello world'"}},
        // headings
        {"# Title", {"h1 'Title'"}},
        {"###### Six", {"h6 'Six'"}},
        {"####### Seven", {"p '####### Seven'"}},
        {"#NoSpace", {"p '#NoSpace'"}},
        {"#", {"p '#'"}},
        {"## Title ##", {"h2 'Title ##'"}},
        {"   ## Sub", {"h2 'Sub'"}},
        // rules
        {"---", {"rule"}},
        {"***", {"rule"}},
        {"-----", {"rule"}},
        {"___", {"p '___'"}},
        {"--", {"p '--'"}},
        {"+++", {"p '+++'"}},
        {"- - -", {"ul d0 '- -'"}},
        {"Text\n---", {"p 'Text'", "rule"}},
        // bullets
        {"- a\n  - b\n    - c", {"ul d0 'a'", "ul d1 'b'", "ul d2 'c'"}},
        {"   - three", {"ul d1 'three'"}},
        {"+ plus", {"ul d0 'plus'"}},
        {"-item", {"p '-item'"}},
        {"- ", {"p '-'"}},
        {"\t- tab", {"p '- tab'"}},
        // a list item's lines of text are read together; a blank line ends it
        {"- **Name\n  continues** here\n- next", {"ul d0 '**Name continues** here'", "ul d0 'next'"}},
        {"1. one\ntwo\n\nthree", {"ol#1 d0 'one two'", "p 'three'"}},
        {"- a\n# Heading", {"ul d0 'a'", "h1 'Heading'"}},
        // numbered
        {"1. one\n2) two\n10. ten", {"ol#1 d0 'one'", "ol#2 d0 'two'", "ol#10 d0 'ten'"}},
        {"007. x", {"ol#7 d0 'x'"}},
        {"1234567. x", {"p '1234567. x'"}},
        {"123456. x", {"ol#123456 d0 'x'"}},
        {"1.5 kg", {"p '1.5 kg'"}},
        {"1.", {"p '1.'"}},
        {"\u00BD. half", {"ol d0 'half'"}},
        // quotes
        {"> a\n> b", {"quote 'a b'"}},
        {"> a\n>\n> b", {"quote 'a  b'"}},
        {">> nested", {"quote '> nested'"}},
        {"> a\nb", {"quote 'a b'"}},
        {"> a\n\nb", {"quote 'a'", "p 'b'"}},
        {">", {"quote ''"}},
        // code
        {fence + "json\na = 1\n  b = 2\n" + fence, {"code[json] 'a = 1\n  b = 2'"}},
        {fence + "\nopen\n\n# not a heading", {"code[-] 'open\n\n# not a heading'"}},
        {fence + "\n# not a heading\n" + fence + "js\nafter", {"code[-] '# not a heading'", "p 'after'"}},
        {"text\n" + fence, {"p 'text'", "code[-] ''"}},
        {"~~~\ncode\n~~~", {"p '~~~ code ~~~'"}},
        {fence + "\n  trailing  \n" + fence, {"code[-] '  trailing  '"}},
        // tables
        {"| a | b |\n|---|:--:|\n| 1 | 2 |\n| 3 |\n| 4 | 5 | 6 |", {"table |a |b / |1 |2 / |3 | / |4 |5"}},
        {"| a |\n|---|", {"table |a"}},
        {"| a | b |\n| 1 | 2 |", {"p '| a | b | | 1 | 2 |'"}},
        {"a | b", {"p 'a | b'"}},
        {"Intro\n| a |\n|---|\n| 1 |", {"p 'Intro'", "table |a / |1"}},
        {"| a |\n|---|\nafter", {"table |a", "p 'after'"}},
        {"- item | with pipe", {"ul d0 'item | with pipe'"}},
        // carriage returns do not end lines
        {"one\r\n# two", {"p 'one\r\n# two'"}},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the text is printed because the
    // cases have no names.
    for (const auto& c : cases) EXPECT_EQ(describeAll(c.text), c.blocks) << "text: " << c.text;
}

TEST(ChatMarkdown, DelimiterRowsAndCellsFollowTheirMarks) {
    // A cell needs at least one dash, with a colon allowed at either end. "|---||" fails on its
    // empty second cell, "- -" on the space between its dashes.
    const struct {
        std::string line;
        bool delimiter;
    } rows[] = {
        {"---", true}, {":---", true}, {"---:", true}, {":-:", true}, {"|---|:--|", true},
        {"|---||", false}, {":", false}, {"::", false}, {"-:-", false}, {"- -", false}, {"===", false},
    };
    for (const auto& row : rows) EXPECT_EQ(chat_markdown::isDelimiterRow(row.line), row.delimiter) << row.line;
    EXPECT_EQ(chat_markdown::splitCells("|"), (std::vector<std::string>{""}));
    // Outer spaces and outer pipes go before the split, and backticks do not shield a pipe, so
    // `x|y` becomes two cells.
    EXPECT_EQ(chat_markdown::splitCells(" | a | `x|y` "), (std::vector<std::string>{"a", "`x", "y`"}));
}

TEST(ChatMarkdown, AnOpenCodeBlockGrowsAsAReplyStreamsIn) {
    // Every prefix of a reply parses; an unclosed fence shows what came so far as code.
    const std::string reply = "Intro\n\n```cpp\nint x = 1;\nint y = 2;\n```\nAfter **bold**\n";
    // The bound is inclusive, so both the empty text and the complete reply are tried.
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
        const auto blocks = chat_markdown::blocks(reply.substr(0, cut));
        for (const auto& block : blocks) {
            // Code blocks and quotes are left out because their text may be empty: the cut just
            // after the opening fence gives a code block with no text yet.
            const bool hasText = block.kind == ChatBlock::Kind::paragraph || block.kind == ChatBlock::Kind::heading ||
                                 block.kind == ChatBlock::Kind::listItem;
            if (hasText) {
                EXPECT_FALSE(block.text.empty()) << "cut at " << cut;
            }
        }
    }
    EXPECT_EQ(describeAll("Intro\n\n```cpp\nint x = 1;\nint"),
              (std::vector<std::string>{"p 'Intro'", "code[cpp] 'int x = 1;\nint'"}));
}

// A reply read again as it grows, from its last block only, has the blocks of the whole
// text read at once, however it is cut: mid-line, mid-fence, mid-table, mid-item.
TEST(ChatMarkdown, AGrowingReplyReadFromItsLastBlockHasTheBlocksOfTheWhole) {
    const std::string reply =
        "# Plan\n\nThe **coastal\nroute** first.\n\n- pack **two\n  layers**\n- a map\n1. Book\n2. Go\n\n"
        "| Stage | Km |\n|---|---:|\n| 1 | 14 |\n\n> Leave the card\nwith the warden.\n\n```bash\ncurl x\n\n"
        "echo y\n```\nAfter the code\n---\nLast words, no line feed";
    // Step 1 stops at every prefix, while the larger steps add several lines or blocks in one
    // call.
    for (const std::size_t step : {1u, 3u, 7u, 40u}) {
        // Kept across all cuts of one step and started afresh for the next, so each call builds on
        // the result of the one before.
        chat_markdown::ParsedBlocks parsed;
        // The last stride is shortened to land on the full reply, and one more increment then ends
        // the loop. With 228 characters and a step of 40, the cuts run 0, 40, up to 200, then 228,
        // and 229 stops it.
        for (std::size_t cut = 0; cut <= reply.size();
             cut = cut == reply.size() ? cut + 1 : std::min(reply.size(), cut + step)) {
            const auto text = std::string_view(reply).substr(0, cut);
            chat_markdown::reparseTail(parsed, text);
            const auto whole = chat_markdown::parse(text);
            // ASSERT ends the test here, since later cuts would build on a state already known to
            // differ.
            ASSERT_EQ(parsed.blocks, whole.blocks) << "step " << step << ", cut at " << cut;
            // The starts are compared too, so the state handed to the next call must match even
            // where the blocks already agree.
            ASSERT_EQ(parsed.starts, whole.starts) << "step " << step << ", cut at " << cut;
        }
    }
}
