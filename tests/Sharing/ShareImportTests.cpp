// Opening a share file or link and importing it: every record under a fresh id, the
// rows written through the map's store into a real SQLite file, the failures a user is
// told of, and share links fetched from a real HTTP server on 127.0.0.1.

#include "Models/MindmapGraphFixture.h"
#include "Platform/HttpClient.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PageTitle.h"
#include "Sharing/ImportCoordinator.h"
#include "Sharing/ShareBundleBuilder.h"
#include "Sharing/ShareBundleWriter.h"
#include "Sharing/ShareImportTexts.h"
#include "Sharing/ShareNotifications.h"
#include "Support/AwaitTask.h"
#include "Support/HostileTexts.h"
#include "Support/LocalHttpServer.h"
#include "Support/MapMenuStateGuard.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <set>

namespace ombrel::test {
namespace {

using sharing::ImportCoordinator;
using sharing::ShareBundle;
using sharing::ShareImporter;

std::optional<Url> keepAddress(const Url& url) { return url; }

class ShareImportTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        graph = &makeGraph();
        failures = platform::NotificationCenter::defaultCenter().addObserver(
            notifications::ombrelShareImportFailed,
            [this](const platform::Notification& n) { failureTexts.push_back(n.userInfo.value("message", "")); });
        Subtopic reading("Reading");
        SiteNode article = node("https://news.example/a", "Article");
        article.subtopicId = reading.id;
        article.pages.push_back(page("https://news.example/b", "Second"));
        article.pages[1].pinnedAt = Date::fromUnixSeconds(1'650'000'000);
        article.pages[1].pinSortIndex = 3;
        article.lastViewedPageId = article.pages[1].id;
        SiteNode reply = node("https://forum.example/t", "Thread");
        reply.parentId = article.id;
        sourceId = addBranch(*graph, "Shared Topic", {article, reply});
        editById(*graph, sourceId, [&](Branch& b) { b.subtopics.push_back(reading); });
    }

    void TearDown() override {
        coordinator.reset();
        failures = {};
        GraphTest::TearDown();
    }

    ImportCoordinator& makeCoordinator() {
        ImportCoordinator::Environment environment;
        environment.graph = [this] { return graph; };
        environment.http = &http;
        environment.hasHeroImage = [this](const Url& url) { return cachedHeroes.count(url.absoluteString()) > 0; };
        environment.saveHeroImage = [this](const Url& url, const std::string& bytes) {
            savedHeroes[url.absoluteString()] = bytes;
        };
        coordinator = std::make_unique<ImportCoordinator>(std::move(environment));
        return *coordinator;
    }

    ShareBundle topicBundle(bool withImages = false) {
        const auto& branch = byId(*graph, sourceId);
        const auto loader = [](const Url& url) -> std::optional<std::pair<std::string, std::string>> {
            return std::make_pair("hero_" + sharing::payloadDigest(url.pageIdentityKey()) + ".jpg",
                                  "JPEG:" + url.absoluteString());
        };
        return sharing::ShareBundleBuilder::buildTopic(branch, graph->branches(), withImages, "test", Date::now(),
                                                       loader, keepAddress);
    }

    std::filesystem::path writeShare(const ShareBundle& bundle, const std::string& name = "topic.ombrelshare") {
        const auto file = dir / name;
        std::ofstream(file, std::ios::binary) << sharing::ShareBundleWriter::write(bundle);
        return file;
    }

    std::shared_ptr<const ShareBundle> open(const std::filesystem::path& file) {
        awaitTask(scheduler, finishing(coordinator->openBundle(file)));
        return coordinator->pendingBundle.get();
    }

    bool import(std::shared_ptr<const ShareBundle> bundle, bool newMap = false, std::string name = "Imported") {
        const auto outcome = awaitTask(scheduler, coordinator->run(std::move(bundle), newMap, std::move(name)));
        return outcome.value.value_or(false);
    }

    static platform::Task<bool> finishing(platform::Task<void> task) {
        co_await task;
        co_return true;
    }

    /// Every id of a topic and of everything in it.
    static std::set<Uuid> idsOf(const Branch& branch) {
        std::set<Uuid> ids{branch.id};
        for (const auto& s : branch.subtopics) ids.insert(s.id);
        for (const auto& n : branch.siteNodes) {
            ids.insert(n.id);
            for (const auto& p : n.pages) ids.insert(p.id);
        }
        return ids;
    }

