/*
 * Checks how addresses are judged to be the same page. Two separate mechanisms are covered: a key
 * string built from one address, and a pairwise match between two. They follow different rules on
 * host case, ports and repeated query items, so neither can stand in for the other. Further tests
 * cover the fragment-free form that the key falls back on when there is no host, and the host
 * checks for live video, sharing and publishing pages.
 */
#include <gtest/gtest.h>

#include "Platform/Url.h"
#include "Support/TestUrl.h"

using ombrel::Url;

namespace {

using ombrel::test::url;

}  // namespace

TEST(PageIdentity, KeysAsATable) {
    struct Case {
        const char* url;
        const char* key;
    };
    // Keys are compared as exact text. In the first row the fragment and "utm_source" go,
    // "b=2&a=1" is sorted to "a=1&b=2", and "/a/b/" loses its slash. Only one slash is removed, so
    // "/a//" still ends in one.
    const Case cases[] = {
        // Tracking parameters dropped, items sorted, fragment gone, one trailing slash removed.
        {"https://example.com/a/b/?utm_source=news&b=2&a=1#top", "https://example.com/a/b?a=1&b=2"},
        {"https://example.com/", "https://example.com"},
        {"https://example.com", "https://example.com"},
        // Names are lower-cased for the tracking test only.
        {"https://example.com/a?T=30&Ref=x", "https://example.com/a"},
        {"https://example.com/login?next=/inbox", "https://example.com/login"},
        // No prefix rule.
        {"https://example.com/search?utm_id=5&q=cats", "https://example.com/search?q=cats&utm_id=5"},
        {"https://example.com/a//", "https://example.com/a/"},
        // Sorted by name, then value; a bare name sorts as an empty value.
        {"https://example.com/p?b=2&a=2&a=1&a", "https://example.com/p?a&a=1&a=2&b=2"},
        // Scheme and host keep their case; "www" stays; port, user and password stay.
        {"HTTPS://Example.COM/x", "HTTPS://Example.COM/x"},
        {"https://www.example.com/x", "https://www.example.com/x"},
        {"http://user:pw@example.com:8080/x/?fbclid=1", "http://user:pw@example.com:8080/x"},
        // Query characters written back with the query's encoding.
        {"https://example.com/s?q=a%20b&r=x%26y", "https://example.com/s?q=a%20b&r=x%26y"},
        // No host: the fragment-free form, tracking parameters and order kept.
        {"about:blank", "about:blank"},
        {"file:///tmp/a/?utm_source=x#f", "file:///tmp/a?utm_source=x"},
        // The video site's watch page keeps only "v"; without a "v" the general rule holds.
        {"https://www.youtube.com/watch?t=42&v=abc123&list=xyz", "https://www.youtube.com/watch?v=abc123"},
        {"https://www.youtube.com/watch?list=xyz", "https://www.youtube.com/watch?list=xyz"},
        {"https://www.youtube.com/watch?v", "https://www.youtube.com/watch?v"},
        // The maps site: "@" and "data=" pieces and the query go.
        {"https://www.google.com/maps/place/Some+Cafe/@48.85,2.35,17z/data=!3m1!4b1?hl=en",
         "https://www.google.com/maps/place/Some+Cafe"},
        {"https://maps.google.co.uk/maps/@48.85,2.35,12z/data=!3m1", "https://maps.google.co.uk/maps"},
        {"https://www.google.com/search?q=maps", "https://www.google.com/search?q=maps"},
    };
    // The address is the failure message, since the rows have no names.
    for (const auto& c : cases) EXPECT_EQ(url(c.url).pageIdentityKey(), c.key) << c.url;
}

