// Agent replies through the whole path the program runs them on, on a real display
// (`make bench` runs it under Xvfb): the chat panel in a window over its view model, the
// agent runtime with its conversation store on a database file, the streaming Claude
// backend over the HTTP client, and a stand-in for the provider on 127.0.0.1 that streams
// the Messages API. Measured from outside the program's code: every turn of the main loop
// (the default context's poll wrapped), every frame's work (before-paint to after-paint)
// and the process's resident memory.
//
// - the floor: the same window showing an empty chat for two seconds, measured the same way;
// - a 20 KB Markdown reply streamed as 40-byte pieces at 50 a second (2,000 characters a
//   second), from the message sent until the reply stands finished on screen and half a
//   second more: the frames' work (goal: p99 <= 16 ms, the end included);
// - a 5 MB reply streamed as fast as the stand-in sends it, in 64-byte pieces, until it
//   stands on screen and a second more: the longest turn and those over 50 ms (goal: none),
//   and the memory it leaves (goal: <= +100 MB once it ended).

#include "DisplayBench.h"
#include "FrameSpread.h"
#include "MainLoopTurns.h"
#include "ResidentMemory.h"
#include "SyntheticReply.h"

#include "App/Chat/ChatOrganiseReview.h"
#include "App/Chat/ChatPanelEnvironment.h"
#include "App/Chat/ChatPanelViewModel.h"
#include "App/MCP/ChatPermissionPrompts.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "MCP/Agent/ChatSystemPrompt.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Platform/SerialWorker.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/ModelResolver.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "Support/AIProviderTestServer.h"
#include "ViewModels/Agent/AgentRuntime.h"
#include "Views/Chat/ChatPanelView.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace ombrel::bench {
namespace {

constexpr const char* kKey = "sk-ant-bench-reply";
constexpr double kFrameFloorMs = 16.0;
constexpr double kTurnGoalMs = 50.0;
constexpr double kMemoryGoalMiB = 100.0;

/// A reply of exactly `bytes` (the last block cut).
std::string replyOf(std::size_t bytes) {
    auto reply = syntheticReply(bytes);
    reply.resize(bytes);
    return reply;
}

struct Frames {
    std::optional<std::chrono::steady_clock::time_point> began;
    std::vector<double> work;
    bool recording = false;
};

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::size_t countOver(const std::vector<double>& values, double limit) {
    return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; }));
}

