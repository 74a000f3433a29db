/*
 * Checks how imported links are clustered into topics and how oversized boxes of a plan are split,
 * comparing with the plain organiser where clustering does not take place. The fixture creates one
 * ImportClustering on first use, wraps the word embedder so that each call records its thread, and
 * awaits tasks through the scheduler. Tests steer a run through the embedder's state and the
 * backend, both set before the call they affect. Twelve is the limit throughout: twelve distinct
 * links need no embedding, and a box is split from thirteen.
 */
#include "Services/Import/ImportClustering.h"

#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Models/ImportProgress.h"
#include "Support/AwaitTask.h"
#include "Support/ImportItems.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/NamingAIBackend.h"
#include "Support/TempDir.h"
#include "Support/TinyMiniLMModel.h"
#include "Support/WordEmbedder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

namespace ombrel {
namespace import_clustering_tests {

// No word occurs in two themes, so word overlap alone separates them. Helpers pick a theme by
// remainder, which ties the order to the expected results.
const std::vector<std::string> kThemes = {"pasta sauce recipe", "football league match", "python code compiler",
                                          "mountain hiking trail", "piano music concert"};

/// `count` open tabs on `sites` sites, tab i about theme i % 5.
std::vector<ImportedItem> tabs(std::size_t count, std::size_t sites) {
    std::vector<ImportedItem> items;
    for (std::size_t i = 0; i < count; ++i) {
        // When the number of sites is a multiple of five, the tabs of a site share a theme: with
        // 40 sites, tabs 3 and 43 are both on site3 and about hiking. The path keeps addresses
        // distinct.
        items.push_back(test::tab("https://site" + std::to_string(i % sites) + ".com/" + std::to_string(i),
                                  kThemes[i % kThemes.size()] + " " + std::to_string(i)));
    }
    return items;
}

// The theme moves on with each page, so a site with several pages covers several subjects: site 1
// starts with themes 1, 2 and 3.
PlanSiteNode siteNode(std::size_t i, std::size_t pages) {
    PlanSiteNode node{"site" + std::to_string(i) + ".org", {}, Uuid::random()};
    for (std::size_t p = 0; p < pages; ++p) {
        node.pages.push_back(PlanPage{test::url("https://" + node.domain + "/" + std::to_string(p)),
                                      kThemes[(i + p) % kThemes.size()], std::nullopt, std::nullopt});
    }
    return node;
}

// Different values of `from` keep the domains of several boxes in one plan apart.
std::vector<PlanSiteNode> siteNodes(std::size_t count, std::size_t pagesEach, std::size_t from = 0) {
    std::vector<PlanSiteNode> nodes;
    for (std::size_t i = from; i < from + count; ++i) nodes.push_back(siteNode(i, pagesEach));
    return nodes;
}

// Counts at every depth, since splitting a box can move its sites into nested subtopics.
std::size_t sitesIn(const PlanSubtopic& subtopic) {
    std::size_t count = subtopic.siteNodes.size();
    for (const auto& child : subtopic.subtopics) count += sitesIn(child);
    return count;
}

class ImportClusteringTest : public test::MainSchedulerTest {
protected:
    ImportClustering& clustering() {
        if (!clustering_) {
            // The backend is fetched through a function, so a test can assign it after this object
            // is built. The embedder wrapper is fixed here, and tests change its behaviour through
            // the shared state.
            clustering_ = std::make_unique<ImportClustering>(
                recordingEmbedder(), [this] { return backend; }, &progress);
        }
        return *clustering_;
    }
    TextEmbedder recordingEmbedder() {
        auto inner = embedder.embedder();
        // The wrapper holds a plain pointer to the fixture and must not outlive it.
        return [inner, this](std::string_view text) {
            {
                // The lock covers the insertion alone; the embedding runs outside it.
                std::lock_guard lock(threadsMutex);
                threads.insert(std::this_thread::get_id());
            }
            return inner(text);
        };
    }
    template <typename T>
    test::TaskOutcome<T> await(platform::Task<T> task) {
        return test::awaitTask(scheduler, std::move(task));
    }

