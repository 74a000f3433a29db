#include "MCP/MCPGraphProvider.h"

#include <gtest/gtest.h>

#include <string>

using namespace ombrel;

// An agent names the ranking of `search_pages` by these words exactly; the log names it back.
TEST(SearchMode, ReadsAndWritesItsWordsExactly) {
    const std::pair<SearchMode, std::string> cases[] = {
        {SearchMode::fts, "fts"}, {SearchMode::semantic, "semantic"}, {SearchMode::hybrid, "hybrid"}};
    for (const auto& [mode, word] : cases) {
        EXPECT_EQ(searchModeFromRaw(word), mode) << word;
        EXPECT_EQ(std::string(rawValue(mode)), word);
    }
    for (const char* other : {"", "FTS", "semantic ", "vector"}) EXPECT_EQ(searchModeFromRaw(other), std::nullopt) << other;
}
