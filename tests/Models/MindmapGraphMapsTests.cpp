/*
 * Exercises a graph built by the fixture's makeGraph: switching the map on show, queries by map
 * and liveness, lookups, web view bindings, the text dump and the legacy JSON form. Topics are
 * seeded with addBranch and adjusted with editById; results are then read back from the graph,
 * from SQL counts or from the written file. The switching test also reads state outside the graph:
 * the shared MapMenuState, the stored defaults and the default notification center.
 */
#include "Models/MapMenuState.h"
#include "Models/MindmapGraphFixture.h"
#include "Platform/DataFolders.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"

#include <sys/stat.h>

namespace ombrel::test {
namespace {

using MindmapGraphMaps = GraphTest;

TEST_F(MindmapGraphMaps, SwitchingAnnouncesBeforeAndAfterAndRemembersTheMap) {
    // The table row and the record in graph.maps are set up separately under the same id. The row
    // is what the last_accessed_at count below has to match.
    const std::int64_t second = insertMapRow("Second");
    MindmapGraph& graph = makeGraph();
    graph.maps.set({mapRecord(1, "Default Map"), mapRecord(second, "Second")});
    std::vector<std::string> seen;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Both observers note the current map id at the moment of delivery, so the strings show the
    // order of the notices and which side of the change each one fell on.
    auto willToken = center.addObserver(graph_notifications::willSwitchMap, [&](const platform::Notification& n) {
        seen.push_back("will " + n.userInfo.dump() + " current " + std::to_string(graph.currentMapId.get()));
    });
    auto didToken = center.addObserver(graph_notifications::didSwitchMap, [&](const platform::Notification& n) {
        seen.push_back("did " + n.userInfo.dump() + " current " + std::to_string(graph.currentMapId.get()));
    });

    graph.switchToMap(second);
    const std::string s = std::to_string(second);
    // The first notice arrives while map 1 is still current, the second once the new id is in
    // place. Comparing whole strings works because nlohmann::json dumps object keys in sorted
    // order.
    EXPECT_EQ(seen, (std::vector<std::string>{"will {\"fromMapId\":1,\"toMapId\":" + s + "} current 1",
                                              "did {\"mapId\":" + s + "} current " + s}));
    EXPECT_EQ(graph.currentMapId.get(), second);
    // The new id has to reach the shared menu state and the stored default as well as the graph.
    EXPECT_EQ(MapMenuState::shared().currentMapId.get(), second);
    EXPECT_EQ(defaults.integerValue("currentMapId"), second);
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE id = " + s + " AND last_accessed_at > '2020-01-01T00:00:00Z'"), 1);

    // Emptied so that any notice from the two refused switches would show up on its own.
    seen.clear();
    graph.switchToMap(second);  // already on show
    graph.switchToMap(99);      // not a map
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(graph.currentMapId.get(), second);
    EXPECT_EQ(defaults.integerValue("currentMapId"), second);
}

TEST_F(MindmapGraphMaps, MapQueriesFilterByMapAndLiveness) {
    MindmapGraph& graph = makeGraph();
    // One topic per map: live on 1, closed on 2, live on 3. The graph's own map list holds just 1
    // and 2.
    const Uuid live = addBranch(graph, "Live", {}, 1);
    const Uuid closed = addBranch(graph, "Closed", {}, 2);
    const Uuid otherLive = addBranch(graph, "Other", {}, 3);
    editById(graph, closed, [](Branch& b) { b.deletedAt = Date::now(); });
    // Live and Other count here, since activeBranches looks across maps; currentMapBranches
    // narrows that to map 1.
    EXPECT_EQ(graph.activeBranches().size(), 2u);
    EXPECT_EQ(graph.currentMapBranches().size(), 1u);
    EXPECT_EQ(graph.currentMapBranches()[0].id, live);
    EXPECT_TRUE(graph.currentMapHasActiveBranches());
    EXPECT_TRUE(graph.hasActiveBranches());
    graph.currentMapId.set(2);
    EXPECT_TRUE(graph.currentMapBranches().empty());
    EXPECT_FALSE(graph.currentMapHasActiveBranches()) << "its one topic is closed";
    EXPECT_TRUE(graph.currentMapHasAnyBranches());
    // The ids follow the map list, not the topics: map 2 is in although its topic is closed, and
    // map 3 is out although it holds a live one.
    EXPECT_EQ(graph.liveMapIds(), (std::set<std::int64_t>{1, 2}));
    EXPECT_EQ(graph.currentMap()->name, "Second");
    graph.currentMapId.set(3);
    EXPECT_FALSE(graph.currentMap().has_value());
    // No map has id 42, so the default palette's colours come back.
    EXPECT_EQ(graph.paletteColors(42), colors(ColorPalette::defaultPalette));
    (void)otherLive;
}

TEST_F(MindmapGraphMaps, LookupsFindLiveSiteNodesAnywhere) {
    MindmapGraph& graph = makeGraph();
    SiteNode shared = node("https://a.example/");
    // A copy keeps the id, so the same site node id now exists twice, once closed and once live.
    SiteNode closedTwin = shared;
    closedTwin.softDelete();
    const Uuid first = addBranch(graph, "First", {closedTwin}, 2);
    addBranch(graph, "Second", {shared}, 3);
    EXPECT_EQ(graph.findSiteNode(shared.id), shared);  // the live one, in a later topic of another map
    editById(graph, first, [](Branch& b) { b.deletedAt = Date::now(); });
    EXPECT_FALSE(graph.findSiteNode(Uuid::random()).has_value());
    // An index below zero or past the end gives an empty optional rather than reading out of
    // range.
    EXPECT_FALSE(graph.getSiteNode(-1, 0).has_value());
    EXPECT_FALSE(graph.getSiteNode(0, 1).has_value());
    // Lookup by index does not filter on liveness: this site node is closed, and so is its topic
    // by now.
    EXPECT_EQ(graph.getSiteNode(0, 0), closedTwin);
}

TEST_F(MindmapGraphMaps, AWebViewIsBoundToOnePageAtATime) {
    MindmapGraph& graph = makeGraph();
    SiteNode a = node("https://a.example/"), b(std::vector<Page>{page("https://b.example/1"), page("https://b.example/2")});
    a.pages[0].deletedAt = Date::now();
    addBranch(graph, "A", {a}, 2);
    addBranch(graph, "B", {b}, 1);
    const Uuid w = Uuid::random();
    graph.bindWebView(w, a.pages[0].id, a.id);
    EXPECT_EQ(graph.getAllBoundWebViewIds(a.id), std::vector<Uuid>{w});  // a deleted page may hold one

    // Binding w to a second page takes it away from the first, even though the two site nodes sit
    // in topics of different maps.
    graph.bindWebView(w, b.pages[1].id, b.id);
    EXPECT_TRUE(graph.getAllBoundWebViewIds(a.id).empty());
    EXPECT_EQ(graph.getAllBoundWebViewIds(b.id), std::vector<Uuid>{w});

    // Unbinding answers the id the page held; a second call finds nothing left to answer.
    EXPECT_EQ(graph.unbindWebView(b.pages[1].id, b.id), w);
    EXPECT_FALSE(graph.unbindWebView(b.pages[1].id, b.id).has_value());

    const auto beforeStrayBind = graph.branches();
    graph.bindWebView(w, Uuid::random(), b.id);
    EXPECT_EQ(graph.branches(), beforeStrayBind) << "a page that is not there binds nothing";
    EXPECT_FALSE(graph.findPage(*Url::parse("https://a.example/"), a.id).has_value());  // deleted
    EXPECT_EQ(graph.findPage(*Url::parse("https://b.example/2"), b.id)->id, b.pages[1].id);

    // The arguments are topic, site node and page index, so this reaches the second page of B.
    // Index 2 is past B's two pages, and that edit must leave the summary alone.
    graph.updatePage(1, 0, 1, [](Page& p) { p.tldrSummary = "short"; });
    graph.updatePage(1, 0, 2, [](Page& p) { p.tldrSummary = "never"; });
    EXPECT_EQ(graph.branches()[1].siteNodes[0].pages[1].tldrSummary, "short");
}

TEST_F(MindmapGraphMaps, TheDumpListsEveryRecordAndIsReadableByTheOwnerOnly) {
    MindmapGraph& graph = makeGraph();
    SiteNode withPages(std::vector<Page>{page("https://a.example/", "Alpha"), page("https://a.example/b", "Beta")});
    withPages.pages[1].deletedAt = Date::now();
    // A site node without pages still gets its own entry in the dump, with the title Page and the
    // address about:blank.
    SiteNode empty;
    empty.id = Uuid::random();
    const Uuid id = addBranch(graph, "Topic", {withPages, empty}, 1, 2.356194490192345);
    editById(graph, id, [](Branch& b) {
        // Longer than the dump prints: of 250 characters the first 200 appear, followed by three
        // dots.
        b.contentSummary = std::string(250, 's');
        Subtopic s("Sub");
        b.subtopics.push_back(s);
    });
    const auto file = dir / "dump.txt";
    graph.dumpToFile(file);

    const auto text = platform::readFile(file);
    ASSERT_TRUE(text.has_value());
    for (const std::string& line : std::vector<std::string>{"=== MINDMAP DUMP ===\n", "Total branches: 1\n", "Active branches (deletedAt == nil): 1\n",
          "--- BRANCH 0 ---\n", "  angle: 2.356194490192345\n", "  contentSummary: " + std::string(200, 's') + "...\n",
          "    SUBTOPIC 0:\n", "      Name: Sub\n", "    PAGE 1:\n", "      Title: Page\n", "      URL: about:blank\n",
          "        PAGE ENTRY 0: Alpha - https://a.example/ (deleted: false)\n",
          "        PAGE ENTRY 1: Beta - https://a.example/b (deleted: true)\n"}) {
        EXPECT_NE(text->find(line), std::string::npos) << line;
    }
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Masking with 0777 drops the file type bits and leaves the permissions: read and write for
    // the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // A dump that cannot be written leaves the one there as it was.
    graph.dumpToFile(file / "inside-a-file.txt");
    EXPECT_EQ(platform::readFile(file), text);

    // A second graph starts without the topic added to the first, which gives the zero counts
    // below. The title is 20 characters plus its newline, hence 21.
    const std::string emptyDump = makeGraph().dumpText();
    EXPECT_EQ(emptyDump.substr(0, 21), "=== MINDMAP DUMP ===\n");
    EXPECT_NE(emptyDump.find("\nTotal branches: 0\nActive branches (deletedAt == nil): 0\n\n"), std::string::npos);
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

using MindmapGraphLegacyForm = GraphTest;

TEST_F(MindmapGraphLegacyForm, RoundTripsAndRejectsIncompleteForms) {
    MindmapGraph& graph = makeGraph();
    addBranch(graph, "A", {node("https://a.example/")});
    graph.centerPosition.set(Point{5.5, 6.5});
    nlohmann::json form = graph.toLegacyJson();
    // An unknown key must not make reading fail.
    form["extra"] = "ignored";
    auto read = MindmapGraph::fromLegacyJson(form, environment());
    EXPECT_EQ(read->branches(), graph.branches());
    EXPECT_EQ(read->centerPosition.get(), (Point{5.5, 6.5}));
    EXPECT_EQ(read->currentMapId.get(), 1);
    // The topics and the centre come back, but the map list does not: the reader starts with none.
    EXPECT_TRUE(read->maps.get().empty());

    // Both broken forms start from the good one, so centerY is the single thing wrong in each. A
    // number written as a string is refused, not converted.
    nlohmann::json missing = form;
    missing.erase("centerY");
    EXPECT_THROW(MindmapGraph::fromLegacyJson(missing, environment()), RecordCodingError);
    nlohmann::json mistyped = form;
    mistyped["centerY"] = "300";
    EXPECT_THROW(MindmapGraph::fromLegacyJson(mistyped, environment()), RecordCodingError);
}

}  // namespace
}  // namespace ombrel::test
