/*
 * Checks parsing, taking apart and rewriting of addresses. Parsing either yields a value or
 * refuses the text, and tests that need the value assert this before using it. Accessors return
 * single components, while the rewriting calls return another address and leave the one they were
 * called on usable. The last two tests cover what is removed from an address: a short form for log
 * lines, and a form without user name and password that also has to work on text that does not
 * parse.
 */
#include "Platform/Url.h"

#include <gtest/gtest.h>

using ombrel::Url;

TEST(Url, SplitsComponentsWithoutNormalising) {
    const auto url = Url::parse("HTTPS://user:pw@Example.com:8443/a%20b/c?x=1&y=two#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "HTTPS://user:pw@Example.com:8443/a%20b/c?x=1&y=two#frag");
    // Only this accessor lower-cases the scheme; the full text above keeps "HTTPS", and the host
    // keeps its capital.
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->path(), "/a%20b/c");
    // Percent escapes are decoded only here; path() returns them as written.
    EXPECT_EQ(url->decodedPath(), "/a b/c");
    EXPECT_EQ(url->query(), "x=1&y=two");
    EXPECT_EQ(url->fragment(), "frag");
}

TEST(Url, ParsesOrRefusesAsATable) {
    struct Case {
        const char* text;
        bool parses;
        const char* host;  // nullptr: none
        const char* path;
    };
    // An address without "//" has a path but no host, so "about:blank" has the path "blank".
    // Brackets around an IPv6 host are left out of host(). Spaces, broken escapes, non-numeric
    // ports and schemes that start with a digit are refused.
    const Case cases[] = {
        {"https://example.com", true, "example.com", ""},
        {"http://[::1]:8080/x", true, "::1", "/x"},
        {"file:///tmp/a.html", true, nullptr, "/tmp/a.html"},
        {"about:blank", true, nullptr, "blank"},
        {"mailto:a@b.c", true, nullptr, "a@b.c"},
        {"https://example.com/?q", true, "example.com", "/"},
        {"example.com", false, nullptr, ""},
        {"not a url", false, nullptr, ""},
        {"", false, nullptr, ""},
        {"https://example.com/a b", false, nullptr, ""},
        {"https://example.com/%zz", false, nullptr, ""},
        {"https://example.com:port/", false, nullptr, ""},
        {"1http://x", false, nullptr, ""},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.text);
        EXPECT_EQ(url.has_value(), c.parses) << c.text;
        // The check above does not stop the test on failure, so an empty result must be skipped
        // before it is dereferenced.
        if (!url || !c.parses) continue;
        // A null host in the table stands for no value, which differs from an empty string;
        // building a string from the null pointer would be undefined.
        EXPECT_EQ(url->host(), c.host ? std::optional<std::string>(c.host) : std::nullopt) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
    }
}

TEST(Url, EncodesCharactersOutsideAscii) {
    const auto url = Url::parse("https://ex.com/ü?q=\"x\"");
    ASSERT_TRUE(url);
    // The two UTF-8 bytes of "ü" become %C3%BC, and the plain quotes in the query are escaped as
    // well.
    EXPECT_EQ(url->absoluteString(), "https://ex.com/%C3%BC?q=%22x%22");
    EXPECT_EQ(url->decodedPath(), "/ü");
}

TEST(Url, QueryItemsAndRebuilding) {
    const auto url = Url::parse("https://ex.com/p?a=1&b&c=x%26y#top");
    ASSERT_TRUE(url);
    const auto items = url->queryItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, "a");
    EXPECT_EQ(items[0].second, "1");
    // A name without "=" has no value at all, as opposed to an empty one.
    EXPECT_FALSE(items[1].second);
    // Items are split before they are decoded, so an escaped "&" stays inside its value.
    EXPECT_EQ(items[2].second, "x&y");
    // The remaining parts keep their original escapes: "x%26y" is not decoded and written back.
    EXPECT_EQ(url->withFragment(std::nullopt).absoluteString(), "https://ex.com/p?a=1&b&c=x%26y");
    EXPECT_EQ(url->withQuery(std::nullopt).absoluteString(), "https://ex.com/p#top");
    EXPECT_EQ(url->withPath("/q").absoluteString(), "https://ex.com/q?a=1&b&c=x%26y#top");
}

