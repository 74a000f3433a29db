/*
 * Checks how an address that comes from outside the application is read, sorted and passed on.
 * commandLineArgumentForOpening and urlFromOpenItem turn raw text into an address, and the output
 * of the first can be fed to the second. routeIncomingLink takes a parsed address and answers with
 * a route and, where something is to be opened, the address to hand on. Share ids are held to a
 * narrow character set and length before an https address is built from them. Most cases are rows
 * of input and exact output, so a changed rule shows up as one failing row.
 */
#include "App/IncomingLinks.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::app;

namespace {

struct RouteCase {
    const char* incoming;
    IncomingRoute route;
    const char* handedOn;  // nullptr: nothing handed on
};

}  // namespace

TEST(IncomingLinks, RoutesEachKindOfFileAndLink) {
    // The file extension is matched with its case: Trip.ombrelshare is a share file,
    // Trip.OMBRELSHARE an ordinary address. The extension counts only on file addresses, so the
    // https bundle row is plain openUrl. A share link needs both a share host and a path that
    // starts with /s/, which is why /x/s/abc123 on the share host is not one. In the application's
    // own scheme the query and fragment are cut, so A-b_9?x=1#frag gives the id A-b_9.
    const RouteCase cases[] = {
        {"file:///home/ann/Trip.ombrelshare", IncomingRoute::shareFile, "file:///home/ann/Trip.ombrelshare"},
        {"file:///home/ann/Trip.OMBRELSHARE", IncomingRoute::openUrl, "file:///home/ann/Trip.OMBRELSHARE"},
        {"file:///home/ann/saved.html", IncomingRoute::openUrl, "file:///home/ann/saved.html"},
        {"https://share.ombrel.app/s/abc123", IncomingRoute::shareLink, "https://share.ombrel.app/s/abc123"},
        {"https://ombrel.link/s/q-9", IncomingRoute::shareLink, "https://ombrel.link/s/q-9"},
        {"https://share.ombrel.app/abc123", IncomingRoute::openUrl, "https://share.ombrel.app/abc123"},
        {"https://share.ombrel.app/x/s/abc123", IncomingRoute::openUrl, "https://share.ombrel.app/x/s/abc123"},
        {"https://example.com/s/abc123", IncomingRoute::openUrl, "https://example.com/s/abc123"},
        {"https://example.com/bundle.ombrelshare", IncomingRoute::openUrl, "https://example.com/bundle.ombrelshare"},
        {"http://example.com/page?q=1", IncomingRoute::openUrl, "http://example.com/page?q=1"},
        // Share links in the application's own scheme become https share links.
        {"ombrel://share/abc123", IncomingRoute::shareLink, "https://share.ombrel.app/s/abc123"},
        {"ombrel://share//abc123", IncomingRoute::shareLink, "https://share.ombrel.app/s/abc123"},
        {"ombrel://share/A-b_9?x=1#frag", IncomingRoute::shareLink, "https://share.ombrel.app/s/A-b_9"},
        // Ids that are not plain tokens never become a share address.
        {"ombrel://share/../../evil", IncomingRoute::droppedShareLink, nullptr},
        {"ombrel://share/abc%2F..%2Fx", IncomingRoute::droppedShareLink, nullptr},
        {"ombrel://share/abc/def", IncomingRoute::droppedShareLink, nullptr},
        {"ombrel://share/abc@evil.com", IncomingRoute::droppedShareLink, nullptr},
        // Not a share link, and not a scheme that is opened from outside.
        {"ombrel://share/", IncomingRoute::refused, nullptr},
        {"ombrel://share", IncomingRoute::refused, nullptr},
        {"ombrel://Share/abc123", IncomingRoute::refused, nullptr},
        {"javascript:alert(1)", IncomingRoute::refused, nullptr},
        {"mailto:ann@example.com", IncomingRoute::refused, nullptr},
        {"ftp://example.com/file", IncomingRoute::refused, nullptr},
        {"data:text/html,hello", IncomingRoute::refused, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.incoming);
        const auto url = Url::parse(c.incoming);
        // A row that does not parse ends the test here, since the next line dereferences the
        // result.
        ASSERT_TRUE(url);
        const auto decision = routeIncomingLink(*url);
        EXPECT_EQ(decision.route, c.route);
        // Routes that open something carry an address; droppedShareLink and refused carry none, so
        // there is nothing a caller could open by mistake.
        if (c.handedOn) {
            ASSERT_TRUE(decision.url);
            EXPECT_EQ(decision.url->absoluteString(), c.handedOn);
        } else {
            EXPECT_FALSE(decision.url);
        }
    }
}