int run() {
    const auto folder = std::filesystem::temp_directory_path() / ("ombrel-chat-reply-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    platform::DefaultsStore defaults(folder / "defaults.json");
    platform::DefaultsStore::setStandardForTesting(&defaults);
    db::DatabaseManager database(folder / "ombrel.db");
    database.open();
    db::DatabaseMigrations::run(database);
    platform::SerialWorker storeWorker("agent-store");
    auto store = std::make_shared<AgentConversationStore>(
        &database, [&storeWorker](std::function<void()> job) { storeWorker.submit(std::move(job)); });

    test::AIProviderTestServer provider;
    provider.setAnthropicKey(kKey);
    platform::HttpClient client;
    ModelResolver resolver(defaults);
    AgentRuntime::Host host;
    host.choice = [] { return AIBackendChoice::claude; };
    host.anthropicKey = [] { return std::string(kKey); };
    host.endpoints = [&provider] {
        auto endpoints = AIEndpoints::current();
        endpoints.anthropicBase = provider.base();
        return endpoints;
    };
    host.httpClient = &client;
    host.resolver = &resolver;
    host.currentMapId = [] { return std::int64_t(1); };
    host.store = store;
    AgentRuntime agent(std::move(host));

    MCPPermissionPromptCoordinator prompts;
    OrganiseApprovalCoordinator organise;
    chat::ChatPanelViewModel::Environment env;
    env.store = store;
    env.currentMapId = [] { return std::int64_t(1); };
    env.session.makeBackend = [&agent] { return agent.makeAgentBackend(); };
    env.session.run = [&agent, &resolver](std::shared_ptr<AgentBackend> backend, Uuid conversationId,
                                          std::string message, std::function<void(const AgentLoop::Event&)> onEvent,
                                          platform::CancellationToken cancel) {
        return agent.runConversation(std::move(backend), conversationId, std::move(message),
                                     chat_system_prompt::text(resolver), std::move(onEvent), std::move(cancel));
    };
    env.session.contextLine = [] { return std::string("map \"Research\""); };
    env.session.loadTranscript = [store](Uuid id) { return store->loadTranscript(id); };
    env.prompts = &prompts;
    env.organise = &organise;
    env.panelVisible = true;
    chat::ChatPanelViewModel model(std::move(env));

    Gtk::Window window;
    window.set_default_size(420, 900);
    app::ChatPermissionPrompts chatPrompts(prompts);
    app::ChatOrganiseReview review(organise);
    views::chat::ChatPanelView panel(model, chatPrompts, review);
    window.set_child(panel);
    window.present();
    if (!runUntil([&] { return window.get_frame_clock() && panel.get_mapped(); }, 60.0)) {
        std::printf("chat reply: the window did not show\n");
        return 1;
    }
    Frames frames;
    GdkFrameClock* clock = window.get_frame_clock()->gobj();
    g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                         static_cast<Frames*>(d)->began = std::chrono::steady_clock::now();
                     }),
                     &frames);
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                         auto* f = static_cast<Frames*>(d);
                         if (f->recording && f->began)
                             f->work.push_back(milliseconds(std::chrono::steady_clock::now() - *f->began));
                         f->began.reset();
                     }),
                     &frames);
    MainLoopTurns turns;

    // The last reply on screen, whole and finished.
    const auto replyShown = [&](const std::string& text) {
        auto* body = panel.sessionBody();
        if (!body || body->session()->isRunning()) return false;
        for (std::size_t i = body->session()->rows().size(); i-- > 0;)
            if (auto* reply = dynamic_cast<views::chat::ChatAssistantText*>(body->rowWidget(i)))
                return reply->text() == text && !reply->showsCaret() && reply->isUpToDate();
        return false;
    };
    const auto streamReply = [&](const std::string& text, std::size_t pieceBytes, int pieceDelayMs,
                                 const std::string& ask) {
        provider.setStreamedTurns([text, pieceBytes, pieceDelayMs](const nlohmann::json&) {
            test::AIProviderTestServer::StreamedTurn turn;
            turn.text = text;
            turn.textPieceBytes = pieceBytes;
            turn.pieceDelayMs = pieceDelayMs;
            return turn;
        });
        model.newChat();
        runUntil([&] { return !panel.sessionBody(); }, 5.0);
        const auto started = std::chrono::steady_clock::now();
        model.send(ask);
        const bool shown = runUntil([&] { return replyShown(text); }, 600.0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return shown ? seconds : -1.0;
    };

    // Warm-up: a short reply, so the first of everything (the network library, the fonts'
    // caches, the store's statements) is not in the figures.
    if (streamReply(replyOf(2000), 40, 0, "warm up") < 0) {
        std::printf("chat reply: the warm-up reply did not come\n");
        return 1;
    }
    runUntil([] { return false; }, 0.5);

    // The floor: the window drawn again and again over an empty chat, nothing streaming.
    model.newChat();
    runUntil([] { return false; }, 0.3);
    frames.work.clear();
    frames.recording = true;
    turns.restart();
    for (int i = 0; i < 120; ++i) {
        const auto before = frames.work.size();
        window.queue_draw();
        runUntil([&] { return frames.work.size() > before; }, 5.0);
    }
    turns.pause();
    frames.recording = false;
    const Spread floorFrames = spreadOf(frames.work);
    const Spread floorTurns = spreadOf(turns.turns());

    // A 20 KB reply at 2,000 characters a second, to its end.
    const std::string twenty = replyOf(20 * 1024);
    frames.work.clear();
    frames.recording = true;
    turns.restart();
    const double twentySeconds = streamReply(twenty, 40, 20, "twenty");
    runUntil([] { return false; }, 0.5);
    turns.pause();
    frames.recording = false;
    const Spread twentyFrames = spreadOf(frames.work);
    const Spread twentyTurns = spreadOf(turns.turns());
    std::printf("chat reply, a %zu-byte reply in 40-byte pieces at 50 a second, sent to finished on screen in %.1f s: "
                "%zu frames, work a frame median %.2f ms, p99 %.2f ms, longest %.2f ms, %zu over %.0f ms (goal: p99 "
                "<= %.0f ms); main-loop turns p99 %.2f ms, longest %.2f ms | floor (an empty chat drawn again, 120 "
                "frames): work a frame median %.2f ms, p99 %.2f ms, longest %.2f ms; turns p99 %.2f ms, "
                "longest %.2f ms\n",
                twenty.size(), twentySeconds, frames.work.size(), twentyFrames.median, twentyFrames.p99,
                twentyFrames.longest, countOver(frames.work, kFrameFloorMs), kFrameFloorMs, kFrameFloorMs,
                twentyTurns.p99, twentyTurns.longest, floorFrames.median, floorFrames.p99, floorFrames.longest,
                floorTurns.p99, floorTurns.longest);

    // A 5 MB reply, as fast as it comes.
    const std::string five = replyOf(5 * 1024 * 1024);
    model.newChat();
    runUntil([] { return false; }, 0.5);
    const double before = residentMiB();
    turns.restart();
    const double fiveSeconds = streamReply(five, 64, 0, "five");
    runUntil([] { return false; }, 1.0);
    turns.pause();
    const double after = residentMiB();
    const Spread fiveTurns = spreadOf(turns.turns());
    const auto over = countOver(turns.turns(), kTurnGoalMs);
    std::printf("chat reply, a %zu-byte reply in 64-byte pieces as fast as they come, sent to finished on screen in "
                "%.1f s: main-loop turns p99 %.2f ms, longest %.2f ms, %zu over %.0f ms (goal: none); resident memory "
                "%.0f MiB before, %.0f MiB a second after it ended: %+.0f MiB (goal: <= +%.0f MiB) | floor: turns p99 "
                "%.2f ms, longest %.2f ms\n",
                five.size(), fiveSeconds, fiveTurns.p99, fiveTurns.longest, over, kTurnGoalMs, before, after,
                after - before, kMemoryGoalMiB, floorTurns.p99, floorTurns.longest);

    window.unset_child();
    platform::DefaultsStore::setStandardForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    const bool met = twentySeconds > 0 && fiveSeconds > 0 && twentyFrames.p99 <= kFrameFloorMs && over == 0 &&
                     after - before <= kMemoryGoalMiB;
    return met ? 0 : 1;
}

}  // namespace
}  // namespace ombrel::bench

int main() { return ombrel::bench::runOnDisplay("ombrel-chat-reply-bench", [] { return ombrel::bench::run(); }); }
