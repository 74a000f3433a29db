// The view model's graph adapter over its real parts: a graph and ledger on a migrated
// SQLite file, fake web views in its pool, the page search on its worker and a picture
// store in the test's folder.

#include "MCP/MCPToolRegistry.h"
#include "MCP/Tools/MCPReadTools.h"
#include "Services/ThumbnailService.h"
#include "Support/AwaitTask.h"
#include "ViewModels/BrowserViewModelFixture.h"
#include "ViewModels/MCP/MCPGraphAdapter.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using nlohmann::json;

// Runs the adapter against a launched view model whose pictures go to a store in the test's own
// folder. Synchronous calls go straight to adapter(); anything that answers with a task goes
// through run(), which awaits it on the fixture's scheduler. The store is shared through a raw
// pointer, so it has to be installed before launch and outlive the view model that may use it.
class MCPGraphAdapterTest : public BrowserViewModelTest {
protected:
    // The base fixture goes first because the store's folder lies under its `dir`. launch() comes
    // last, so a picture asked for during launch already meets the test's store.
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        pictures = std::make_unique<ThumbnailService>(dir / "pictures");
        ThumbnailService::setSharedForTesting(pictures.get());
        launch();
    }
    // The order matters: the view model's side is torn down, the store's background work is
    // drained, the shared pointer is cleared, and then the store is destroyed. Resetting it before
    // clearing would leave the shared pointer dangling.
    void TearDown() override {
        BrowserViewModelTest::TearDown();
        pictures->waitForBackgroundWork();
        ThumbnailService::setSharedForTesting(nullptr);
        pictures.reset();
    }
    // Dereferences without a check, so it may be called only while `viewModel` exists; the
    // reference must not be kept past its reset.
    MCPGraphAdapter& adapter() { return *viewModel->mcpGraph(); }
    // A failed task is recorded as a non-fatal failure and yields a default T, so the test goes
    // on. That also makes each use of run() a check that nothing was thrown: an empty optional
    // from it means "no answer", not an error.
    template <typename T>
    T run(platform::Task<T> task) {
        auto outcome = awaitTask(scheduler, std::move(task));
        EXPECT_FALSE(outcome.error) << outcome.errorText();
        return outcome.value ? std::move(*outcome.value) : T{};
    }

    std::unique_ptr<ThumbnailService> pictures;
};

TEST_F(MCPGraphAdapterTest, TheScreenShowsTheLiveAddressElseTheNodesCurrentPage) {
    // Two pages, so the fallback to the node's current page (index 0 here) can be told from its
    // other page.
    const auto node = addSiteNode("Kites", {"https://kites.example/a", "https://kites.example/b"});
    EXPECT_FALSE(adapter().currentURL());
    viewModel->currentSiteNode = node;
    EXPECT_EQ(adapter().currentSiteNodeId(), node.id);
    EXPECT_EQ(adapter().currentURL(), node.pages[0].url);
    EXPECT_EQ(adapter().currentTitle(), node.pages[0].title);
    // Set on top of the current node, which stays in place: from here the live address has to win
    // over pages[0].
    viewModel->activeLiveURL = *Url::parse("https://kites.example/live");
    // A present but empty string, not an absent one. Testing for emptiness instead of presence
    // would fall back to the title of pages[0].
    viewModel->activeLiveTitle = std::string();
    EXPECT_EQ(adapter().currentURL(), *Url::parse("https://kites.example/live"));
    EXPECT_EQ(adapter().currentTitle(), std::string());  // an empty live title counts
    EXPECT_EQ(adapter().currentMapId(), 1);
}

TEST_F(MCPGraphAdapterTest, LiveDocumentComesFromTheBoundViewInTheProgramsWorld) {
    const auto node = addSiteNode("Kites", {"https://kites.example/a", "https://kites.example/b"});
    // The cast is unchecked and relies on the fixture's pool holding fake web views.
    const auto view = std::static_pointer_cast<FakeWebView>(bindNewView(node, 0, "https://kites.example/a"));
    // The two script worlds are given different documents, so the html compared below shows which
    // of them was read.
    view->scriptResult = json{{"html", "<p>the page's own answer</p>"}, {"cut", false}};
    view->worldScriptResult = json{{"html", "<html><body>Kites</body></html>"}, {"cut", false}};
    const auto live = run(adapter().liveHTML(node.pages[0].id));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->html, "<html><body>Kites</body></html>");
    EXPECT_FALSE(live->cut);
    // One script is enough for a document; a second read of the page for the same call would make
    // this 2.
    EXPECT_EQ(view->scriptsContaining("outerHTML"), 1u);
    // A page no web view shows, and an answer of another shape, give no document.
    EXPECT_FALSE(run(adapter().liveHTML(node.pages[1].id)));
    // A bare string instead of an object with `html` and `cut`. It has to end as an empty result,
    // since run() would report a thrown error.
    view->worldScriptResult = "<html></html>";
    EXPECT_FALSE(run(adapter().liveHTML(node.pages[0].id)));
}