    test::WordEmbedder embedder;
    std::shared_ptr<AIBackend> backend;
    ImportProgress progress;
    std::mutex threadsMutex;
    std::set<std::thread::id> threads;
    // Declared last and so destroyed first, while the embedder, backend, progress and thread set
    // its callbacks use still exist.
    std::unique_ptr<ImportClustering> clustering_;
};

TEST_F(ImportClusteringTest, TwelveDistinctLinksAreOrganisedWithoutTheEmbedder) {
    auto items = tabs(12, 12);
    // One addition repeats an item outright; the other differs from tab 4 only in the host's
    // letter case, the fragment and the title. The fourteen entries are twelve distinct links, so
    // the limit applies after duplicates are dropped.
    items.push_back(items[3]);
    items.push_back(test::tab("https://SITE4.com/4#top", "duplicate"));
    const auto outcome = await(clustering().pageClusterIntoTopics(items, "Imported"));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    EXPECT_EQ(*outcome.value, import_organizer::organize(items, "Imported"));
    // Zero calls means that even the probe was left out.
    EXPECT_EQ(embedder.state->calls.load(), 0);
}

TEST_F(ImportClusteringTest, ThirteenLinksAreClusteredOffTheMainThreadAndNamedByTheBackend) {
    auto naming = std::make_shared<test::NamingAIBackend>();
    // Numbered answers make the order visible: topic i must carry the answer to request i.
    naming->answer = [](std::size_t n, const test::NamingAIBackend::Request&) -> std::optional<std::string> {
        return "Named " + std::to_string(n);
    };
    backend = naming;
    const auto items = tabs(80, 40);
    const auto outcome = await(clustering().pageClusterIntoTopics(items, "Imported"));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    const ImportPlan& plan = *outcome.value;
    EXPECT_EQ(plan.mapName, "Imported");
    // A range, because the exact number of clusters is up to the algorithm.
    ASSERT_GE(plan.topics.size(), 2u);
    EXPECT_LE(plan.topics.size(), 8u);
    std::size_t pages = 0;
    for (std::size_t i = 0; i < plan.topics.size(); ++i) {
        EXPECT_EQ(plan.topics[i].name, "Named " + std::to_string(i));
        pages += import_plan::pageCount(plan.topics[i]);
    }
    EXPECT_EQ(pages, items.size());
    EXPECT_EQ(naming->requests.size(), plan.topics.size());
    EXPECT_EQ(progress.state.get().stage, ImportProgress::Stage::refining);
    // The probe and one embedding per page, none on the main thread.
    EXPECT_EQ(embedder.state->calls.load(), 81);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    // One id in the set: the probe and the page embeddings all ran on the same worker thread.
    EXPECT_EQ(threads.size(), 1u);
}

TEST_F(ImportClusteringTest, TheSentenceModelFilesPagesOfOneSubjectTogether) {
    test::TempDir folder;
    const std::vector<std::string> words = {"pasta", "sauce", "recipe", "football", "league", "match", "python", "code", "compiler",
             "mountain", "hiking", "trail", "piano", "music", "concert"};
    // A fatal failure inside the helper leaves only the helper; without this wrapper the test
    // would go on with an incomplete model.
    ASSERT_NO_FATAL_FAILURE(test::writeBagOfWordsMiniLMModel(folder.path(), words, true));
    MiniLMEmbeddingService model(folder.path());
    ASSERT_TRUE(model.load());
    // The lambda refers to the model, which is declared earlier and so outlives this object. With
    // no backend, topics are named by keyword.
    ImportClustering real([&model](std::string_view text) { return model.embed(text); }, nullptr, &progress);

    // 35 sites, each about one of the five subjects, two pages each.
    std::vector<ImportedItem> items;
    for (std::size_t site = 0; site < 35; ++site) {
        for (int page = 0; page < 2; ++page) {
            items.push_back(test::tab("https://site" + std::to_string(site) + ".com/" + std::to_string(page),
                                      kThemes[site % kThemes.size()]));
        }
    }
    const auto outcome = await(real.pageClusterIntoTopics(items, "Imported"));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    std::set<std::string> names;
    for (const auto& topic : outcome.value->topics) {
        names.insert(topic.name);
        std::set<std::string> subjects;
        for (const auto& page : import_plan::allPages(topic)) subjects.insert(page.title);
        // A single distinct title shows that no other subject was mixed in.
        EXPECT_EQ(subjects.size(), 1u) << topic.name;
        // Seven of the 35 sites share each subject and have two pages each, so fourteen pages also
        // rule out a subject split over two topics.
        EXPECT_EQ(import_plan::pageCount(topic), 14u) << topic.name;
    }
    // The three words of a theme are equally frequent and equally distinctive, so the
    // alphabetically first one becomes the name: "code" comes before "compiler" and "python".
    EXPECT_EQ(names, (std::set<std::string>{"Pasta", "Football", "Code", "Hiking", "Concert"}));
}

TEST_F(ImportClusteringTest, WithoutTheModelOrWithAPageThatFailsTheLinksAreOrganisedAsReceived) {
    const auto items = tabs(30, 30);
    embedder.state->available = false;
    auto outcome = await(clustering().pageClusterIntoTopics(items, "Imported"));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    EXPECT_EQ(*outcome.value, import_organizer::organize(items, "Imported"));
    EXPECT_EQ(embedder.state->calls.load(), 1) << "only the probe";

    embedder.state->available = true;
    auto withFailure = items;
    // One page of thirty without a vector is enough to give up clustering for the whole import,
    // not just for that page.
    withFailure[20].title = "refused";
    embedder.state->refusedWord = "refused";
    outcome = await(clustering().pageClusterIntoTopics(withFailure, "Imported"));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    EXPECT_EQ(*outcome.value, import_organizer::organize(withFailure, "Imported"));
    // A successful run ends in the refining stage, so the failed one must have stopped before it.
    EXPECT_NE(progress.state.get().stage, ImportProgress::Stage::refining);
}

TEST_F(ImportClusteringTest, CancellingStopsTheClusteringJob) {
    platform::CancellationSource cancel;
    embedder.state->callbackAt = 10;
    // Cancels from within the embedder, so the job is already under way when the token changes.
    embedder.state->callback = [&] { cancel.cancel(); };
    const auto outcome = await(clustering().pageClusterIntoTopics(tabs(200, 100), "Imported", cancel.token()));
    EXPECT_TRUE(outcome.threw<platform::CancelledError>()) << outcome.errorText();
    // A full run would take 201 calls. Eleven allows one more after the cancellation, so the token
    // has to be checked between pages and not only at the end.
    EXPECT_LE(embedder.state->calls.load(), 11);
}

TEST_F(ImportClusteringTest, SubdivisionWithoutTheModelIsTheAlphabeticalBuckets) {
    embedder.state->available = false;
    ImportPlan plan{"Map", {PlanTopic{"Folder", {}, siteNodes(30, 1), false, Uuid::random()}}};
    const auto outcome = await(clustering().semanticallySubdivide(plan));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    // The fallback splits at the same limit of twelve as the clustering.
    EXPECT_EQ(*outcome.value, import_organizer::subdivideOversizedNodes(plan, 12));
    EXPECT_EQ(await(clustering().semanticallySubdivide(ImportPlan{"Empty", {}})).value, (ImportPlan{"Empty", {}}));
}

TEST_F(ImportClusteringTest, SubdivisionClustersTheHoldingTopicAndSplitsOversizedBoxes) {
    // A holding topic is measured by its pages: this one is exactly at the limit, the next one
    // just above it.
    const auto twelvePages = siteNodes(4, 3);  // 12 pages
    const auto thirteenPages = siteNodes(13, 1, 100);
    PlanSubtopic child{"Child", {}, siteNodes(13, 1, 200), Uuid::random()};
    // Small has five sites of its own, but eighteen with its child. Were the child's counted, it
    // would be split as well.
    PlanSubtopic small{"Small", {child}, siteNodes(5, 1, 300), Uuid::random()};
    const ImportPlan plan{
        "Map",
        {PlanTopic{"Open Tabs / Unfiled", {}, twelvePages, true, std::nullopt},
         PlanTopic{"Unfiled big", {}, thirteenPages, true, std::nullopt},
         PlanTopic{"Twelve", {small}, siteNodes(12, 1, 400), false, Uuid::random()},
         PlanTopic{"Thirteen", {PlanSubtopic{"Kept", {}, siteNodes(2, 1, 500), std::nullopt}}, siteNodes(13, 1, 600),
                   false, Uuid::random()}}};
    const auto outcome = await(clustering().semanticallySubdivide(plan));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    const auto& topics = outcome.value->topics;
    // The checks below index topics 0 to 3.
    ASSERT_EQ(topics.size(), 4u);

    // Twelve pages: the holding topic stays exactly as it was.
    EXPECT_EQ(topics[0], plan.topics[0]);
    // Thirteen pages: a filed topic of the same name holding only the page clusters.
    EXPECT_EQ(topics[1].name, "Unfiled big");
    EXPECT_FALSE(topics[1].isUnfiled);
    EXPECT_TRUE(topics[1].siteNodes.empty());
    EXPECT_FALSE(topics[1].subtopics.empty());
    // Twelve sites of its own: kept beside the subtopics; the small subtopic stays whole
    // (its child's sites do not count) while the oversized child is split.
    EXPECT_EQ(topics[2].siteNodes, plan.topics[2].siteNodes);
    // The topic had an id before; once rebuilt it carries none, even though its own sites stayed
    // in place.
    EXPECT_FALSE(topics[2].sourceBranchId);
    ASSERT_EQ(topics[2].subtopics.size(), 1u);
    const auto& smallAfter = topics[2].subtopics[0];
    EXPECT_EQ(smallAfter.siteNodes, small.siteNodes);
    EXPECT_FALSE(smallAfter.sourceSubtopicId);
    ASSERT_EQ(smallAfter.subtopics.size(), 1u);
    EXPECT_EQ(smallAfter.subtopics[0].name, "Child");
    EXPECT_TRUE(smallAfter.subtopics[0].siteNodes.empty());
    // The thirteen sites now lie below the child at a depth the clustering chose, hence the
    // recursive count.
    EXPECT_EQ(sitesIn(smallAfter.subtopics[0]), 13u);
    // Thirteen sites of its own: all move into new subtopics placed before the old ones.
    EXPECT_TRUE(topics[3].siteNodes.empty());
    ASSERT_GE(topics[3].subtopics.size(), 2u);
    EXPECT_EQ(topics[3].subtopics.back().name, "Kept");
    std::size_t moved = 0;
    // Leaves out the last entry, "Kept". Writing i + 1 on the left avoids size() - 1, which would
    // wrap round for an empty list.
    for (std::size_t i = 0; i + 1 < topics[3].subtopics.size(); ++i) moved += sitesIn(topics[3].subtopics[i]);
    EXPECT_EQ(moved, 13u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

}  // namespace import_clustering_tests
}  // namespace ombrel
