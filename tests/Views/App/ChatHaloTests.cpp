// The chat halo in the application's window under Xvfb: a batch of chat pills landing
// for the topic on show lights it (one for another topic does not), and opening the
// chat puts it out at once.

#include "Database/SuggestionRepository.h"
#include "ViewModels/Suggestions/ChatSuggestionBuffer.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "Views/App/RootViewGuiFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class ChatHaloTest : public test::RootViewGuiTest {
protected:
    /// New pills for the topic, written as a refresh writes them (on the suggestions
    /// worker), and the refresh's word that they landed; returns once they are in.
    void land(const Uuid& topic, const std::vector<std::string>& titles) {
        auto& suggestions = viewModel->suggestions();
        auto* database = &db::DatabaseManager::shared();
        SuggestionRefreshCoordinator::worker().submit([database, topic, titles] {
            db::SuggestionRepository repository(*database);
            repository.replaceChat(topic, chat_suggestion_buffer::merge(repository.chatRows(topic), titles, 1000));
        });
        SuggestionRefreshCoordinator::worker().waitUntilIdle();
        const auto before = suggestions.chatPillsRevision.get();
        suggestions.coordinator().chatBatchLanded.emit(topic);
        ASSERT_TRUE(runUntil([&] { return suggestions.chatPillsRevision.get() != before; }));
        ASSERT_TRUE(waitForFrames());
    }
};

}  // namespace

TEST_F(ChatHaloTest, ABatchForTheTopicOnShowLightsTheHaloAndOpeningTheChatPutsItOut) {
    openWindow();
    test::LocalHttpServer server(pageNamedByPath);
    open(server, "/kites");
    const auto topic = viewModel->findBranchContaining(viewModel->currentSiteNode.get()->id);
    ASSERT_TRUE(topic);
    auto& content = window->model();
    content.setChatPanelVisible(false);
    ASSERT_FALSE(content.state().showChatHalo);
    // The halo puts itself out after a few seconds of the real clock, which a loaded
    // machine can spend waiting for the pills: each lighting is counted as it happens.
    int lightings = 0;
    bool lit = false;
    auto watch = content.changed().connect([&] {
        if (content.state().showChatHalo && !lit) ++lightings;
        lit = content.state().showChatHalo;
    });

    // Another topic's batch: no halo.
    const auto other = Uuid::random();
    land(other, {"Something for another topic."});
    EXPECT_EQ(lightings, 0);

    land(topic->id, {"Compare the kites I've saved.", "Find a kite festival near me."});
    EXPECT_EQ(lightings, 1);
    EXPECT_TRUE(viewModel->suggestions().hasUnseenChatSuggestions(topic->id));

    // The word of a batch lights it again; no turn of the main loop runs between that
    // and opening the chat, so its own hide cannot have put it out first.
    content.suggestionCoordinator.chatBatchLanded.emit(topic->id);
    ASSERT_TRUE(content.state().showChatHalo);
    content.setChatPanelVisible(true);
    EXPECT_FALSE(content.state().showChatHalo) << "opening the chat puts the halo out at once";
    content.setChatPanelVisible(false);
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(content.state().showChatHalo);
    watch.disconnect();
}
