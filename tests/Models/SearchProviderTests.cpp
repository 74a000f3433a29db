#include "Models/SearchProvider.h"
#include "Platform/Url.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(SearchProvider, RawValuesAndNamesInDeclarationOrder) {
    const std::pair<const char*, const char*> expected[] = {
        {"google", "Google"},       {"duckduckgo", "DuckDuckGo"}, {"bing", "Bing"},
        {"wikipedia", "Wikipedia"}, {"chatgpt", "ChatGPT"},       {"perplexity", "Perplexity"},
    };
    const auto all = kSearchProviders.all();
    ASSERT_EQ(all.size(), std::size(expected));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(searchProviderRaw(all[i]), expected[i].first);
        EXPECT_EQ(searchProviderDisplayName(all[i]), expected[i].second);
        EXPECT_EQ(searchProviderFromRaw(expected[i].first), all[i]);
    }
    EXPECT_EQ(searchProviderFromRaw("Google"), std::nullopt);
}

TEST(SearchProvider, QueriesArriveAsOneIntactQueryValue) {
    struct Case {
        SearchProvider provider;
        const char* query;
        const char* address;
    };
    const Case cases[] = {
        {SearchProvider::wikipedia, "cats and dogs", "https://en.wikipedia.org/wiki/Special:Search?search=cats%20and%20dogs"},
        {SearchProvider::bing, "a&b=c", "https://www.bing.com/search?q=a%26b%3Dc"},
        {SearchProvider::google, "c++", "https://www.google.com/search?q=c%2B%2B"},
        {SearchProvider::duckDuckGo, "what? #1/2", "https://duckduckgo.com/?q=what%3F%20%231%2F2"},
        {SearchProvider::chatGPT, "café", "https://chatgpt.com/?q=caf%C3%A9"},
        {SearchProvider::perplexity, "", "https://www.perplexity.ai/search?q="},
    };
    for (const auto& c : cases) {
        const std::string address = searchURL(c.provider, c.query);
        EXPECT_EQ(address, c.address) << c.query;
        // Read back, the query holds exactly one item whose value is the query.
        const auto parsed = Url::parse(address);
        ASSERT_TRUE(parsed) << address;
        const auto items = parsed->queryItems();
        ASSERT_EQ(items.size(), 1u) << address;
        EXPECT_EQ(items[0].second.value_or(""), c.query);
    }
}
