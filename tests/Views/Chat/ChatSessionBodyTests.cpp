// A long conversation in the chat's transcript on a real display: it opens at its end
// with only its latest rows built and builds the earlier ones in slices while the window
// goes on drawing.

#include "Views/Chat/ChatSessionBody.h"

#include "App/Chat/ChatOrganiseReview.h"
#include "App/Chat/ChatSessionEnvironment.h"
#include "App/MCP/ChatPermissionPrompts.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <memory>

namespace ombrel::test {
namespace {

using namespace ombrel::chat;

/// 500 messages: questions, a tool call and its result, replies of a few paragraphs.
AgentTranscript longConversation() {
    AgentTranscript transcript;
    for (int i = 0; transcript.size() < 500; ++i) {
        transcript.push_back(AgentUserText{"Question " + std::to_string(i) + ": what did I read about kites?"});
        AgentTurn call;
        call.text = "Let me search your pages.";
        call.toolCalls = {{"t" + std::to_string(i), "search_pages", {{"query", "kites"}}}};
        transcript.push_back(call);
        transcript.push_back(AgentToolResults{{{"t" + std::to_string(i), "three pages", false}}});
        AgentTurn reply;
        reply.text = "You read **three** pages on this:\n\n- *Kite lines* and their knots\n- Tides of the North Sea\n\n"
                     "The second one explains spring tides in detail. Reply " + std::to_string(i) + ".";
        transcript.push_back(reply);
    }
    transcript.resize(500);
    return transcript;
}

class ChatSessionBodyTest : public GtkDisplayTest {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        ChatSession::Environment env;
        env.loadTranscript = [transcript = longConversation()](Uuid) -> platform::Task<AgentTranscript> {
            co_return transcript;
        };
        session = std::make_shared<ChatSession>(Uuid::random(), env, nullptr);
        session->loadFromStore();
        ASSERT_TRUE(runUntil([&] { return session->rows().size() > 300; }));
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(420, 900);
        window->present();
        ASSERT_TRUE(runUntil([&] { return window->get_mapped(); }));
    }
    void TearDown() override {
        window.reset();
        body.reset();
        session.reset();
        drainMainLoop();
        platform::Scheduler::setMain(nullptr);
    }
    void open() {
        window->unset_child();
        body = std::make_unique<views::chat::ChatSessionBody>(session, chatPrompts, organiseReview, [] {});
        window->set_child(*body);
    }
    /// Where the widget's top stands in the window, and whether the view shows it whole.
    double topOf(Gtk::Widget& widget) {
        double x = 0, y = 0;
        EXPECT_TRUE(widget.translate_coordinates(*window, 0, 0, x, y));
        return y;
    }
    bool inView(Gtk::Widget& widget) {
        if (!widget.get_mapped()) return false;
        const double top = topOf(widget), viewTop = topOf(body->scroller());
        return top >= viewTop && top + widget.get_height() <= viewTop + body->scroller().get_height() + 1;
    }

    std::shared_ptr<ChatSession> session;
    MCPPermissionPromptCoordinator prompts;
    app::ChatPermissionPrompts chatPrompts{prompts};
    OrganiseApprovalCoordinator organise;
    app::ChatOrganiseReview organiseReview{organise};
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<views::chat::ChatSessionBody> body;
};

}  // namespace

TEST_F(ChatSessionBodyTest, ALongConversationOpensAtItsEndAndBuildsTheRestInSlices) {
    const auto count = session->rows().size();
    // Frames the window drew while the rows were still being built.
    struct Drawn {
        views::chat::ChatSessionBody* body = nullptr;
        std::size_t count = 0;
        int whileBuilding = 0;
    } drawn{nullptr, count, 0};
    GdkFrameClock* clock = window->get_frame_clock()->gobj();
    const auto painted = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                                              auto* f = static_cast<Drawn*>(d);
                                              if (!f->body) return;
                                              const auto built = f->body->builtRowCount();
                                              if (built > 0 && built < f->count) ++f->whileBuilding;
                                          }),
                                          &drawn);
    open();
    drawn.body = body.get();
    ASSERT_TRUE(runUntil([&] { return body->rowWidget(count - 1) && body->rowWidget(count - 1)->get_mapped(); }));
    EXPECT_TRUE(runUntil([&] { return inView(*body->rowWidget(count - 1)); })) << "it opens at its end";
    ASSERT_TRUE(runUntil([&] { return body->builtRowCount() == count; }));
    g_signal_handler_disconnect(clock, painted);
    EXPECT_GE(drawn.whileBuilding, 2) << "the window went on drawing while the earlier rows were built";
    // The rows just built are laid out over the next frames, later on a loaded machine: wait for the layout to
    // come to rest, then the end is in view and every row in its place, oldest first.
    const auto inOrder = [&] {
        for (std::size_t i = 1; i < count; ++i)
            if (!(topOf(*body->rowWidget(i - 1)) < topOf(*body->rowWidget(i)))) return false;
        return true;
    };
    EXPECT_TRUE(runUntil([&] { return body->isAtEnd() && inView(*body->rowWidget(count - 1)) && inOrder(); }))
        << "the end stays in view while the rows above are built, every row in its place";
}

}  // namespace ombrel::test