    MapMenuStateGuard menuState;
    MindmapGraph* graph = nullptr;
    Uuid sourceId;
    platform::HttpClient http;
    std::unique_ptr<ImportCoordinator> coordinator;
    platform::ObserverToken failures;
    std::vector<std::string> failureTexts;
    std::set<std::string> cachedHeroes;
    std::map<std::string, std::string> savedHeroes;
};

TEST_F(ShareImportTest, ATopicFileGoesIntoTheMapOnShowUnderFreshIdsAndIsStored) {
    makeCoordinator();
    const auto file = writeShare(topicBundle(true));
    // One page's picture is in the cache already: it stays as it is.
    cachedHeroes.insert("https://news.example/b");

    const auto bundle = open(file);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(sharing::share_import_texts::title(*bundle), "Import \"Shared Topic\"");
    EXPECT_TRUE(sharing::share_import_texts::subtitle(*bundle).starts_with("A topic with 3 pages. Shared on "));
    ASSERT_TRUE(import(bundle));
    ASSERT_TRUE(import(bundle));  // twice: two independent copies
    EXPECT_FALSE(coordinator->pendingBundle.get());
    EXPECT_TRUE(failureTexts.empty());

    ASSERT_EQ(graph->branches().size(), 3u);
    const Branch& source = graph->branches()[0];
    const Branch& first = graph->branches()[1];
    const Branch& second = graph->branches()[2];
    std::set<Uuid> all = idsOf(source);
    for (const auto* copy : {&first, &second}) {
        EXPECT_EQ(copy->name, "Shared Topic");
        EXPECT_EQ(copy->mapId, 1);
        EXPECT_EQ(idsOf(*copy).size(), 7u);
        for (const auto& id : idsOf(*copy)) EXPECT_TRUE(all.insert(id).second) << "an id was reused";
        // References point inside the copy.
        ASSERT_EQ(copy->siteNodes.size(), 2u);
        EXPECT_EQ(copy->siteNodes[0].subtopicId, copy->subtopics.at(0).id);
        EXPECT_EQ(copy->siteNodes[1].parentId, copy->siteNodes[0].id);
        EXPECT_EQ(copy->siteNodes[0].lastViewedPageId, copy->siteNodes[0].pages.at(1).id);
        // A pin stays; its place in the sender's pin order does not.
        EXPECT_TRUE(copy->siteNodes[0].pages[1].pinnedAt);
        EXPECT_FALSE(copy->siteNodes[0].pages[1].pinSortIndex);
    }
    EXPECT_EQ(graph->currentMapId.get(), 1);

    runSave(*graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 1"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages p JOIN site_nodes s ON p.site_node_id = s.id WHERE s.branch_id = '" + second.id.toString() + "'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE parent_id IS NOT NULL"), 3);

    // Pictures went to the cache once for each page that had none.
    EXPECT_EQ(savedHeroes.size(), 2u);
    EXPECT_EQ(savedHeroes["https://news.example/a"], "JPEG:https://news.example/a");
    EXPECT_FALSE(savedHeroes.count("https://news.example/b"));
}

