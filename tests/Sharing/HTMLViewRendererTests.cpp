// The public page of a share: its tree, counts, texts and outside addresses.

#include "Sharing/HTMLViewRenderer.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

namespace R = sharing::HTMLViewRenderer;

// Moves on by one character after a hit, so overlapping matches are counted as well.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each address has its own host, so a check on the page can tell which setting a link was built
// from.
R::Sites sites() {
    R::Sites s;
    s.productSite = Url::parse("https://product.example/");
    s.shareSite = Url::parse("https://share.example");
    s.faviconService = Url::parse("https://icons.example");
    s.webFontService = Url::parse("https://fonts.example");
    return s;
}

// One payload holds every way a node can hang: at the top, below a subtopic, below a missing
// parent, and in a loop. The page must show just what can be reached from the top, and the checks
// compare positions in the text to prove the order.
TEST(HTMLViewRenderer, ATopicPageShowsItsTreeSiteNodesBeforeSubtopicsAndCutsWhatHangsOnNothing) {
    sharing::TopicPayload payload;
    payload.branch = Branch("Trips & <Plans>", 1, 0, 0);
    // Days hangs below Rome. The orphan names a parent that isn't in the payload, and the two
    // loops name each other as parent, so walking down from the top reaches none of these three.
    Subtopic rome("Rome"), days("Days", rome.id), orphan("Orphan", Uuid::random()), loopA("Loop A"), loopB("Loop B");
    loopA.parentId = loopB.id;
    loopB.parentId = loopA.id;
    // With no subtopic set, this site node belongs to the top level.
    SiteNode top(std::vector<Page>{Page(*Url::parse("https://maps.example/a"), "A map")});
    top.topic = "maps.example";
    SiteNode inRome(std::vector<Page>{Page(*Url::parse("https://rome.example/"), "Rome guide"),
                                      Page(*Url::parse("file:///home/me/notes.txt"), "Notes")});
    inRome.topic = "rome.example";
    inRome.subtopicId = rome.id;
    inRome.pages[0].heroImageURL = Url::parse("https://img.example/hero.jpg");
    // An empty summary is still a set one: it hides the description. The second page has no
    // summary at all, so there the description is shown.
    inRome.pages[0].tldrSummary = "";
    inRome.pages[0].description = "never shown: the empty summary wins";
    inRome.pages[1].description = "Packing list";
    // Hangs below the orphan, so it must vanish along with it.
    SiteNode lost(std::vector<Page>{Page(*Url::parse("https://lost.example/"), "Lost")});
    lost.subtopicId = orphan.id;
    SiteNode empty;
    empty.topic = "empty site";
    // The site nodes are given in another order than the page shows, with Rome's first, so the
    // order checked below comes from the tree and not from the list.
    payload.subtopics = {rome, days, orphan, loopA, loopB};
    payload.siteNodes = {inRome, top, lost, empty};

    const auto page = R::renderTopic(payload, "Ab3_x", sites());
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">"));
    EXPECT_NE(page.find("<title>Trips &amp; &lt;Plans&gt; \u2014 shared via Ombrel</title>"), std::string::npos);
    EXPECT_NE(page.find("<meta property=\"og:title\" content=\"Trips &amp; &lt;Plans&gt;\">"), std::string::npos);
    // The totals are taken from the payload and not from what is shown: 2 + 1 + 1 + 0 pages on
    // four site nodes, with the cut "Lost" page and the empty site both counted.
    EXPECT_NE(page.find("<p class=\"hero-subtitle\">4 pages across 4 websites. Shared via Ombrel.</p>"),
              std::string::npos);
    EXPECT_NE(page.find("<meta property=\"og:url\" content=\"https://share.example/s/Ab3_x\">"), std::string::npos);
    EXPECT_NE(page.find("href=\"ombrel://share/Ab3_x\">Open in Ombrel</a>"), std::string::npos);
    EXPECT_NE(page.find("onclick=\"ombrelReport('Ab3_x'); return false;\">Report this share</a>"), std::string::npos);
    EXPECT_NE(page.find("https://fonts.example/css2?family=Bungee&display=swap"), std::string::npos);

    // Top level: its site nodes first, then Rome with its own site node and Days; the
    // orphan's subtree and the loop never show.
    const auto atTop = page.find("maps.example</span>");
    const auto atEmpty = page.find("empty site</span>");
    const auto atRome = page.find("subtopic-name\">Rome<");
    const auto atRomeGuide = page.find("Rome guide");
    const auto atDays = page.find("subtopic-name\">Days<");
    // A failed search gives the largest possible position, so a missing Rome would pass the "comes
    // after the empty site" check; this stops the test first.
    ASSERT_NE(atRome, std::string::npos);
    EXPECT_LT(atTop, atEmpty);
    EXPECT_LT(atEmpty, atRome);
    EXPECT_LT(atRome, atRomeGuide);
    EXPECT_LT(atRomeGuide, atDays);
    EXPECT_EQ(page.find("Lost"), std::string::npos);
    EXPECT_EQ(page.find("Loop A"), std::string::npos);

    // Counts, favicons, heroes and summaries.
    EXPECT_NE(page.find("<span class=\"site-count\">1 page</span>"), std::string::npos);
    // Singular applies to exactly one page: the map site has one, Rome's site two and the empty
    // site none, which takes the plural.
    EXPECT_NE(page.find("<span class=\"site-count\">2 pages</span>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"site-count\">0 pages</span>"), std::string::npos);
    // A site node without pages still gets an icon, asked for by its topic, whose space must be
    // encoded to keep the address valid.
    EXPECT_NE(page.find("https://icons.example/s2/favicons?domain=empty%20site&sz=64"), std::string::npos);
    EXPECT_NE(page.find("data-id=\"" + top.id.toString() + "\""), std::string::npos);
    // The image names its site in the error handler, so the script has something to fall back on
    // when the picture doesn't load.
    EXPECT_NE(page.find("src=\"https://img.example/hero.jpg\" alt=\"\" loading=\"lazy\" decoding=\"async\" "
                        "onerror=\"ombrelHeroFail(this, 'rome.example')\""),
              std::string::npos);
    EXPECT_EQ(page.find("never shown"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"page-summary\">Packing list</p>"), std::string::npos);
    // A file has no host: the placeholder asks for "domain=" alone, its address line is
    // empty, and it is no link.
    EXPECT_NE(page.find("favicons?domain=&sz=128"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"page-title\">Notes</span>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"page-url\"></span>"), std::string::npos);

    // The same share gives the same page, and the accent colour sits at its nine places.
    EXPECT_EQ(page, R::renderTopic(payload, "Ab3_x", sites()));
    EXPECT_EQ(occurrences(R::inlineCSS(), sharing::HTMLViewRenderer::kAccentColor), 9u);
}