TEST(IncomingLinks, ShareIdsMustBePlainTokens) {
    EXPECT_TRUE(isPlainShareToken("abc-DEF_123"));
    // The last entry is one accented letter as two UTF-8 bytes: letters outside ASCII do not
    // count. The percent sign is refused as well, so an escaped slash cannot pass as part of an
    // id.
    for (const char* id : {"", "a b", "a/b", "a.b", "a%20", "a?b", "a#b", "\xc3\xa9"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(isPlainShareToken(id));
        // The link builder refuses the same ids itself, so it does not depend on the caller having
        // checked first.
        EXPECT_FALSE(shareLinkForId(id));
    }
}

TEST(IncomingLinks, ReadsItemsWithTrailingControlCharactersAndPlainPaths) {
    using namespace std::string_literals;
    struct Case {
        std::string item;
        const char* expected;
    };
    // The s suffix keeps both NUL bytes in the first item; as a plain literal the text would end
    // before them and the row would prove nothing. Control characters go from the front as well as
    // the end, and a bare path becomes a file address with its space escaped as %20.
    const Case cases[] = {
        {"file:///tmp/page.html\0\0"s, "file:///tmp/page.html"},
        {"file:///tmp/page.html\r\n", "file:///tmp/page.html"},
        {"\nhttps://example.com/\n", "https://example.com/"},
        {"/tmp/with space.html", "file:///tmp/with%20space.html"},
    };
    for (const auto& c : cases) {
        const auto url = urlFromOpenItem(c.item);
        ASSERT_TRUE(url) << c.expected;
        EXPECT_EQ(url->absoluteString(), c.expected);
    }
    // Once the control characters are stripped nothing is left, and that is no address.
    EXPECT_FALSE(urlFromOpenItem("\n\0"s));
}

// Links from outside are bounded: a giant address is refused, a giant item is not
// read, and a share id is a short token.
TEST(IncomingLinks, OverlongLinksAndShareIdsAreRefused) {
    const std::string base = "https://example.com/";
    // The base is 20 bytes, so this fills the address up to exactly the limit, which is still
    // accepted; one more byte is refused.
    const std::string atLimit = base + std::string(kMaxIncomingLinkBytes - base.size(), 'a');
    const std::string pastLimit = atLimit + "a";
    EXPECT_EQ(routeIncomingLink(*Url::parse(atLimit)).route, IncomingRoute::openUrl);
    EXPECT_EQ(routeIncomingLink(*Url::parse(pastLimit)).route, IncomingRoute::refused);
    EXPECT_TRUE(urlFromOpenItem(atLimit));
    EXPECT_FALSE(urlFromOpenItem(pastLimit));
    EXPECT_FALSE(urlFromOpenItem("/" + std::string(kMaxIncomingLinkBytes, 'p')));

    EXPECT_TRUE(isPlainShareToken(std::string(kMaxShareTokenLength, 'x')));
    EXPECT_FALSE(isPlainShareToken(std::string(kMaxShareTokenLength + 1, 'x')));
    // An overlong id is treated as a bad share id, so the route differs from the refused that an
    // overlong address gets.
    const auto longShare = routeIncomingLink(*Url::parse("ombrel://share/" + std::string(kMaxShareTokenLength + 1, 'x')));
    EXPECT_EQ(longShare.route, IncomingRoute::droppedShareLink);
}

// An argument that is not UTF-8 (a file name in another encoding) is turned into
// text that survives the hand-over to a running instance and still names the same
// file or the same bytes.
TEST(IncomingLinks, NonUtf8ArgumentsAreHandedOverIntact) {
    struct Case {
        std::string argument;
        std::string expected;
    };
    // A lone \xe9 byte is not valid UTF-8, so it is escaped as %E9. The relative path is resolved
    // against the folder given as second argument, because a running instance may have another
    // working directory: docs/ becomes /home/u/docs/. The step a/.. is folded away.
    const Case cases[] = {
        {"https://example.com/caf\xc3\xa9", "https://example.com/caf\xc3\xa9"},  // valid UTF-8: kept
        {"/tmp/caf\xe9.html", "file:///tmp/caf%E9.html"},
        {"docs/caf\xe9.html", "file:///home/u/docs/caf%E9.html"},
        {"/tmp/a/../caf\xe9.html", "file:///tmp/caf%E9.html"},
        {"https://example.com/q?x=\xe9", "https://example.com/q?x=%E9"},
    };
    for (const auto& c : cases) {
        const std::string handed = commandLineArgumentForOpening(c.argument, "/home/u");
        EXPECT_EQ(handed, c.expected) << c.argument;
        EXPECT_TRUE(g_utf8_validate(handed.data(), static_cast<gssize>(handed.size()), nullptr));
    }
    // The file URI names exactly the original bytes.
    char* path = g_filename_from_uri(commandLineArgumentForOpening("/tmp/caf\xe9.html", "/").c_str(), nullptr, nullptr);
    // g_filename_from_uri gives null on failure, and a std::string must not be built from null. On
    // success the text belongs to the caller and is released with g_free.
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), "/tmp/caf\xe9.html");
    g_free(path);
    // And it reads back as a file address to open.
    const auto url = urlFromOpenItem(commandLineArgumentForOpening("/tmp/caf\xe9.html", "/"));
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isFileUrl());
}
