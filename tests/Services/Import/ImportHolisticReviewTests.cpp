/*
 * Checks holisticReorganize, which sends a digest of an import plan to an AI backend, applies the
 * JSON moves in the answer and asks again while a pass still changes the plan. The tests script
 * the backend's answers by request number, run the task to its end on the fixture's scheduler
 * through review(), then compare the returned plan, the prompts the backend recorded and the
 * progress state. These runs start from the plan of reviewPlan(), so the expected names follow
 * from its two filed topics and one unfiled one.
 */
#include "Services/Import/ImportHolisticReview.h"

#include "Services/AI/AIText.h"
#include "Services/BrowserImport/ImportReorganizer.h"
#include "Services/Import/AssistService.h"
#include "Support/AwaitTask.h"
#include "Support/ImportItems.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/PromptScriptedBackend.h"
#include "Support/TestUrl.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// One topic holding one site with one page, which is why the digest lines checked below read "(1
// page)".
PlanTopic reviewTopic(const std::string& name, const std::string& domain, bool unfiled = false) {
    PlanSiteNode node{domain, {PlanPage{test::url("https://" + domain + "/"), "Home of " + domain, std::nullopt, std::nullopt}}, std::nullopt};
    return PlanTopic{name, {}, {node}, unfiled, std::nullopt};
}

ImportPlan reviewPlan() {
    return ImportPlan{"Map", {reviewTopic("Cooking", "food.com"), reviewTopic("Travel", "trip.com"),
                              reviewTopic("Miscellaneous", "misc.com", true)}};
}

class ImportHolisticReviewTest : public test::MainSchedulerTest {
protected:
    // A failed task is reported here and then yields an empty plan, so the caller's comparisons
    // still run. ASSERT_FALSE could not be used, since it needs a function that returns void.
    ImportPlan review(ImportPlan plan, std::shared_ptr<AIBackend> backend) {
        auto outcome = test::awaitTask(scheduler, holisticReorganize(std::move(plan), std::move(backend), progress));
        EXPECT_FALSE(outcome.error) << outcome.errorText();
        return outcome.value.value_or(ImportPlan{});
    }
    ImportProgress progress;
};