// A map page takes sites from the topics themselves, and with no settings passed it must not reach
// for any outside address.
TEST(HTMLViewRenderer, AMapPageShowsEachTopicWithItsOwnSitesAndWithoutSettingsLeavesOutsideAddressesOut) {
    sharing::MapPayload payload;
    payload.map.name = "Research";
    Branch first("First", 1, 0, 0), second("Second", 1, 0, 0);
    SiteNode a(std::vector<Page>{Page(*Url::parse("https://a.example/"), "A")});
    a.topic = "a.example";
    SiteNode stray(std::vector<Page>{Page(*Url::parse("https://stray.example/"), "Stray")});
    // The topic holds this site node itself. The stray one is listed with the map's site nodes but
    // belongs to no topic, so it can't appear under one.
    first.siteNodes = {a};
    payload.branches = {first, second};
    payload.siteNodes = {stray, a};
    payload.pages = {a.pages[0], stray.pages[0]};

    const auto page = R::renderMap(payload, "m1");
    // As on a topic page, the total covers the whole payload: the stray page is counted though it
    // isn't shown.
    EXPECT_NE(page.find("<p class=\"hero-subtitle\">2 topics, 2 pages. Shared via Ombrel.</p>"), std::string::npos);
    // The topic line uses the plural even for one site, unlike the page counts on a topic page.
    EXPECT_NE(page.find("<span class=\"branch-name\">First</span><span class=\"branch-meta\">1 sites</span>"),
              std::string::npos);
    EXPECT_NE(page.find("<span class=\"branch-name\">Second</span><span class=\"branch-meta\">0 sites</span>"),
              std::string::npos);
    EXPECT_EQ(page.find("Stray"), std::string::npos);
    EXPECT_LT(page.find("branch-name\">First"), page.find("branch-name\">Second"));
    // No address is built in.
    EXPECT_EQ(page.find("favicons"), std::string::npos);
    EXPECT_EQ(page.find("og:url"), std::string::npos);
    EXPECT_EQ(page.find("fonts"), std::string::npos);
    // Without a product site the link points at "#", so the footer keeps its shape.
    EXPECT_NE(page.find("<a href=\"#\">Made with Ombrel</a> \u00b7 <br>"), std::string::npos);
    // Text that is already escaped is escaped again: "&amp;" turns into "&amp;amp;". Callers must
    // therefore pass raw text, and pass it once.
    EXPECT_EQ(R::escape("a&amp;<'\">"), "a&amp;amp;&lt;&#39;&quot;&gt;");
}

}  // namespace
}  // namespace ombrel::test