TEST(PageIdentity, MatchesAsATable) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
        bool oneWay = false;  // the query test only looks for a's items in b
    };
    // The match is looser than the key in places: host case and an explicit port are ignored here,
    // though the key keeps both. It stays strict on scheme, "www" and path case. A bare "x"
    // differs from "x=". A watch page without "v" does not match even itself, so callers cannot
    // assume that an address always matches its own copy.
    const Case cases[] = {
        {"https://Example.com/a/", "https://example.com/a", true},
        {"https://example.com/a#one", "https://example.com/a#two", true},
        {"https://example.com/p?x=1&y=2", "https://example.com/p?y=2&x=1&fbclid=abc", true},
        {"https://example.com/p?x=1&x=1", "https://example.com/p?x=1&x=2", true, true},
        {"https://example.com/p?x", "https://example.com/p?x=", false},
        {"https://example.com/p?x=1", "https://example.com/p?x=2", false},
        {"https://example.com/p?x=1", "https://example.com/p", false},
        {"http://example.com/p", "https://example.com/p", false},
        {"https://www.example.com/p", "https://example.com/p", false},
        {"https://example.com:8443/p", "https://example.com/p", true},
        {"https://example.com/A", "https://example.com/a", false},
        {"https://www.youtube.com/watch", "https://www.youtube.com/watch", false},
        {"https://www.youtube.com/watch?v=abc&t=1", "https://www.youtube.com/watch?t=99&v=abc", true},
        {"https://www.youtube.com/watch?v=abc", "https://www.youtube.com/watch?v=abd", false},
        {"https://www.google.com/maps/place/Cafe/@1,2,3z?hl=en", "https://www.google.com/maps/place/Cafe/data=!4b1", true},
        {"https://ÉCOLE.example/a", "https://école.example/a", true},
        {"about:blank", "about:blank", true},
        {"about:blank", "about:srcdoc", false},
        {"file:///tmp/a.html", "file:///tmp/a.html#x", true},
    };
    // Each row is tried in both orders unless marked one way. For "?x=1" against no query, the
    // reverse order has no items to look for and must still fail, so finding the items of one side
    // is not enough for a match.
    for (const auto& c : cases) {
        EXPECT_EQ(url(c.a).matchesForPageIdentity(url(c.b)), c.match) << c.a << " vs " << c.b;
        // With "x=1&x=1" against "x=1&x=2", both items of the first are found in the second. The
        // other way round "x=2" has no partner, so the result there would differ.
        if (!c.oneWay) {
            EXPECT_EQ(url(c.b).matchesForPageIdentity(url(c.a)), c.match) << c.b << " vs " << c.a;
        }
    }
    // The key keeps repeats that the pairwise test does not count.
    EXPECT_NE(url("https://example.com/p?x=1&x=1").pageIdentityKey(), url("https://example.com/p?x=1&x=2").pageIdentityKey());
}

TEST(PageIdentity, NormalizedWithoutFragmentKeepsTheQuery) {
    // Unlike the key, this form keeps tracking parameters and the order of the query; only the
    // fragment and one trailing slash go.
    EXPECT_EQ(url("https://example.com/?b=1&utm_source=x#frag").normalizedWithoutFragment(),
              "https://example.com?b=1&utm_source=x");
    EXPECT_EQ(url("https://example.com/a/#x").normalizedWithoutFragment(), "https://example.com/a");
    EXPECT_EQ(url("about:blank#x").normalizedWithoutFragment(), "about:blank");
}

TEST(PageIdentity, HostTests) {
    // A file address has no host of its own and gets a fixed name instead, while other addresses
    // without a host give an empty string.
    EXPECT_EQ(url("file:///tmp/a.html").effectiveHost(), "filesystem");
    EXPECT_EQ(url("about:blank").effectiveHost(), "");
    // The host's case is kept, which matters to the exact comparisons further down.
    EXPECT_EQ(url("https://Example.com/x").effectiveHost(), "Example.com");

    EXPECT_TRUE(url("file:///tmp/a.html").hasValidHost());
    EXPECT_TRUE(url("http://127.0.0.1:8080/").hasValidHost());
    EXPECT_TRUE(url("http://localhost/").hasValidHost());
    // An underscore or a letter outside ASCII makes a host invalid, while IP addresses and
    // single-label names pass.
    EXPECT_FALSE(url("https://my_host.example.com/").hasValidHost());
    EXPECT_FALSE(url("https://exämple.com/").hasValidHost());
    EXPECT_FALSE(url("about:blank").hasValidHost());

    EXPECT_TRUE(url("https://meet.google.com/abc-defg-hij").isLiveVideoPage());
    EXPECT_TRUE(url("https://us02web.zoom.us/j/1").isLiveVideoPage());
    // Subdomains count, but only at a dot: "us02web.zoom.us" belongs to the site, whereas
    // "notzoom.us" merely ends in the same letters.
    EXPECT_FALSE(url("https://notzoom.us/j/1").isLiveVideoPage());
    EXPECT_FALSE(url("about:blank").isLiveVideoPage());

    EXPECT_TRUE(url("https://share.ombrel.app/s/abc").isOmbrelShareHost());
    // The share host is compared whole and with its case, so neither a subdomain nor a capital
    // letter passes.
    EXPECT_FALSE(url("https://x.share.ombrel.app/s/abc").isOmbrelShareHost());
    EXPECT_FALSE(url("https://Share.ombrel.app/s/abc").isOmbrelShareHost());
    EXPECT_TRUE(url("https://pages.ombrel.app/p/1").isOmbrelPublishHost());
    // The share and publish hosts are kept apart; one does not pass for the other.
    EXPECT_FALSE(url("https://share.ombrel.app/p/1").isOmbrelPublishHost());
}
