// The window's chat without its widgets, over a real window model, browser view model,
// graph and settings on the manual clock.

#include "App/Chat/WindowChatModel.h"

#include "App/AppNotifications.h"
#include "App/BrowserWindowModelFixture.h"
#include "App/Chat/ChatPanelViewModel.h"
#include "App/Suggestions/ChatPanelSuggestions.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

class WindowChatModelTest : public BrowserWindowModelTestBase {
protected:
    void SetUp() override {
        BrowserWindowModelTestBase::SetUp();
        makeRoot();
        settle();
    }
    static bool seamFilled(const app::AgentChatSeam& seam) {
        return seam.sendOrganiseFlow && seam.regeneratePage && seam.resetForTopicSwitch && seam.panelVisibilityChanged;
    }
    static bool seamEmpty(const app::AgentChatSeam& seam) {
        return !seam.sendOrganiseFlow && !seam.regeneratePage && !seam.resetForTopicSwitch &&
               !seam.panelVisibilityChanged;
    }
};

}  // namespace

// While the chat lives the window's requests reach it (the panel shown or hidden reaches
// the conversation's model and the pills alike); once it is gone they go nowhere.
TEST_F(WindowChatModelTest, TheWindowsRequestsReachTheChatOnlyWhileItLives) {
    {
        app::WindowChatModel chat(*root);
        EXPECT_TRUE(seamFilled(root->agentChatModel));
        EXPECT_FALSE(chat.panelShown());
        EXPECT_FALSE(chat.hasUnread());

        root->setChatPanelVisible(true);
        settle();
        EXPECT_TRUE(chat.panelShown());
        EXPECT_TRUE(chat.chat().isPanelVisible());
        EXPECT_TRUE(chat.suggestions().isPanelVisible());

        chat.closePanel();
        settle();
        EXPECT_FALSE(root->state().isChatPanelVisible);
        EXPECT_FALSE(chat.panelShown());
        EXPECT_FALSE(chat.chat().isPanelVisible());
        EXPECT_FALSE(chat.suggestions().isPanelVisible());
    }
    EXPECT_TRUE(seamEmpty(root->agentChatModel));
    root->setChatPanelVisible(true);
    settle();
    EXPECT_TRUE(root->state().isChatPanelVisible);
}

// "View All" shows the console; a conversation picked there shows in the panel, and the
// console goes on the next turn (the row's click is still being handled), as does a
// close; a close asked just before the chat went is dropped with it.
TEST_F(WindowChatModelTest, TheConsoleOpensAConversationInThePanelAndGoesOnTheNextTurn) {
    auto chat = std::make_unique<app::WindowChatModel>(*root);
    chat->viewAll();
    EXPECT_TRUE(chat->consoleShown());
    chat->openFromConsole(Uuid::random());
    EXPECT_TRUE(root->state().isChatPanelVisible);
    EXPECT_TRUE(chat->consoleShown()) << "not while its row's click is handled";
    settle();
    EXPECT_FALSE(chat->consoleShown());

    chat->viewAll();
    chat->closeConsole();
    EXPECT_TRUE(chat->consoleShown());
    settle();
    EXPECT_FALSE(chat->consoleShown());

    chat->viewAll();
    chat->closeConsole();
    chat.reset();
    settle();
    EXPECT_TRUE(root->state().isShowingChatConsole);
}

TEST_F(WindowChatModelTest, ALinkInAReplyOpensAsAnAddressTheUserChose) {
    app::WindowChatModel chat(*root);
    std::vector<std::string> opened;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        notifications::openURL,
        [&](const platform::Notification& n) { opened.push_back(n.userInfo.value("url", std::string())); });
    chat.openLink(*Url::parse("https://kites.example/knots"));
    settle();
    EXPECT_EQ(opened, std::vector<std::string>{"https://kites.example/knots"});
}

}  // namespace ombrel::test