TEST_F(ImportHolisticReviewTest, PassesGoOnUntilNothingChangesAtMostFourTimes) {
    struct Case {
        const char* what;
        test::PromptScriptedBackend::Script script;
        std::size_t requests;
        std::vector<std::string> topics;
    };
    // Each answer must name the topic as the pass before left it, or the rename would miss.
    // Request 0 turns "Cooking" into "Food 0", request 1 turns "Food 0" into "Food 1", and so on;
    // the fourth and last request, n = 3, leaves "Food 3".
    const auto renameTo = [](std::size_t n) {
        return R"({"moves":[{"op":"renameTopic","topic":")" + std::string(n == 0 ? "Cooking" : "Food " + std::to_string(n - 1)) +
               R"(","name":"Food )" + std::to_string(n) + "\"}]}";
    };
    // A pass whose moves are refused or miss their target counts as no change, so those cases end
    // after one request. Merging Travel into Cooking would leave one filed topic, under the floor
    // of two, and "COOKING" is refused because the comparison with sibling names ignores case.
    const Case cases[] = {
        {"an empty move list", [](const std::string&, std::size_t) { return std::string(R"({"moves":[]})"); }, 1,
         {"Cooking", "Travel", "Miscellaneous"}},
        {"always a change", [&](const std::string&, std::size_t n) { return renameTo(n); }, 4,
         {"Food 3", "Travel", "Miscellaneous"}},
        {"prose", [](const std::string&, std::size_t) { return std::string("Looks great to me!"); }, 1,
         {"Cooking", "Travel", "Miscellaneous"}},
        {"the second pass fails",
         [&](const std::string&, std::size_t n) -> std::string {
             // The failure ends the review without undoing the first pass: "Food 0" stays and
             // review() sees no error.
             if (n == 1) throw std::runtime_error("timed out");
             return renameTo(n);
         },
         2, {"Food 0", "Travel", "Miscellaneous"}},
        {"moves that change nothing",
         [](const std::string&, std::size_t) { return std::string(R"({"moves":[{"op":"renameTopic","topic":"Nowhere","name":"X"}]})"); },
         1, {"Cooking", "Travel", "Miscellaneous"}},
        {"the floor keeps two filed topics",
         [](const std::string&, std::size_t) { return std::string(R"({"moves":[{"op":"mergeTopics","from":"Travel","into":"Cooking"}]})"); },
         1, {"Cooking", "Travel", "Miscellaneous"}},
        {"a blank or a sibling's name is refused",
         [](const std::string&, std::size_t) {
             return std::string(R"({"moves":[{"op":"renameTopic","topic":"Travel","name":" "},{"op":"renameTopic","topic":"Travel","name":"COOKING"}]})");
         },
         1, {"Cooking", "Travel", "Miscellaneous"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto backend = std::make_shared<test::PromptScriptedBackend>(c.script);
        const auto plan = review(reviewPlan(), backend);
        EXPECT_EQ(backend->prompts.size(), c.requests);
        EXPECT_EQ(test::planTopicNames(plan), c.topics);
        for (int limit : backend->tokenLimits) EXPECT_EQ(limit, 5000);
        EXPECT_EQ(progress.state.get().stage, ImportProgress::Stage::refining);
        // The activity text names the last pass begun, also when that pass failed: two requests
        // leave "pass 2".
        EXPECT_EQ(progress.state.get().roundActivity,
                  "Reviewing the whole map (pass " + std::to_string(c.requests) + ")\u2026");
    }
}

TEST_F(ImportHolisticReviewTest, EachPassReadsThePlanAsTheLastLeftItFencedAsPageText) {
    auto backend = std::make_shared<test::PromptScriptedBackend>([](const std::string&, std::size_t n) {
        return n == 0 ? std::string(R"({"moves":[{"op":"renameTopic","topic":"Cooking","name":"Food"}]})")
                      : std::string(R"({"moves":[]})");
    });
    review(reviewPlan(), backend);
    // Must be an ASSERT, because the lines below index both prompts.
    ASSERT_EQ(backend->prompts.size(), 2u);
    EXPECT_NE(backend->prompts[0].find("Topic: Cooking (1 page)"), std::string::npos);
    EXPECT_NE(backend->prompts[1].find("Topic: Food (1 page)"), std::string::npos);
    // Built from a fresh reviewPlan(), so it can equal the first prompt but not the second, which
    // already carries the name Food.
    const std::string expected = AssistService::holisticReorganizePrompt(import_reorganizer::fullDigest(reviewPlan()));
    EXPECT_EQ(backend->prompts[0], expected);
    // The digest has to start right after the opening marker and stop right before the closing
    // one, with the instructions outside the fence; page titles in it come from imported data.
    EXPECT_NE(expected.find("\nTHE MAP:\n" + std::string(AIText::kUntrustedBegin) + "\nMap: Map\n"), std::string::npos);
    EXPECT_NE(expected.find(std::string(AIText::kUntrustedEnd) + "\n\nReturn ONLY strict JSON, no prose. Available moves:\n"),
              std::string::npos);
    EXPECT_TRUE(expected.ends_with("Return {\"moves\":[]} ONLY if the map is genuinely already excellent."));
    EXPECT_TRUE(expected.starts_with("You are the editor of an imported bookmark map."));
}

TEST_F(ImportHolisticReviewTest, WithoutAFullBackendThePlanStaysAndTheProgressIsUntouched) {
    auto reduced = std::make_shared<test::PromptScriptedBackend>(
        [](const std::string&, std::size_t) { return std::string(R"({"moves":[]})"); }, AIBackendCapability::basic);
    // A backend of basic capability is treated like none: no prompt is sent, and the idle stage
    // checked below shows that the review returns before it touches the progress.
    EXPECT_EQ(review(reviewPlan(), reduced), reviewPlan());
    EXPECT_EQ(review(reviewPlan(), nullptr), reviewPlan());
    EXPECT_TRUE(reduced->prompts.empty());
    EXPECT_EQ(progress.state.get().stage, ImportProgress::Stage::idle);

    struct Case {
        std::vector<PlanTopic> topics;
        int floor;
    };
    // The unfiled topic does not count towards the floor: one unfiled topic alone gives 0, and
    // three filed beside one unfiled give 3. Nine filed topics give 5, so the floor stops
    // following the count for larger plans.
    const Case cases[] = {
        {{reviewTopic("U", "u.com", true)}, 0},
        {{reviewTopic("A", "a.com"), reviewTopic("B", "b.com"), reviewTopic("C", "c.com"), reviewTopic("U", "u.com", true)}, 3},
        {std::vector<PlanTopic>(9, reviewTopic("A", "a.com")), 5},
    };
    for (const auto& c : cases) EXPECT_EQ(holisticReviewFloor(ImportPlan{"M", c.topics}), c.floor);
}

}  // namespace
}  // namespace ombrel
