#pragma once

#include "Platform/Observable.h"

#include <string>

namespace ombrel {

/// How far the running import has come, published for the wizard's progress screen.
/// Main thread only.
class ImportProgress {
public:
    enum class Stage { idle, fetching, clustering, summarizing, refining, building, done };

    struct State {
        Stage stage = Stage::idle;
        int done = 0;
        int total = 0;
        /// Dead links removed.
        int pruned = 0;
        /// The host being fetched.
        std::string host;
        /// What the current AI round is doing.
        std::string roundActivity;
        bool operator==(const State&) const = default;
    };

    platform::Observable<State> state;

    /// A stage from its start: `total` set, the rest cleared.
    void begin(Stage stage, int total) { state.set(State{stage, 0, total, 0, {}, {}}); }
    /// The stage alone (the counts stay); published even when it is the same stage.
    void setStage(Stage stage) {
        state.modify([stage](State& s) { s.stage = stage; });
    }
    /// A report of the link checks: links done, links in all, dead ones removed, the host
    /// just fetched.
    void report(int done, int total, int pruned, std::string host) {
        state.modify([&](State& s) {
            s.done = done;
            s.total = total;
            s.pruned = pruned;
            s.host = std::move(host);
        });
    }
    /// What the AI is doing now (empty: nothing).
    void setRoundActivity(std::string text) {
        state.modify([&](State& s) { s.roundActivity = std::move(text); });
    }
};

}  // namespace ombrel
