#pragma once

#include "Services/AI/AIBackend.h"

#include "Platform/Task.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {

/// The one road of page-analysis requests to the AI backend. At most `maxInFlight`
/// requests run at once; later ones wait their turn in order (at most `kMaxWaiting`:
/// beyond that a request is answered with none at once). A request for an address
/// asked for within `kDedupWindow` seconds joins the first one and gets its answer:
/// one request goes out. Times come from the main scheduler's clock. Main thread only.
/// The queue's state lives as long as any request it runs, so it may go first.
class PageAnalysisQueue {
public:
    using Answer = std::optional<PageAnalysis>;
    using Request = std::function<platform::Task<Answer>()>;

    static constexpr std::size_t kDefaultMaxInFlight = 2;
    static constexpr std::size_t kMaxWaiting = 32;
    static constexpr double kDedupWindow = 5.0;

    explicit PageAnalysisQueue(std::size_t maxInFlight = kDefaultMaxInFlight);

    /// Runs `request` for the address `key` in its turn (or joins the same address's
    /// recent request). A request that throws answers none.
    platform::Task<Answer> submit(std::string key, Request request);

    std::size_t inFlight() const { return state_->inFlight; }
    std::size_t waiting() const { return state_->waiting.size(); }
    /// How many requests were started (joined ones not counted).
    std::size_t started() const { return state_->started; }

private:
    struct Entry {
        double startedAt = 0;
        bool done = false;
        Answer answer;
        std::vector<std::function<void(Answer)>> joiners;
    };
    struct State {
        std::size_t maxInFlight;
        std::size_t inFlight = 0;
        std::size_t started = 0;
        std::deque<std::function<void(bool)>> waiting;
        std::unordered_map<std::string, std::shared_ptr<Entry>> recent;
    };
    static platform::Task<Answer> run(std::shared_ptr<State> state, std::string key, Request request);
    std::shared_ptr<State> state_;
};

}  // namespace ombrel
