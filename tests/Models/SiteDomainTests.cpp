/*
 * Checks that a host or URL is reduced to the name of its site, and that search engine hosts are
 * told from others. Each test walks a table and names the failing host.
 */
#include "Models/SiteDomain.h"

#include "Support/TestUrl.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

using ombrel::test::url;

}  // namespace

// The site is the public suffix plus one label: co.uk is such a suffix, so news.bbc.co.uk gives
// bbc.co.uk.
TEST(SiteDomain, BaseDomainFollowsTheSiteOfTheHost) {
    const struct {
        const char* host;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"localhost", "localhost"},
        {"WWW.Example.COM", "example.com"},
        {"news.example.com.", "example.com"},
        {"news.bbc.co.uk", "bbc.co.uk"},
        {"shop.example.com.au", "example.com.au"},
        {"a.github.io", "a.github.io"},
        {"127.0.0.1", "127.0.0.1"},
        {"mobile.twitter.com", "x.com"},
        {"twitter.com", "x.com"},
        {"filesystem", "filesystem"},
    };
    for (const auto& c : cases) EXPECT_EQ(site_domain::baseDomain(c.host), c.expected) << c.host;
    // A file URL has an empty host, which by itself would give an empty name, so the URL form must
    // supply this one.
    EXPECT_EQ(site_domain::baseDomain(url("file:///home/user/notes.html")), "filesystem");
}

TEST(SiteDomain, SearchEngineHostsAreKnownByTheirNameInAnyCase) {
    const struct {
        const char* host;
        bool searchEngine;
    } cases[] = {
        {"www.google.com", true},     {"WWW.BING.COM", true},   {"duckduckgo.com", true},
        {"search.yahoo.co.jp", true}, {"yahoo.com", false},     {"search.brave.com", true},
        {"brave.com", false},         {"example.com", false},   {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(site_domain::isSearchEngineHost(c.host), c.searchEngine) << c.host;
}
