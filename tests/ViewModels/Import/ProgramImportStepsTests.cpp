// The running program's import steps: the AI road is offered only with a backend that
// can label and review, and through it the backend's labels become the plan's topics
// and its review is read.

#include "ViewModels/Import/ProgramImportSteps.h"

#include "Models/ImportProgress.h"
#include "Support/AwaitTask.h"
#include "Support/ImportItems.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/PromptScriptedBackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <string>

namespace ombrel {
namespace {

/// Labels every numbered page of a labelling prompt by its number's parity, and groups
/// the two labels under one topic each.
std::string answer(const std::string& prompt, std::size_t) {
    // The prompts are told apart by their opening words; whatever matches neither opening is
    // answered as the grouping request.
    if (prompt.starts_with("You are sorting imported bookmarks")) {
        nlohmann::json labels = nlohmann::json::array();
        // Matches a number, a dot and a space at the start of the prompt or of a line; the digits
        // are the second group.
        static const std::regex numbered(R"((^|\n)(\d+)\. )");
        for (auto it = std::sregex_iterator(prompt.begin(), prompt.end(), numbered); it != std::sregex_iterator(); ++it) {
            const int i = std::stoi((*it)[2]);
            // The number is sent back as "i" so that the label can be matched to its page: 7 gets
            // "Odd pages", 8 "Even pages".
            labels.push_back({{"i", i}, {"label", i % 2 ? "Odd pages" : "Even pages"}});
        }
        return nlohmann::json{{"labels", labels}}.dump();
    }
    if (prompt.starts_with("You are the editor of an imported bookmark map")) return R"({"moves":[]})";
    // The subtopics must spell the labels exactly as given above, as they are what ties the
    // labelled pages to a topic.
    return R"({"topics":[{"name":"Odd","subtopics":["Odd pages"]},{"name":"Even","subtopics":["Even pages"]}]})";
}

class ProgramImportStepsTest : public test::MainSchedulerTest {
protected:
    ProgramImportSteps stepsWith(std::shared_ptr<AIBackend> backend) {
        // The steps get the backend through a function and keep a pointer to the fixture's
        // progress, so they must not outlive the fixture.
        return ProgramImportSteps({[backend] { return backend; }, &progress});
    }
    ImportProgress progress;
};

TEST_F(ProgramImportStepsTest, TheAIRoadIsOfferedOnlyWithABackendThatCanLabelAndReview) {
    EXPECT_FALSE(stepsWith(nullptr).canOrganiseWithAI());
    // A backend alone is not enough: one of basic capability is turned down, while the scripted
    // backend with its default capability is accepted.
    EXPECT_FALSE(stepsWith(std::make_shared<test::PromptScriptedBackend>(answer, AIBackendCapability::basic))
                     .canOrganiseWithAI());
    EXPECT_TRUE(stepsWith(std::make_shared<test::PromptScriptedBackend>(answer)).canOrganiseWithAI());
}

TEST_F(ProgramImportStepsTest, TheBackendsLabelsBecomeTheTopicsAndItsReviewIsAsked) {
    auto backend = std::make_shared<test::PromptScriptedBackend>(answer);
    auto steps = stepsWith(backend);
    std::vector<ImportedItem> items;
    for (int i = 0; i < 20; ++i)
        items.push_back(test::bookmark("https://site" + std::to_string(i) + ".example/", {}, "Page " + std::to_string(i)));
    auto labelled = test::awaitTask(scheduler, steps.labelAndAgglomerate(std::move(items), "Imported", {}));
    ASSERT_FALSE(labelled.error) << labelled.errorText();
    // Two layers to check: that the task ended with a value, and that this value holds a plan.
    ASSERT_TRUE(labelled.value && *labelled.value);
    const ImportPlan plan = **labelled.value;
    const auto names = test::planTopicNames(plan);
    EXPECT_NE(std::find(names.begin(), names.end(), "Odd"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Even"), names.end());
    // Taken before the review starts, so that the growth checked at the end can only come from the
    // review's own prompt.
    const std::size_t asked = backend->prompts.size();
    EXPECT_GE(asked, 2u) << "a labelling request and a grouping one";

    auto reviewed = test::awaitTask(scheduler, steps.holisticReorganize(plan, {}));
    ASSERT_FALSE(reviewed.error) << reviewed.errorText();
    // The scripted review answers with an empty list of moves, so the plan has to come back equal.
    EXPECT_EQ(*reviewed.value, plan) << "no moves leave the plan as it was";
    EXPECT_GT(backend->prompts.size(), asked) << "the review was asked";
}

}  // namespace
}  // namespace ombrel