TEST_F(ShareImportTest, ATopicOrAMapGoesIntoANewMapThatIsStoredAndShown) {
    makeCoordinator();
    // "Second" is taken by a map already: the new map gets a name of its own.
    ASSERT_TRUE(import(std::make_shared<ShareBundle>(topicBundle()), true, "second"));
    const auto& maps = graph->maps.get();
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_NE(maps[2].name, "second");
    EXPECT_EQ(graph->currentMapId.get(), maps[2].id);
    EXPECT_EQ(graph->branches().back().mapId, maps[2].id);

    auto mapBundle = sharing::ShareBundleBuilder::buildMap(mapRecord(1, "Research", ColorPalette::lagoon),
                                                           graph->branches(), false, "test", Date::now(),
                                                           sharing::ShareBundleBuilder::ImageLoader{}, keepAddress);
    mapBundle.mapPayload->map.colorPalette = ColorPalette::lagoon;
    ASSERT_TRUE(import(std::make_shared<ShareBundle>(mapBundle)));
    const auto& made = graph->maps.get().back();
    EXPECT_EQ(made.name, "Research");
    EXPECT_EQ(made.colorPalette, ColorPalette::lagoon);
    EXPECT_EQ(graph->currentMapId.get(), made.id);
    EXPECT_NE(made.dataStoreId, std::optional<Uuid>());

    runSave(*graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE id = " + std::to_string(made.id)), 1);
    // The map share held the source topic only (the first import went to another map).
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = " + std::to_string(made.id)), 1);
}

TEST_F(ShareImportTest, AMapOfHostileTextsIsWrittenOpenedAndImportedWithinTheProgramsBounds) {
    makeCoordinator();
    std::vector<SiteNode> nodes;
    for (const auto& text : kHostileTexts) {
        auto n = node("https://texts.example/" + std::to_string(nodes.size()), text);
        n.topic = text;
        n.pages[0].description = text;
        n.pages[0].tldrSummary = text;
        nodes.push_back(std::move(n));
    }
    addBranch(*graph, kHostileTexts[3], nodes);
    const auto bundle = sharing::ShareBundleBuilder::buildMap(mapRecord(1, kHostileTexts.back()), graph->branches(),
                                                              false, "test", Date::now(), {}, keepAddress);
    // The text written straight from the records is the bytes its document gives.
    EXPECT_EQ(bundle.payloadText, sharing::shareEncode(bundle.mapPayload->toJson()));

    const auto opened = open(writeShare(bundle, "texts.ombrelshare"));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(import(opened));
    // What travels is the text as valid UTF-8 (bytes that are not become U+FFFD), read
    // within the program's bounds: a name as one line, a text without its controls.
    const auto asUtf8 = [](const std::string& text) {
        return nlohmann::json::parse(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            .get<std::string>();
    };
    const auto travelled = [&](const std::string& text) { return platform::PageTitle::bounded(asUtf8(text)); };
    const auto travelledText = [&](const std::string& text) { return platform::PageDescription::bounded(asUtf8(text)); };
    // The share carries the topic as a stranger sees it (placeholder names replaced).
    const auto& sent = bundle.mapPayload->branches.back();
    const auto& imported = graph->branches().back();
    EXPECT_EQ(imported.mapId, graph->currentMapId.get());
    EXPECT_EQ(imported.name, travelled(sent.name));
    ASSERT_EQ(imported.siteNodes.size(), kHostileTexts.size());
    ASSERT_EQ(sent.siteNodes.size(), kHostileTexts.size());
    for (std::size_t i = 0; i < kHostileTexts.size(); ++i) {
        const auto& n = imported.siteNodes[i];
        const auto& s = sent.siteNodes[i];
        ASSERT_EQ(n.pages.size(), 1u);
        EXPECT_EQ(n.topic, travelled(s.topic)) << i;
        EXPECT_EQ(n.pages[0].title, travelled(s.pages[0].title)) << i;
        EXPECT_EQ(n.pages[0].description, travelledText(kHostileTexts[i])) << i;
        EXPECT_EQ(n.pages[0].tldrSummary, travelledText(kHostileTexts[i])) << i;
    }
    EXPECT_TRUE(failureTexts.empty());
}

TEST_F(ShareImportTest, FilesThatAreNoSharesAreRefusedWithATextTheUserIsShown) {
    makeCoordinator();
    std::filesystem::create_directory(dir / "folder.ombrelshare");
    std::ofstream(dir / "text.ombrelshare") << "not a zip";
    ASSERT_EQ(mkfifo((dir / "pipe.ombrelshare").c_str(), 0600), 0);
    auto damaged = sharing::ShareBundleWriter::write(topicBundle());
    damaged[damaged.size() / 2] ^= 0x55;
    std::ofstream(dir / "damaged.ombrelshare", std::ios::binary) << damaged;

    struct Case {
        const char* file;
        const char* shown;
    };
    const Case cases[] = {
        {"missing.ombrelshare", "The file does not exist."},
        {"folder.ombrelshare", "This is not a share file."},
        {"pipe.ombrelshare", "This is not a share file."},
        {"text.ombrelshare", "The file is not a share file."},
        {"damaged.ombrelshare", "damaged"},
    };
    for (const auto& c : cases) {
        failureTexts.clear();
        EXPECT_FALSE(open(dir / c.file)) << c.file;
        ASSERT_EQ(failureTexts.size(), 1u) << c.file;
        EXPECT_TRUE(failureTexts[0].starts_with("Couldn't open the share file: ")) << failureTexts[0];
        EXPECT_NE(failureTexts[0].find(c.shown), std::string::npos) << c.file << ": " << failureTexts[0];
    }
    EXPECT_EQ(graph->branches().size(), 1u);

    // A topic share for a map that is gone changes nothing and says so.
    failureTexts.clear();
    graph->currentMapId.set(99);
    EXPECT_FALSE(import(std::make_shared<ShareBundle>(topicBundle())));
    EXPECT_EQ(graph->branches().size(), 1u);
    ASSERT_EQ(failureTexts.size(), 1u);
    EXPECT_EQ(failureTexts[0], "The share could not be imported: The map to import into no longer exists.");
}

TEST(ShareImporter, ReferencesOutsideTheShareAreClearedAndRepeatedRecordsLeftOut) {
    Branch topic("T", 5, 2, 1.5);
    topic.resurrectedFromBranchId = Uuid::random();
    Subtopic inner("Inner", Uuid::random());  // its parent is not in the share
    SiteNode first(std::vector<Page>{Page(*Url::parse("https://a.example/"), "A")});
    first.parentId = Uuid::random();
    first.subtopicId = Uuid::random();
    first.lastViewedPageId = Uuid::random();
    Page missing(*Url::parse("https://a.example/missing"), "Missing");
    first.pages.push_back(missing);
    first.pages.back().startupSortIndex = 2;
    SiteNode again = first;  // the same site node twice
    SiteNode second(std::vector<Page>{first.pages[0]});  // lists a page of the first again
    std::vector<Page> pages{first.pages[0]};
    topic.prunedSiteNodeIdsAtClose = {second.id, Uuid::random()};

    const Branch out = ShareImporter::remapTopic(topic, {inner}, {first, again, second}, pages);
    EXPECT_NE(out.id, topic.id);
    EXPECT_EQ(out.mapId, 0);
    EXPECT_EQ(out.colorIndex, 2);
    EXPECT_EQ(out.angle, 1.5);
    EXPECT_FALSE(out.resurrectedFromBranchId);
    ASSERT_EQ(out.subtopics.size(), 1u);
    EXPECT_FALSE(out.subtopics[0].parentId);
    ASSERT_EQ(out.siteNodes.size(), 2u);
    EXPECT_FALSE(out.siteNodes[0].parentId);
    EXPECT_FALSE(out.siteNodes[0].subtopicId);
    EXPECT_FALSE(out.siteNodes[0].lastViewedPageId);
    ASSERT_EQ(out.siteNodes[0].pages.size(), 1u);  // the page missing from the list is left out
    EXPECT_NE(out.siteNodes[0].pages[0].id, pages[0].id);
    EXPECT_TRUE(out.siteNodes[1].pages.empty());  // a page goes into one site node only
    EXPECT_EQ(out.prunedSiteNodeIdsAtClose, std::vector<Uuid>{out.siteNodes[1].id});

    // The sheet's texts for a share with neither payload.
    ShareBundle empty;
    empty.manifest.kind = sharing::ShareKind::map;
    EXPECT_EQ(sharing::share_import_texts::title(empty), "Import map \"\"");
    EXPECT_TRUE(sharing::share_import_texts::subtitle(empty).starts_with("A map with 0 topics, 0 pages. Shared on "));
    EXPECT_EQ(sharing::share_import_texts::suggestedNewMapName(empty), "Imported");
    EXPECT_THROW(ShareImporter::prepare(empty), sharing::ShareError);
}

TEST(ShareImporter, EachTopicOfAMapShareTakesTheRecordsItsOwnListsNameInFlatListOrder) {
    const auto pageAt = [](const std::string& title) { return Page(*Url::parse("https://" + title + ".example/"), title); };
    Subtopic s1("s1"), s2("s2");
    Page p1 = pageAt("p1"), p2 = pageAt("p2"), p3 = pageAt("p3"), p4 = pageAt("p4");
    Page p1Again = p1;  // one page id listed twice: the later record wins
    p1Again.title = "p1-later";
    SiteNode n1(std::vector<Page>{p1}), n2(std::vector<Page>{p2}), n3(std::vector<Page>{p3}), n4(std::vector<Page>{p4});
    sharing::MapPayload payload;
    payload.map.name = "Shared";
    payload.subtopics = {s1, s2};
    payload.siteNodes = {n1, n2, n3, n4};
    payload.pages = {p1, p2, p3, p1Again, p4};
    // The topics' own lists say which records are theirs; their order there does not
    // count. The second topic names n2 as the first does; nothing names s2, n4 or p4.
    Branch a("a", 1, 0, 0), b("b", 1, 1, 0), c("c", 1, 2, 0);
    a.subtopics = {s1};
    a.siteNodes = {n2, n1};
    b.siteNodes = {n3, n2, n3};
    payload.branches = {a, b, c};
    ShareBundle bundle;
    bundle.manifest.kind = sharing::ShareKind::map;
    bundle.mapPayload = payload;

    /// A topic as "subtopics | each site node's page titles".
    const auto describe = [](const Branch& topic) {
        std::string text;
        for (const auto& s : topic.subtopics) text += s.name + " ";
        text += "|";
        for (const auto& n : topic.siteNodes) {
            text += " [";
            for (const auto& p : n.pages) text += p.title + (&p == &n.pages.back() ? "" : ",");
            text += "]";
        }
        return text;
    };
    const struct {
        const char* topic;
        const char* expected;
    } cases[] = {
        {"a", "s1 | [p1-later] [p2]"},
        {"b", "| [p2] [p3]"},
        {"c", "|"},
    };
    const auto prepared = ShareImporter::prepare(bundle);
    ASSERT_EQ(prepared.branches.size(), std::size(cases));
    std::set<Uuid> ids;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].topic);
        EXPECT_EQ(prepared.branches[i].name, cases[i].topic);
        EXPECT_EQ(describe(prepared.branches[i]), cases[i].expected);
        const auto& topic = prepared.branches[i];
        ids.insert(topic.id);
        for (const auto& s : topic.subtopics) ids.insert(s.id);
        for (const auto& n : topic.siteNodes) {
            ids.insert(n.id);
            for (const auto& p : n.pages) ids.insert(p.id);
        }
    }
    // The site node and page two topics take are two records, each under an id of its own.
    EXPECT_EQ(ids.size(), 3u + 1u + 4u + 4u);
    for (const auto& old : {a.id, s1.id, n1.id, n2.id, n3.id, p1.id, p2.id, p3.id}) EXPECT_EQ(ids.count(old), 0u);
}