TEST_F(MCPGraphAdapterTest, ReadPageContentOfAnOpenPageHidesItsPassword) {
    const auto node = addSiteNode("Bank", {"https://bank.example/login"});
    const auto view = std::static_pointer_cast<FakeWebView>(bindNewView(node, 0, "https://bank.example/login"));
    view->worldScriptResult = json{
        {"html", "<html><body><p>Sign in</p><input type=\"password\" value=\"hunter2\"></body></html>"}, {"cut", false}};
    MCPToolRegistry registry;
    // The tool is dispatched through a registry over the same adapter, so the check covers what
    // the caller of the tool receives and not just the adapter's raw html.
    MCPReadTools::registerIn(registry, viewModel->mcpGraph());
    auto session = std::make_shared<MCPSession>("tests");
    // Both formats are tried because a password value sits in an attribute: text extraction may
    // drop it by itself, while html output keeps attributes unless they are redacted.
    for (const char* format : {"text", "html"}) {
        const auto answer = run(registry.dispatchTool(
            "read_page_content", json{{"pageId", node.pages[0].id.toString()}, {"format", format}}, session));
        ASSERT_TRUE(answer);
        const std::string content = (*answer)["content"];
        // Guards the next check: empty content would also lack the password.
        EXPECT_NE(content.find("Sign in"), std::string::npos) << format;
        EXPECT_EQ(content.find("hunter2"), std::string::npos) << format;
        EXPECT_EQ((*answer)["redactionsApplied"], true) << format;
    }
}

TEST_F(MCPGraphAdapterTest, HistoryIsTheCurrentVisitThenTheBackStack) {
    const auto first = addSiteNode("Kites", {"https://kites.example/a"});
    const auto second = addSiteNode("Boats", {"https://boats.example/b"});
    visit(first);
    visit(second);
    const auto all = adapter().recentNavigationHistory(10);
    // Newest first: the visit to Boats is current and comes at index 0, Kites has moved to the
    // back stack and comes at index 1.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].pageId, second.pages[0].id);
    EXPECT_EQ(all[1].pageId, first.pages[0].id);
    EXPECT_EQ(all[1].branchId, graph().branches()[branchIndexOf(first.id)].id);
    // The limit counts the current visit too, so 1 leaves just that entry. Zero and negative
    // limits give an empty list, not an unlimited one.
    EXPECT_EQ(adapter().recentNavigationHistory(1).size(), 1u);
    EXPECT_TRUE(adapter().recentNavigationHistory(0).empty());
    EXPECT_TRUE(adapter().recentNavigationHistory(-5).empty());
}

// A visit is noted before its page has its title (the site node's page is then named
// after its host); the history an agent reads carries the page's title as it is now.
TEST_F(MCPGraphAdapterTest, HistoryEntriesCarryThePagesTitle) {
    const auto node = addSiteNode("Kites", {"https://kites.example/a"});
    // The index is used for both edits, so it relies on the visit in between leaving the topic's
    // position unchanged.
    const auto at = graph().branchIndex(graph().branches()[branchIndexOf(node.id)].id);
    graph().editBranch(*at, [](Branch& topic) { topic.siteNodes[0].pages[0].title = "kites.example"; });
    // The node is looked up again because `node` is a copy from before the edit and still has the
    // old title.
    visit(*viewModel->findSiteNodeById(node.id));
    graph().editBranch(*at, [](Branch& topic) { topic.siteNodes[0].pages[0].title = "Kite Field Notes"; });
    const auto entries = adapter().recentNavigationHistory(10);
    ASSERT_EQ(entries.size(), 1u);
    // The visit was made under "kites.example"; an entry that kept the title from that moment
    // would fail here.
    EXPECT_EQ(entries[0].title, "Kite Field Notes");
}

TEST_F(MCPGraphAdapterTest, PageSearchReadsTheStoredIndexOffTheMainThread) {
    const auto node = addSiteNode("Kites", {"https://kites.example/stunt"});
    const auto hits = run(adapter().searchPages("stunt", SearchMode::fts, std::nullopt, 20)).hits;
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].pageId, node.pages[0].id);
    EXPECT_EQ(hits[0].branchName, "Kites");
    EXPECT_EQ(hits[0].title, node.pages[0].title);
    // The same word searched in map 2 finds nothing, so the map argument narrows the search; with
    // no map given the page was found.
    EXPECT_TRUE(run(adapter().searchPages("stunt", SearchMode::fts, 2, 20)).hits.empty());
    EXPECT_TRUE(run(adapter().searchPages("stunt", SearchMode::fts, std::nullopt, 0)).hits.empty());
}

