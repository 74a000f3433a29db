// The text work on the pages agents write: hero markers, the title, and the toolbar
// put into the page as shown here and as published.

#include "Services/Webviews/DocumentToolbarActions.h"
#include "Sharing/AgentPageRenderer.h"
#include "Sharing/PublishHeroSubstitution.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::sharing;

namespace {

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". An empty `part` still ends, with the text's length plus one.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

// Two steps show in the results: markers whose id has an image become its address wherever they
// stand, then image tags still holding a marker prefix are removed whole. Other tags keep their
// unresolved markers.
TEST(PublishHeroSubstitution, MarkersWithAnImageAreReplacedAndImageTagsStillHoldingOneGo) {
    const Uuid withHero = Uuid::random();
    const Uuid withoutHero = Uuid::random();
    const std::string a = withHero.toString();
    const std::string b = withoutHero.toString();
    const std::unordered_map<Uuid, Url> heroes = {{withHero, *Url::parse("https://img.example/h.png")}};
    struct Case {
        std::string html;
        std::string expected;
        // `resolved` counts replaced markers and `stripped` counts removed image tags, so one page
        // can raise both.
        std::int64_t resolved;
        std::int64_t stripped;
    };
    // The 36 dashes are as long as an id but don't form one, so nothing is resolved and the tag
    // still goes. The upper-case prefix shows the difference between the steps: it is not replaced
    // even though its id has an image, yet it is enough to have the tag removed. A tag must be
    // exactly `img` and must be closed to be taken out, hence the last two rows stay as they are.
    const Case cases[] = {
        {"<p>plain</p>", "<p>plain</p>", 0, 0},
        {"<img src=\"ombrel-hero:" + a + "\"><IMG class=x src='ombrel-hero:" + a + "'>",
         "<img src=\"https://img.example/h.png\"><IMG class=x src='https://img.example/h.png'>", 2, 0},
        {"<p>x</p><img alt=\"\" src=\"ombrel-hero:" + b + "\"><p>y</p>", "<p>x</p><p>y</p>", 0, 1},
        {"<img src=\"ombrel-hero:" + std::string(36, '-') + "\">rest", "rest", 0, 1},
        {"<img src=\"OMBREL-HERO:" + a + "\">rest", "rest", 0, 1},  // not a marker, but its tag goes
        {"<a href=\"ombrel-hero:" + a + "\">l</a><div style=\"x:ombrel-hero:" + b + "\">",
         "<a href=\"https://img.example/h.png\">l</a><div style=\"x:ombrel-hero:" + b + "\">", 1, 0},
        {"<imgx src=\"ombrel-hero:" + b + "\">", "<imgx src=\"ombrel-hero:" + b + "\">", 0, 0},
        {"<img src=\"ombrel-hero:" + b, "<img src=\"ombrel-hero:" + b, 0, 0},  // never closed
    };
    for (const auto& c : cases) {
        const auto result = PublishHeroSubstitution::substitute(c.html, heroes);
        EXPECT_EQ(result.html, c.expected) << c.html;
        EXPECT_EQ(result.resolved, c.resolved) << c.html;
        EXPECT_EQ(result.stripped, c.stripped) << c.html;
    }
    // An id is read as the 36 characters after the prefix, whatever follows: the first is run
    // straight into the next marker and the second has a stray "0" behind it. Both name the same
    // id, which the set holds once, and the dashes add nothing.
    const auto ids = PublishHeroSubstitution::markerIds("ombrel-hero:" + a + "ombrel-hero:" + a + "0 ombrel-hero:" + b +
                                                        " ombrel-hero:" + std::string(36, '-'));
    EXPECT_EQ(ids, (std::unordered_set<Uuid>{withHero, withoutHero}));
    // With no images at all the same tag is removed, where the table above had it resolved.
    EXPECT_EQ(PublishHeroSubstitution::substitute("<img src=\"ombrel-hero:" + a + "\">", {}).stripped, 1);
}

// None of the 200,000 tags is closed, so the text must come back unchanged. Looking for the
// closing bracket anew from each tag would read the rest of about 3.4 million characters every
// time and make this test crawl; the search has to remember that there is none.
TEST(PublishHeroSubstitution, ALongRunOfUnclosedTagsIsReadOnce) {
    std::string html;
    for (int i = 0; i < 200'000; ++i) html += "<img ombrel-hero:";
    EXPECT_EQ(PublishHeroSubstitution::substitute(html, {}).html, html);
}

TEST(PublishTitleExtractor, TheFirstTitleTextDecodedOnceAndTrimmed) {
    struct Case {
        std::string html;
        std::optional<std::string> title;
    };
    // Decoding happens in a single pass: "&amp;lt;" becomes "&lt;" and must not go on to become
    // "<". The named entities for the ampersand and the quotes are decoded, as is &#39;, while
    // &nbsp; and &#38; stay as written. A title that is blank after trimming, or never closed,
    // counts as no title.
    const Case cases[] = {
        {"<TITLE lang=\"en\">\n  Q&amp;A  \n</TITLE>", "Q&A"},
        {"<title>&amp;lt; &nbsp; &#38; &#39;x&apos; &quot;</title>", "&lt; &nbsp; &#38; 'x' \""},
        {"<title>  \n </title>", std::nullopt},
        {"<title></title>", std::nullopt},
        {"<title>no end", std::nullopt},
        {"<titlex>first</titlex></title>", "first</titlex>"},
        {"<p>none</p>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PublishTitleExtractor::title(c.html), c.title) << c.html;
}

// The buttons are recognised by their full attributes, built with the same helper the toolbar
// uses, so a change in how actions are encoded doesn't break the test but a wrong action or page
// id does.
TEST(AgentPageRenderer, TheControlsFollowThePublicationAndWhoWroteThePage) {
    const Uuid id = Uuid::random();
    const auto press = [&](const char* action) {
        return DocumentToolbarActions::buttonAttributes("agentPageAction", {{"action", action}, {"pageId", id.toString()}});
    };
    const auto publish = press("publish"), regenerate = press("regenerate"), unpublish = press("unpublish");
    AgentPageRecord record;
    record.pageId = id;
    record.updatedAt = Date::fromUnixSeconds(100);
    using Origin = AgentPageRecord::Origin;

    // Without an address the page offers Publish and no way to unpublish. Regenerating is offered
    // for a page from the internal chat and withheld from an external one.
    auto internal = AgentPageRenderer::controlsMarkup(id, AgentPageRenderer::publishState(record), Origin::internalChat);
    EXPECT_NE(internal.find(">Publish</button>"), std::string::npos);
    EXPECT_NE(internal.find(publish), std::string::npos);
    EXPECT_NE(internal.find(regenerate), std::string::npos);
    EXPECT_EQ(internal.find(unpublish), std::string::npos);
    EXPECT_EQ(AgentPageRenderer::controlsMarkup(id, {}, Origin::external).find(regenerate), std::string::npos);

    // The quotes in the query are there to try to end the href early; the check further down looks
    // for them unescaped in the markup.
    record.publishedURL = Url::parse("https://pub.example/p/1?a=1&b=\"2\"");
    // Published and rewritten in the same second (100 and 100) counts as up to date, so the
    // publish action is gone. Moving the rewrite to 101 makes the copy stale and brings Republish.
    record.publishedAt = Date::fromUnixSeconds(100);
    const auto published = AgentPageRenderer::controlsMarkup(id, AgentPageRenderer::publishState(record), Origin::external);
    EXPECT_EQ(published.find(publish), std::string::npos);
    EXPECT_NE(published.find("View public link"), std::string::npos);
    EXPECT_NE(published.find(unpublish), std::string::npos);
    EXPECT_EQ(published.find("b=\"2"), std::string::npos);  // the address never closes the attribute

    record.updatedAt = Date::fromUnixSeconds(101);
    const auto stale = AgentPageRenderer::controlsMarkup(id, AgentPageRenderer::publishState(record), Origin::external);
    EXPECT_NE(stale.find(">Republish</button>"), std::string::npos);
    EXPECT_NE(stale.find("local changes"), std::string::npos);
    EXPECT_NE(stale.find(unpublish), std::string::npos);
}

TEST(AgentPageRenderer, TheToolbarGoesRightAfterTheBodyTagAndThePublishedCopyHasNoButtons) {
    const Uuid id = Uuid::random();
    // Left empty for the first two pages: with no addresses set, the toolbar must bring in neither
    // a font import nor an image.
    AgentPageRenderer::Sites sites;
    const auto local = AgentPageRenderer::localPage("<html><BODY class=\"x\"><p>hi</p></BODY>", id, {},
                                                    AgentPageRecord::Origin::external, sites);
    // The body tag is found in any case and with attributes, and is kept letter for letter; the
    // toolbar starts on the line after it.
    EXPECT_TRUE(local.starts_with("<html><BODY class=\"x\">\n<style>"));
    EXPECT_NE(local.find("id=\"ogp-toolbar\""), std::string::npos);
    EXPECT_NE(local.find(">Publish</button>"), std::string::npos);
    EXPECT_EQ(local.find("@import"), std::string::npos);  // no outside address without its setting
    EXPECT_EQ(local.find("<img"), std::string::npos);

    // Without a body tag there is no place to insert at, so the toolbar goes in front of the whole
    // text.
    const auto bare = AgentPageRenderer::localPage("<p>no body</p>", id, {}, AgentPageRecord::Origin::external, sites);
    EXPECT_TRUE(bare.starts_with("<style>"));
    EXPECT_TRUE(bare.ends_with("</div>\n<p>no body</p>"));

    sites.favicon = Url::parse("https://brand.example/favicon-32.png");
    sites.brandEmblem = Url::parse("https://brand.example/ombrel.png?v=2");
    // With a head present the icon link goes right after its opening tag. The published copy keeps
    // the brand image but no button and no action name, since nothing outside the app would answer
    // a press.
    const auto withHead = AgentPageRenderer::publishablePage("<head><title>t</title></head><body>b</body>", sites);
    EXPECT_TRUE(withHead.starts_with("<head>\n<link rel=\"icon\" type=\"image/png\" href=\"https://brand.example/favicon-32.png\">"));
    EXPECT_EQ(withHead.find("<button"), std::string::npos);
    EXPECT_EQ(withHead.find("agentPageAction"), std::string::npos);
    EXPECT_NE(withHead.find("ogp-brand-emblem"), std::string::npos);
    const auto hasIcon = AgentPageRenderer::publishablePage("<head><link REL = 'shortcut icon' href=x></head>", sites);
    // The page's own icon link holds the word once. An added link would bring it in again through
    // its rel value and file name, so a count of one proves that none was added, despite the odd
    // case and spacing of REL.
    EXPECT_EQ(countOf(hasIcon, "icon"), 1u);
    // With neither head nor body, both insertions go in front of the content: first the toolbar,
    // then the icon link, then the page.
    EXPECT_TRUE(AgentPageRenderer::publishablePage("<p>x</p>", sites).ends_with("</div>\n\n<link rel=\"icon\" type=\"image/png\" href=\"https://brand.example/favicon-32.png\">\n<p>x</p>"));
}