TEST(Url, ResolvesReferences) {
    const auto base = Url::parse("https://ex.com/a/b?q=1");
    ASSERT_TRUE(base);
    // A relative name replaces the last path segment, "b", and the base's query is dropped.
    EXPECT_EQ(base->resolve("c")->absoluteString(), "https://ex.com/a/c");
    EXPECT_EQ(base->resolve("/d")->absoluteString(), "https://ex.com/d");
    // Only the scheme is taken from the base here.
    EXPECT_EQ(base->resolve("//other.org/x")->absoluteString(), "https://other.org/x");
    EXPECT_EQ(Url::fromFilePath("/tmp/a b.html").absoluteString(), "file:///tmp/a%20b.html");
}

TEST(Url, RedactsForLogLines) {
    // Queries and fragments shrink to a mark that shows they were there, user info vanishes
    // without one, and a data address keeps only its scheme, since its content is the address
    // itself.
    const struct {
        const char* url;
        const char* logged;
    } cases[] = {
        {"https://example.org/a/b?token=secret#frag", "https://example.org/a/b?…#…"},
        {"http://user:pw@127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"https://example.org", "https://example.org"},
        {"file:///home/me/notes.html", "file:///home/me/notes.html"},
        {"about:blank", "about:blank"},
        {"data:text/html,<p>private</p>", "data:…"},
    };
    for (const auto& c : cases) {
        const auto url = ombrel::Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->redactedForLog(), c.logged) << c.url;
    }
}

// What the program keeps of an address: the userinfo goes, every other byte stays.
TEST(Url, DropsUserInfoAndNothingElse) {
    struct Case {
        const char* address;
        const char* kept;
    };
    const Case cases[] = {
        {"http://alice:PW@host.test/a/b?q=1#f", "http://host.test/a/b?q=1#f"},
        {"HTTPS://Alice:PW@Host.test:8443/", "HTTPS://Host.test:8443/"},
        {"https://alice@host.test/", "https://host.test/"},
        {"https://:PW@host.test/", "https://host.test/"},
        {"https://@host.test/", "https://host.test/"},
        {"http://a:b@c@host.test/x", "http://host.test/x"},
        {"http://alice:PW@[2001:db8::1]:8080/p", "http://[2001:db8::1]:8080/p"},
        {"http://[2001:db8::1]/p", "http://[2001:db8::1]/p"},
        {"https://host.test/users/@alice?to=bob@mail.test#me@x", "https://host.test/users/@alice?to=bob@mail.test#me@x"},
        {"https://host.test?mail=a@b.test", "https://host.test?mail=a@b.test"},
        {"https://host.test#a@b", "https://host.test#a@b"},
        {"https://alice:PW@host.test", "https://host.test"},
        {"https://alice:PW@host.test?q", "https://host.test?q"},
        {"http://alice:PW@127.0.0.1:8080/p", "http://127.0.0.1:8080/p"},
        {"https://host.test/", "https://host.test/"},
        {"ws://alice:PW@host.test/socket", "ws://host.test/socket"},
        {"file:///home/me/a@b.html", "file:///home/me/a@b.html"},
        {"FILE://me@host/share/x", "FILE://me@host/share/x"},
        {"mailto:alice@host.test", "mailto:alice@host.test"},
        {"data:text/plain,a:b@c", "data:text/plain,a:b@c"},
        {"about:blank", "about:blank"},
        {"not an address @ all", "not an address @ all"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ombrel::addressWithoutUserInfo(c.address), c.kept) << c.address;
        // The text function is checked on every row, the parsed form only where parsing succeeds;
        // both must give the same result.
        if (const auto url = Url::parse(c.address)) {
            const auto kept = url->withoutUserInfo();
            EXPECT_EQ(kept.absoluteString(), c.kept) << c.address;
            if (kept.scheme() != "file") {
                EXPECT_FALSE(kept.user()) << c.address;
                EXPECT_FALSE(kept.password()) << c.address;
            }
            EXPECT_EQ(kept.host(), url->host()) << c.address;
        }
    }
}