// A fresh install has no sentence model: the default (hybrid) search is then the search
// of the words, and says so; a search by meaning alone finds nothing and says why.
TEST_F(MCPGraphAdapterTest, WithoutTheSentenceModelAHybridSearchIsTheSearchOfTheWords) {
    const auto node = addSiteNode("Kites", {"https://kites.example/stunt"});
    const auto hybrid = run(adapter().searchPages("stunt", SearchMode::hybrid, std::nullopt, 20));
    // The answer's mode is the search that was run, not the one asked for: hybrid went in, fts
    // comes out.
    EXPECT_EQ(hybrid.mode, SearchMode::fts);
    EXPECT_TRUE(hybrid.meaningUnavailable);
    ASSERT_EQ(hybrid.hits.size(), 1u);
    EXPECT_EQ(hybrid.hits[0].pageId, node.pages[0].id);
    const auto semantic = run(adapter().searchPages("stunt", SearchMode::semantic, std::nullopt, 20));
    // Here the mode stays semantic, with no switch to words. The flag is what separates this empty
    // list from a search that ran and matched nothing.
    EXPECT_EQ(semantic.mode, SearchMode::semantic);
    EXPECT_TRUE(semantic.meaningUnavailable);
    EXPECT_TRUE(semantic.hits.empty());
}

TEST_F(MCPGraphAdapterTest, PictureIsTheHeroImageElseTheScreenshot) {
    const Url page = *Url::parse("https://kites.example/a");
    // No picture saved yet: an empty result, not a failure.
    EXPECT_FALSE(run(adapter().pageImage(page)));
    // A PNG's signature and header (what the type is read from).
    const std::string screenshot("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\4\0\0\0\4", 24);
    // The length of 24 is given explicitly because the bytes contain zeros: 8 of signature, 4 of
    // chunk length, 4 of chunk type, 4 each of width and height. Built from the literal alone, the
    // string would end after the first 8.
    pictures->saveThumbnail(screenshot, page);
    auto image = run(adapter().pageImage(page));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytes, screenshot);
    EXPECT_EQ(image->mimeType, "image/png");
    // The screenshot is still stored, so a jpeg answer shows that the hero image takes precedence.
    // The bytes after the opening marker are plain text, so the type can rest on the leading bytes
    // alone.
    pictures->saveHeroImage("\xFF\xD8\xFF\xE0 not much of a jpeg", page);
    image = run(adapter().pageImage(page));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->mimeType, "image/jpeg");
}

TEST_F(MCPGraphAdapterTest, PromptTargetsNameTopicsPagesAndMaps) {
    const auto kites = addSiteNode("Kites", {"https://kites.example/a"});
    const auto boats = addSiteNode("Boats", {"https://boats.example/b"});
    const auto kitesId = graph().branches()[branchIndexOf(kites.id)].id.toString();
    const auto boatsId = graph().branches()[branchIndexOf(boats.id)].id.toString();
    const auto pageId = kites.pages[0].id.toString();
    const std::string unknown = Uuid::random().toString();
    // Absent params stand for a call without arguments, an absent target for a call that gets no
    // name. An id that matches nothing is shown as "?", but a share link with an unknown topic and
    // map 1 still names the map. The map id as the string "1" gives no name, and a line break in a
    // new topic's name becomes a space.
    const struct {
        const char* tool;
        std::optional<json> params;
        std::optional<std::string> target;
    } cases[] = {
        {"rename_topic", std::nullopt, std::nullopt},
        {"rename_topic", json{{"branchId", kitesId}}, "\"Kites\""},
        {"merge_topics", json{{"sourceBranchId", unknown}, {"targetBranchId", boatsId}}, "\"?\" into \"Boats\""},
        {"create_subtopic", json{{"branchId", boatsId}}, "topic \"Boats\""},
        {"move_page_to_topic", json{{"pageId", pageId}, {"toBranchId", boatsId}},
         "move \"" + kites.pages[0].title + "\" in topic \"Kites\" to \"Boats\""},
        {"move_page_to_topic", json{{"pageId", unknown}, {"toBranchId", unknown}}, "move page to \"?\""},
        {"pin_page", json{{"pageId", pageId}}, "\"" + kites.pages[0].title + "\" in topic \"Kites\""},
        {"create_share_link", json{{"branchId", unknown}, {"mapId", 1}}, "map \"Default Map\""},
        {"create_share_link", json{{"mapId", "1"}}, std::nullopt},
        {"create_topic", json{{"name", "Line\nbreak"}}, "\"Line break\""},
        {"create_topic", json{{"name", ""}}, std::nullopt},
        {"open_page", json{{"pageId", pageId}}, std::nullopt},
        // Publishing asks, so its card names the topic written into or the page taken down.
        {"publish_page", json{{"branchId", kitesId}, {"html", "<p>x</p>"}}, "topic \"Kites\""},
        {"unpublish_page", json{{"pageId", pageId}}, "\"" + kites.pages[0].title + "\" in topic \"Kites\""},
    };
    for (const auto& c : cases) EXPECT_EQ(adapter().promptTargetName(c.tool, c.params), c.target) << c.tool;
    // The registry's resolver answers the same on the main thread, and none once the
    // view model has gone.
    auto resolver = MCPGraphAdapter::nameResolver(viewModel->mcpGraph());
    EXPECT_EQ(run(resolver("rename_topic", json{{"branchId", kitesId}})), "\"Kites\"");
    // The resolver was made while the view model lived and is called again after it is gone; it
    // must then answer nothing instead of reaching for the destroyed graph.
    viewModel.reset();
    EXPECT_EQ(run(resolver("rename_topic", json{{"branchId", kitesId}})), std::nullopt);
}

}  // namespace
}  // namespace ombrel::test
