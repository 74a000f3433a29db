#pragma once

#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Services/Agent/AgentTypes.h"
#include "Services/Agent/PageSnapshot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class PageToolTarget;
class SubmitConfirmer;

/// The agent's tools on the page viewer: read a compact map of the page on screen
/// (`page_snapshot`), click, type, choose an option, scroll, navigate, go back and wait
/// for a navigation to settle. Elements are addressed by the refs of the latest
/// snapshot; the scripts run in the program's own script world (`PageToolScripts`).
/// A submit-like click, and typing with Enter, first ask the user (`SubmitConfirmer`).
///
/// One executor serves one agent run; its calls come one after another (the loop awaits
/// each), on the main thread, and it outlives each call it was given. Every failure is a result with `isError` and a text for
/// the model; nothing is thrown.
class PageToolExecutor final : public AgentToolExecutor {
public:
    /// Longest a page may take to answer one of the tools' scripts.
    static constexpr double kScriptTimeoutSeconds = 30;
    /// page_await_settle: how often the viewer is looked at, and how long it must stay quiet.
    static constexpr double kSettlePollSeconds = 0.15;
    static constexpr double kSettleQuietSeconds = 0.3;
    static constexpr std::int64_t kDefaultSettleTimeoutMs = 8000;

    /// `target` is held weakly: once it is gone the tools fail as with no page open.
    /// `cancel`, the run's, ends a wait for a page or a settle at once.
    PageToolExecutor(std::weak_ptr<PageToolTarget> target, std::shared_ptr<SubmitConfirmer> confirmer,
                     std::optional<Uuid> conversationId, platform::CancellationToken cancel = {});
    ~PageToolExecutor() override;

    std::vector<AgentToolSpec> toolSpecs() const override;
    platform::Task<AgentToolResult> execute(AgentToolCall call) override;

    /// The latest snapshot that parsed; none before the first.
    const std::optional<PageSnapshot>& lastSnapshot() const { return lastSnapshot_; }

private:
    /// A tool's outcome before it is addressed to its call.
    struct Outcome {
        std::string text;
        bool isError = false;
    };
    static Outcome failure(std::string text) { return {std::move(text), true}; }

    platform::Task<Outcome> dispatch(const std::string& name, const json& input);
    platform::Task<Outcome> snapshot();
    platform::Task<Outcome> click(json input);
    platform::Task<Outcome> type(json input);
    platform::Task<Outcome> select(json input);
    platform::Task<Outcome> scroll(json input);
    Outcome navigate(const json& input);
    Outcome back();
    platform::Task<Outcome> awaitSettle(json input);

    /// Runs an action script and reads its answer into the tool's outcome.
    platform::Task<Outcome> runAction(std::string script, std::string success);
    /// Asks the user; true when allowed.
    platform::Task<bool> confirmSubmit(std::string name, std::string tool);

    /// A script's answer: its value, or the failure text for the model.
    struct ScriptAnswer {
        json value;
        std::optional<std::string> failure;
    };
    /// Runs a script in the program's world of the page on screen, within
    /// `kScriptTimeoutSeconds` and the run's cancellation. Without a page to run it in
    /// (for a snapshot: also a view without an address) the failure says so.
    platform::Task<ScriptAnswer> evaluate(std::string script, bool forSnapshot);

    /// The host of the page on screen, or "this page".
    std::string host() const;
    /// The version of the latest snapshot, or -1.
    std::int64_t expectedVersion() const;

    std::weak_ptr<PageToolTarget> target_;
    std::shared_ptr<SubmitConfirmer> confirmer_;
    std::optional<Uuid> conversationId_;
    platform::CancellationToken cancel_;
    std::optional<PageSnapshot> lastSnapshot_;
};

}  // namespace ombrel
