#include "ViewModels/Suggestions/TopicSuggestionsFixture.h"

#include "App/Suggestions/ChatPanelSuggestions.h"
#include "Database/SuggestionRepository.h"
#include "ViewModels/Suggestions/ChatSuggestionBuffer.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

const std::string kTrip = "Plan me a trip to Myanmar for one week, leaving from London.";
const std::string kResearch = "Research latest advances in anti-aging.";
const std::string kPublish = "Summarise my current topic and publish it as a web page.";
const std::string kOrganise = "Reorganize my mindmap for me.";

/// The chat panel's pills over the topic suggestions of a real SQLite file.
class ChatPanelPills : public test::TopicSuggestionsTest {
protected:
    std::unique_ptr<ChatPanelSuggestions> makePanel(TopicSuggestions& over) {
        auto panel = std::make_unique<ChatPanelSuggestions>(over, nullptr);
        panel->send = [this](const std::string& text) { sent.push_back(text); };
        panel->startOrganise = [this](const std::string& prompt) { organised.push_back(prompt); };
        settle();
        return panel;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            SuggestionRefreshCoordinator::worker().waitUntilIdle();
            scheduler.runUntilIdle();
        }
    }
    std::vector<std::string> sent;
    std::vector<std::string> organised;
};

}  // namespace

// Pill 1 goes for good once used (also after a restart over the same file); the two
// permanent pills stay however often they are used and record nothing; the Organise
// pill starts the Organise flow, the others send their text.
TEST_F(ChatPanelPills, AUsedBuiltInPillIsGoneForGoodAndThePermanentOnesStay) {
    auto panel = makePanel(*suggestions);
    EXPECT_EQ(panel->visibleStaticPills.get(), (std::vector<std::string>{kTrip, kResearch, kPublish, kOrganise}));

    panel->consumeStaticPill(kTrip);
    EXPECT_EQ(panel->visibleStaticPills.get(), (std::vector<std::string>{kResearch, kPublish, kOrganise}))
        << "gone at once";
    panel->consumeStaticPill(kPublish);
    panel->consumeStaticPill(kOrganise);
    panel->consumeStaticPill(kOrganise);
    EXPECT_EQ(panel->visibleStaticPills.get(), (std::vector<std::string>{kResearch, kPublish, kOrganise}));
    EXPECT_EQ(sent, (std::vector<std::string>{kTrip, kPublish}));
    EXPECT_EQ(organised, (std::vector<std::string>{kOrganise, kOrganise}));
    settle();
    EXPECT_EQ(db::SuggestionRepository(db).consumedStaticPillTitles(), std::set<std::string>{kTrip});

    // A restart: another connection to the same file, the suggestions and panel anew.
    panel.reset();
    suggestions.reset();
    db::DatabaseManager reopened(dir / "ombrel.db");
    reopened.open();
    host.databaseInUse = &reopened;
    auto restarted = std::make_unique<TopicSuggestions>(host, *ai);
    auto again = makePanel(*restarted);
    EXPECT_EQ(again->visibleStaticPills.get(), (std::vector<std::string>{kResearch, kPublish, kOrganise}));
    again->consumeStaticPill(kTrip);  // still recorded once
    settle();
    EXPECT_EQ(db::SuggestionRepository(reopened).consumedStaticPillTitles(), std::set<std::string>{kTrip});
    again.reset();
    restarted.reset();
    host.databaseInUse = &db;
}

// With pills of its own the topic on show leaves only the permanent built-in pills;
// three offered pills show the two newest; shown while the panel is visible they are
// stamped seen at once and still enter fresh until the panel is hidden.
TEST_F(ChatPanelPills, TheTopicsPillsShowTheTwoNewestBesideThePermanentOnes) {
    const auto node = addSiteNode("Climbing", {"https://climbing.example/"});
    const auto topic = topicOf(node);
    host.currentSiteNode = node.id;
    {
        db::SuggestionRepository repository(db);
        auto rows = chat_suggestion_buffer::merge({}, {"Old one.", "Older one."}, 10);
        auto newer = chat_suggestion_buffer::merge({}, {"Newest one."}, 30);
        rows.insert(rows.end(), newer.begin(), newer.end());
        ASSERT_TRUE(repository.replaceChat(topic, rows));
    }
    auto panel = makePanel(*suggestions);
    std::vector<std::string> shown;
    for (const auto& row : panel->contextualSuggestions()) shown.push_back(row.title);
    EXPECT_EQ(shown, (std::vector<std::string>{"Newest one.", "Old one."}));
    EXPECT_EQ(panel->visibleStaticPills.get(), (std::vector<std::string>{kPublish, kOrganise}));
    EXPECT_EQ(panel->freshSuggestionIds().size(), 2u);
    EXPECT_TRUE(suggestions->hasUnseenChatSuggestions(topic));
    // As the panel shows them: the topic's first, fresh, each keyed for its widget.
    const auto pills = panel->pills();
    std::vector<std::string> texts, keys;
    std::vector<bool> fresh;
    for (const auto& pill : pills) {
        texts.push_back(pill.text);
        keys.push_back(pill.key);
        fresh.push_back(pill.fresh);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Newest one.", "Old one.", kPublish, kOrganise}));
    EXPECT_EQ(keys, (std::vector<std::string>{panel->contextualSuggestions()[0].id.toString(),
                                              panel->contextualSuggestions()[1].id.toString(), "static:" + kPublish,
                                              "static:" + kOrganise}));
    EXPECT_EQ(fresh, (std::vector<bool>{true, true, false, false}));

    panel->panelVisibilityChanged(true);
    EXPECT_FALSE(suggestions->hasUnseenChatSuggestions(topic)) << "seen once shown";
    EXPECT_EQ(panel->freshSuggestionIds().size(), 2u) << "still fresh while the panel stays open";
    panel->panelVisibilityChanged(false);
    EXPECT_TRUE(panel->freshSuggestionIds().empty());

    for (const auto& pill : panel->pills()) EXPECT_FALSE(pill.fresh) << pill.text;
    int changes = 0;
    auto counting = panel->pillsChanged().connect([&] { ++changes; });
    panel->pills().front().use();
    EXPECT_EQ(changes, 1) << "the used pill leaves the panel";
    counting.disconnect();
    EXPECT_EQ(sent, std::vector<std::string>{"Newest one."});
    ASSERT_EQ(panel->contextualSuggestions().size(), 1u);
    EXPECT_EQ(panel->contextualSuggestions().front().title, "Old one.");
    panel.reset();
    settle();
}
