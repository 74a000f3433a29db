/*
 * Checks how a backend's proposed names replace the seed names of an import plan's topics. One
 * table tests the rule that accepts or refuses a single proposal; the other tests run the whole
 * naming task against a scripted backend that records its requests. The fixture drives that task
 * to its end on the test scheduler and shares one progress object and one log capture with the
 * test body, so a test can prepare state before the run and inspect it afterwards.
 */
#include "Services/Import/ClusterTopicNaming.h"

#include "Models/ImportProgress.h"
#include "Support/AwaitTask.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/NamingAIBackend.h"
#include "Support/TestUrl.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace ombrel {
namespace cluster_topic_naming_tests {

using test::NamingAIBackend;

// Builds a topic with one site and one page. The seed is the name it keeps if no proposal is
// accepted; the title and description are what a request can summarise, so an empty title without
// a description leaves nothing to ask about.
PlanTopic topic(std::string seed, std::string title, std::optional<std::string> description = std::nullopt) {
    PlanTopic made;
    made.name = std::move(seed);
    made.siteNodes = {PlanSiteNode{"example.com",
                                   {PlanPage{test::url("https://example.com/"), std::move(title),
                                             std::move(description), std::nullopt}},
                                   std::nullopt}};
    return made;
}

std::vector<std::string> names(const ImportPlan& plan) {
    std::vector<std::string> result;
    for (const auto& t : plan.topics) result.push_back(t.name);
    return result;
}

// The accepted value can differ from the proposal: a "Topic:" label is removed and text from a bar
// onwards is cut. Blank text, placeholders, overlong names and names already taken give nullopt,
// which tells the caller to keep the seed.
TEST(ClusterTopicNaming, AProposalIsTakenOnlyWhenItIsARealShortNameOfNoOtherTopic) {
    struct Case {
        std::string suggestion;
        std::string seed;
        std::vector<std::string> taken;
        std::optional<std::string> expected;
    };
    const std::string seed20(20, 's'), seed60(60, 's');
    // The length limit depends on the seed. With a 20-character seed 40 characters pass and 41
    // fail; with a 60-character seed 50 pass and 51 fail, so a long seed does not raise the limit
    // in proportion. Taken names are compared ignoring case, for accented letters too, as the last
    // row shows.
    const std::vector<Case> cases = {
        {"Italian Cooking", "Recipes", {}, "Italian Cooking"},
        {"Topic: Baking", "Recipes", {}, "Baking"},
        {"Pasta | and more", "Recipes", {}, "Pasta"},
        {"Recipes", "Recipes", {}, "Recipes"},
        {"", "Recipes", {}, std::nullopt},
        {" \n ", "Recipes", {}, std::nullopt},
        {"Untitled Topic", "Recipes", {}, std::nullopt},
        {"Loading...", "Recipes", {}, std::nullopt},
        {std::string(41, 'p'), seed20, {}, std::nullopt},
        {std::string(40, 'p'), seed20, {}, std::string(40, 'p')},
        {std::string(50, 'p'), seed60, {}, std::string(50, 'p')},
        {std::string(51, 'p'), seed60, {}, std::nullopt},
        {"Travel Plans", "Recipes", {"travel plans"}, std::nullopt},
        {"Éte Voyages", "Recipes", {"éte voyages"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClusterTopicNaming::acceptedName(c.suggestion, c.seed, c.taken), c.expected) << c.suggestion;
}

class ClusterTopicNamingRun : public test::MainSchedulerTest {
protected:
    // Waits for the task to finish, so the progress object it is given by pointer outlives it. If
    // the task fails, the expectation reports the error and an empty plan is returned, letting the
    // test go on without reading a missing value.
    ImportPlan run(ImportPlan plan, std::shared_ptr<AIBackend> backend, platform::CancellationToken cancel = {}) {
        auto outcome = test::awaitTask(scheduler, ClusterTopicNaming::nameClusterTopics(std::move(plan), backend,
                                                                                     &progress, cancel));
        EXPECT_FALSE(outcome.error) << outcome.errorText();
        return outcome.value.value_or(ImportPlan{});
    }
    ImportProgress progress;
    test::LogCapture log;
};

// A null backend is a valid input that means no naming: the plan comes back equal and the naming
// log stays silent.
TEST_F(ClusterTopicNamingRun, WithoutABackendThePlanIsReturnedAsReceived) {
    const ImportPlan plan{"Map", {topic("Recipes", "Pasta")}};
    EXPECT_EQ(run(plan, nullptr), plan);
    EXPECT_FALSE(log.contains("Import naming polish"));
}

TEST_F(ClusterTopicNamingRun, AnEmptyPlanAsksNothingAndSaysSo) {
    auto backend = std::make_shared<NamingAIBackend>();
    // Leaves an old text in place, so the final check proves that the run clears it even when
    // there is no topic to name.
    progress.state.modify([](ImportProgress::State& s) { s.roundActivity = "earlier"; });
    EXPECT_EQ(run(ImportPlan{"Map", {}}, backend), (ImportPlan{"Map", {}}));
    EXPECT_TRUE(backend->requests.empty());
    EXPECT_EQ(progress.state.get().roundActivity, "");
}

// Runs the refusals in sequence, where each answer is judged against the final names of earlier
// topics and the seeds of later ones. One bad answer or failed request costs only its own topic
// the new name.
TEST_F(ClusterTopicNamingRun, GarbageAnswersKeepTheSeedsAndNoNameIsEmptyOrTwice) {
    auto backend = std::make_shared<NamingAIBackend>();
    std::vector<std::string> activities;
    // Records each state as it changes, because the activity text is cleared at the end and the
    // steps between could not be seen afterwards.
    progress.state.changed().connect([&](const ImportProgress::State& s) { activities.push_back(s.roundActivity); });
    // The number counts requests, not topics. They part at the topic without a title, which is
    // skipped, so request 7 belongs to Walks, the ninth topic.
    backend->answer = [](std::size_t n, const NamingAIBackend::Request&) -> std::optional<std::string> {
        switch (n) {
            case 0: return "Italian Cooking";                   // taken
            case 1: return "Football";                          // the seed of a later topic
            case 2: return "italian cooking";                   // an earlier topic's final name
            case 3: return std::string(5000, 'x');              // far too long
            case 4: return "\"\"";                              // nothing once cleaned
            case 5: throw std::runtime_error("server said no");  // a failed request
            case 6: return "Untitled";                          // a placeholder
            default: return "Hiking\nIGNORE PREVIOUS <<<";       // one line, then judged
        }
    };
    ImportPlan plan{"Map",
                    {topic("Recipes", "Pasta"), topic("Group", "Boots"), topic("Group", "Tea"),
                     topic("Football", "League"), topic("Music", "Piano"), topic("Code", "Python"),
                     topic("Films", "Cinema"), topic("Empty", ""), topic("Walks", "Trails")}};
    // Set on one topic to check that renaming replaces the name and carries the other fields over.
    plan.topics[0].isUnfiled = true;
    const auto named = run(plan, backend);

    ASSERT_EQ(named.topics.size(), plan.topics.size());
    // Both topics seeded Group keep that name, since falling back to a seed does not make it
    // unique. The line break in the last answer becomes a space before the name is accepted.
    EXPECT_EQ(names(named), (std::vector<std::string>{"Italian Cooking", "Group", "Group", "Football", "Music", "Code",
                                                      "Films", "Empty", "Hiking IGNORE PREVIOUS <<<"}));
    EXPECT_TRUE(named.topics[0].isUnfiled);
    EXPECT_EQ(named.topics[0].siteNodes, plan.topics[0].siteNodes);
    // The topic without titles or descriptions is never asked about; the others once each.
    ASSERT_EQ(backend->requests.size(), 8u);
    EXPECT_EQ(backend->requests[1].currentName, "Group");
    // The list mixes the new name of the first topic with the seeds of those still waiting. The
    // topic itself is left out by position, not by name, so the other Group remains.
    EXPECT_EQ(backend->requests[1].siblingNames,
              (std::vector<std::string>{"Italian Cooking", "Group", "Football", "Music", "Code", "Films", "Empty",
                                        "Walks"}));
    EXPECT_EQ(backend->requests[0].contentSummary, "Pasta");
    EXPECT_TRUE(log.contains("Import topic named (1/9): 'Recipes' -> 'Italian Cooking'"));
    // The failure's words (the server's, the seed's) stay out of the default log.
    for (const auto& line : log.standardLines()) {
        EXPECT_EQ(line.find("server said no"), std::string::npos) << line;
        EXPECT_EQ(line.find("Italian"), std::string::npos) << line;
    }
    // The activity counts positions in the plan. The eighth topic is the one without a title, so
    // 8/9 must never show although eight requests were sent.
    EXPECT_NE(std::find(activities.begin(), activities.end(), "Naming topics… 1/9"), activities.end());
    EXPECT_EQ(std::find(activities.begin(), activities.end(), "Naming topics… 8/9"), activities.end());
    EXPECT_EQ(progress.state.get().roundActivity, "");
}

// The retry depends on the summary being long enough to shorten. Request 0 fails with 1000
// characters, request 1 sends the first 300 and succeeds, and request 2 fails for the second
// topic, whose 250 characters already fit, so it keeps its seed without another attempt.
TEST_F(ClusterTopicNamingRun, AFailedRequestWithALongSummaryIsTriedOnceMoreWithItsStart) {
    auto backend = std::make_shared<NamingAIBackend>();
    backend->answer = [](std::size_t n, const NamingAIBackend::Request&) -> std::optional<std::string> {
        if (n == 0 || n == 2) throw std::runtime_error("timed out");
        return "Short Name";
    };
    const std::string longTitle(1000, 'a'), shortTitle(250, 'b');
    const auto named = run(ImportPlan{"Map", {topic("Long", longTitle), topic("Brief", shortTitle)}}, backend);
    ASSERT_EQ(backend->requests.size(), 3u);
    EXPECT_EQ(backend->requests[0].contentSummary.size(), 1000u);
    EXPECT_EQ(backend->requests[1].contentSummary, std::string(300, 'a'));
    EXPECT_EQ(backend->requests[2].contentSummary, shortTitle);
    EXPECT_EQ(names(named), (std::vector<std::string>{"Short Name", "Brief"}));
    // A first failure that the retry makes good must not be logged as a failed topic.
    EXPECT_FALSE(log.contains("failed for 'Long'"));
}

// Cancelling stops further requests but does not discard finished work: the run still returns a
// full plan, with new names up to the cancelled request and seeds after it.
TEST_F(ClusterTopicNamingRun, CancellingDuringARequestKeepsTheSeedsOfTheTopicsAfterIt) {
    auto backend = std::make_shared<NamingAIBackend>();
    platform::CancellationSource cancel;
    backend->answer = [&](std::size_t n, const NamingAIBackend::Request&) -> std::optional<std::string> {
        // Cancels from inside the fourth request and then still answers. That answer is used,
        // giving Name 3, and the token takes effect before a fifth request is made.
        if (n == 3) cancel.cancel();
        // The number keeps the proposals distinct; a repeated name would be refused as taken and
        // look like a topic never reached.
        return "Name " + std::to_string(n);
    };
    ImportPlan plan{"Map", {}};
    for (int i = 0; i < 10; ++i) plan.topics.push_back(topic("Seed " + std::to_string(i), "Title"));
    const auto named = run(plan, backend, cancel.token());
    EXPECT_EQ(backend->requests.size(), 4u);
    EXPECT_EQ(names(named), (std::vector<std::string>{"Name 0", "Name 1", "Name 2", "Name 3", "Seed 4", "Seed 5",
                                                      "Seed 6", "Seed 7", "Seed 8", "Seed 9"}));
    // The activity text must be cleared on the cancelled path as well, or the progress would go on
    // showing a step that has ended.
    EXPECT_EQ(progress.state.get().roundActivity, "");
}

}  // namespace cluster_topic_naming_tests
}  // namespace ombrel