TEST(ShareImportLinks, ADownloadAddressIsTheLinkOrItsHttpsShareFile) {
    struct Case {
        const char* link;
        const char* download;  // null: refused
    };
    const Case cases[] = {
        {"https://share.example/s/Ab3?x=1#top", "https://share.example/s/Ab3.ombrelshare"},
        {"http://share.example:8080/s/Ab3", "https://share.example/s/Ab3.ombrelshare"},
        {"http://127.0.0.1:9/files/x.ombrelshare", "http://127.0.0.1:9/files/x.ombrelshare"},
        {"ombrel:share", nullptr},
        {"ftp://share.example/s/Ab3", nullptr},
    };
    for (const auto& c : cases) {
        std::string problem;
        const auto url = ImportCoordinator::downloadURL(*Url::parse(c.link), problem);
        if (!c.download) {
            EXPECT_FALSE(url) << c.link;
            EXPECT_FALSE(problem.empty()) << c.link;
            continue;
        }
        ASSERT_TRUE(url) << c.link;
        EXPECT_EQ(url->absoluteString(), c.download);
    }
}

TEST_F(ShareImportTest, AShareLinkIsFetchedReadAndImported) {
    makeCoordinator();
    const std::string archive = sharing::ShareBundleWriter::write(topicBundle());
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target == "/s/good.ombrelshare") {
            response.body = archive;
        } else if (request.target == "/s/junk.ombrelshare") {
            response.body = "<html>not a share</html>";
        } else {
            response.status = 404;
        }
        return response;
    });

    awaitTask(scheduler, finishing(coordinator->openFromURL(*Url::parse(server.url("/s/gone.ombrelshare")))));
    awaitTask(scheduler, finishing(coordinator->openFromURL(*Url::parse(server.url("/s/junk.ombrelshare")))));
    EXPECT_FALSE(coordinator->pendingBundle.get());
    ASSERT_EQ(failureTexts.size(), 2u);
    EXPECT_EQ(failureTexts[0], "This share is not available (HTTP 404). It may have expired.");
    EXPECT_EQ(failureTexts[1], "Couldn't load the share: The file is not a share file.");

    awaitTask(scheduler, finishing(coordinator->openFromURL(*Url::parse(server.url("/s/good.ombrelshare")))));
    ASSERT_TRUE(coordinator->pendingBundle.get());
    ASSERT_TRUE(import(coordinator->pendingBundle.get()));
    EXPECT_EQ(graph->branches().size(), 2u);
    runSave(*graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches"), 2);
}

}  // namespace
}  // namespace ombrel::test
