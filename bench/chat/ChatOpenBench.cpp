// Opening a conversation of 500 messages in the chat panel, against showing the empty
// panel: the time from the request (choosing the conversation, or a new chat) to the
// after-paint of the first frame that shows it, on a real window under the renderer the
// program picks. The conversation's transcript is read at once (no database), so the
// figure is the panel's own work: rebuilding the rows, building their views, laying them
// out and drawing them.
//
// Then the whole path, as the program opens a stored conversation: its 500 messages read
// from the conversation store on a database file, and, measured from outside the
// program's code, every turn of the main loop (the default context's poll wrapped) from
// the request until every row is built and the window is still, and the time until the
// last message is drawn (goals: no turn over 50 ms, the last message drawn <= 150 ms).

#include "DisplayBench.h"
#include "FrameSpread.h"
#include "MainLoopTurns.h"

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Platform/SerialWorker.h"

#include "App/Chat/ChatOrganiseReview.h"
#include "App/Chat/ChatPanelEnvironment.h"
#include "App/Chat/ChatPanelViewModel.h"
#include "App/Chat/ChatTranscriptRows.h"
#include "App/MCP/ChatPermissionPrompts.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "Views/Chat/ChatPanelView.h"

#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <unistd.h>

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

/// The panel over `model` in a window of its own, 420 x 900, on screen, each frame's
/// after-paint noted.
struct PanelWindow {
    PanelWindow(chat::ChatPanelViewModel& model, MCPPermissionPromptCoordinator& prompts,
                OrganiseApprovalCoordinator& organise)
        : chatPrompts(prompts), review(organise), panel(model, chatPrompts, review) {
        window.set_default_size(420, 900);
        window.set_child(panel);
        window.present();
        bench::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.gobj())); }, 10);
        paint.clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        g_signal_connect(paint.clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                             static_cast<Paint*>(d)->painted = std::chrono::steady_clock::now();
                         }),
                         &paint);
    }
    ~PanelWindow() { window.unset_child(); }
    Gtk::Window window;
    app::ChatPermissionPrompts chatPrompts;
    app::ChatOrganiseReview review;
    views::chat::ChatPanelView panel;
    Paint paint;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

/// The whole path: the conversation stored on a database file and opened in the panel.
int openStored(const AgentTranscript& transcript) {
    const auto folder = std::filesystem::temp_directory_path() / ("ombrel-chat-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    db::DatabaseManager database(folder / "ombrel.db");
    database.open();
    db::DatabaseMigrations::run(database);
    platform::SerialWorker worker("agent-store");
    auto store = std::make_shared<AgentConversationStore>(
        &database, [&worker](std::function<void()> job) { worker.submit(std::move(job)); });
    std::vector<Uuid> stored;
    for (int round = 0; round < 6; ++round) {
        std::optional<AgentConversationSummary> made;
        platform::spawn([&]() -> platform::Task<void> {
            auto creating = store->create(1, "Kites and tides");
            made = co_await creating;
        });
        bench::runUntil([&] { return made.has_value(); }, 30);
        for (const auto& item : transcript) store->append(item, made->id);
        stored.push_back(made->id);
    }
    bool flushed = false;
    platform::spawn([&]() -> platform::Task<void> {
        auto flushing = store->flush();
        co_await flushing;
        flushed = true;
    });
    bench::runUntil([&] { return flushed; }, 60);

    chat::ChatPanelViewModel::Environment env;
    env.store = store;
    env.session.loadTranscript = [store](Uuid id) { return store->loadTranscript(id); };
    env.panelVisible = true;
    chat::ChatPanelViewModel model(std::move(env));
    OrganiseApprovalCoordinator organise;
    MCPPermissionPromptCoordinator prompts;
    PanelWindow shown(model, prompts, organise);
    auto& panel = shown.panel;
    auto& paint = shown.paint;
    bench::MainLoopTurns turns;
    const auto rowCount = chat::rows::fromTranscript(transcript).size();
    std::vector<double> longest, lastDrawn, built;
    // The first opening reads the store's statements cold; it is left out.
    for (std::size_t round = 0; round < stored.size(); ++round) {
        model.newChat();
        bench::runUntil([] { return false; }, 0.3);
        turns.restart();
        const auto started = std::chrono::steady_clock::now();
        model.select(stored[round]);
        // The newest message on screen: its row built, mapped, and a frame painted since.
        std::optional<double> drawnAt;
        bench::runUntil([&] {
            auto* body = panel.sessionBody();
            if (!body || body->session()->rows().size() < rowCount) return false;
            auto* last = body->rowWidget(rowCount - 1);
            if (!last || !last->get_mapped()) return false;
            paint.painted.reset();
            return true;
        }, 30);
        bench::runUntil([&] { return paint.painted.has_value(); }, 10);
        if (paint.painted) drawnAt = std::chrono::duration<double, std::milli>(*paint.painted - started).count();
        // Every row built, and the window still for half a second.
        bench::runUntil([&] { return panel.sessionBody() && panel.sessionBody()->builtRowCount() >= rowCount; }, 30);
        const double builtMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        bench::runUntil([] { return false; }, 0.5);
        turns.pause();
        if (round == 0) continue;
        longest.push_back(bench::spreadOf(turns.turns()).longest);
        lastDrawn.push_back(drawnAt.value_or(-1));
        built.push_back(panel.sessionBody() && panel.sessionBody()->builtRowCount() >= rowCount ? builtMs : -1);
    }
    const double worstTurn = *std::max_element(longest.begin(), longest.end());
    const double worstDrawn = *std::max_element(lastDrawn.begin(), lastDrawn.end());
    std::printf("chat panel, a stored conversation of 500 messages (%zu rows) opened from the store (%zu rounds, "
                "median / max): the last message drawn %.1f / %.1f ms (goal: <= 150 ms); every row built %.1f / "
                "%.1f ms (-1: not within 30 s); the longest main-loop turn %.1f / %.1f ms (goal: <= 50 ms)\n",
                rowCount, longest.size(), percentile(lastDrawn, 0.5), worstDrawn, percentile(built, 0.5),
                *std::max_element(built.begin(), built.end()), percentile(longest, 0.5), worstTurn);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return worstTurn <= 50 && worstDrawn >= 0 && worstDrawn <= 150 ? 0 : 1;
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
        std::optional<PanelWindow> shown(std::in_place, model, prompts, organise);
        auto& window = shown->window;
        auto& panel = shown->panel;
        auto& paint = shown->paint;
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
        shown.reset();
        return openStored(transcript);
    });
}
