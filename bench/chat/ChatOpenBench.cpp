// Opening a conversation of 500 messages in the chat panel, against showing the empty
// panel: the time from the request (choosing the conversation, or a new chat) to the
// after-paint of the first frame that shows it, on a real window under the renderer the
// program picks. The conversation's transcript is read at once (no database), so the
// figure is the panel's own work: rebuilding the rows, building their views, laying them
// out and drawing them.

#include "DisplayBench.h"

#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "ViewModels/Chat/ChatPanelViewModel.h"
#include "Views/Chat/ChatPanelView.h"

#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <vector>

using namespace ombrel;

namespace {

/// 500 messages: questions, replies of a few paragraphs with Markdown, tool calls and results.
AgentTranscript conversationOf500() {
    AgentTranscript transcript;
    for (int i = 0; transcript.size() < 500; ++i) {
        transcript.push_back(AgentUserText{"[Current context: map \"Research\" · viewing \"Docs\"]\n\nQuestion " +
                                           std::to_string(i) + ": what did I read about kites and tides?"});
        AgentTurn call;
        call.text = "Let me search your pages.";
        call.toolCalls = {{"t" + std::to_string(i), "search_pages", {{"query", "kites " + std::to_string(i)}}}};
        transcript.push_back(call);
        transcript.push_back(AgentToolResults{{{"t" + std::to_string(i), std::string(400, 'r'), false}}});
        AgentTurn reply;
        reply.text = "You read **three** pages on this:\n\n- *Kite lines* and their knots\n- Tides of the "
                     "North Sea\n- A `glossary` of sailing\n\nThe second one explains spring tides in detail, with "
                     "tables of heights over a month. Want me to open it?";
        transcript.push_back(reply);
    }
    transcript.resize(500);
    return transcript;
}

struct Paint {
    GdkFrameClock* clock = nullptr;
    std::optional<std::chrono::steady_clock::time_point> painted;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

}  // namespace

int main() {
    return bench::runOnDisplay("ombrel-chat-open", [] {
        const auto transcript = conversationOf500();
        chat::ChatPanelViewModel::Environment env;
        env.session.loadTranscript = [transcript](Uuid) -> platform::Task<AgentTranscript> { co_return transcript; };
        chat::ChatPanelViewModel model(std::move(env));
        OrganiseApprovalCoordinator organise;
        MCPPermissionPromptCoordinator prompts;
        Gtk::Window window;
        window.set_default_size(420, 900);
        views::chat::ChatPanelView panel(model, prompts, organise);
        window.set_child(panel);
        window.present();
        Paint paint;
        bench::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.gobj())); }, 10);
        paint.clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        g_signal_connect(paint.clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                             static_cast<Paint*>(d)->painted = std::chrono::steady_clock::now();
                         }),
                         &paint);
        auto timeToFrame = [&](const std::function<void()>& request) {
            bench::runUntil([] { return false; }, 0.05);
            paint.painted.reset();
            const auto started = std::chrono::steady_clock::now();
            request();
            window.queue_draw();
            bench::runUntil([&] { return paint.painted.has_value(); }, 10);
            return std::chrono::duration<double, std::milli>(*paint.painted - started).count();
        };
        std::vector<double> opened, empty;
        for (int round = 0; round < 15; ++round) {
            const Uuid conversation = Uuid::random();
            opened.push_back(timeToFrame([&] { model.select(conversation); }));
            if (!panel.sessionBody() || panel.sessionBody()->session()->rows().size() < 300) {
                std::printf("chat open: the conversation's rows did not come in\n");
                return 1;
            }
            empty.push_back(timeToFrame([&] { model.newChat(); }));
        }
        std::printf("chat panel, first frame after the request (15 rounds, median / p95 / max):\n"
                    "  opening a conversation of 500 messages (%zu rows, %zu built): %.1f / %.1f / %.1f ms\n"
                    "  showing the empty panel (New Chat): %.1f / %.1f / %.1f ms\n",
                    chat::rows::fromTranscript(transcript).size(), views::chat::ChatSessionBody::kInitialRows,
                    percentile(opened, 0.5), percentile(opened, 0.95), percentile(opened, 1.0),
                    percentile(empty, 0.5), percentile(empty, 0.95), percentile(empty, 1.0));
        window.unset_child();
        return 0;
    });
}
