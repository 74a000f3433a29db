/*
 * Spreads page-analysis requests over a fixed number of places and shares answers between equal
 * keys. Each submission first looks for a recent entry to join, then takes a free place or queues,
 * runs, wakes its joiners and passes its place on. The coroutine holds the shared state itself, so
 * it does not depend on the queue object.
 */
#include "Services/AI/PageAnalysisQueue.h"

#include "Platform/Scheduler.h"

#include <algorithm>
#include <exception>

namespace ombrel {

PageAnalysisQueue::PageAnalysisQueue(std::size_t maxInFlight) : state_(std::make_shared<State>()) {
    // A limit of zero is raised to one; otherwise the first request would wait with no running one
    // to wake it.
    state_->maxInFlight = std::max<std::size_t>(1, maxInFlight);
}

platform::Task<PageAnalysisQueue::Answer> PageAnalysisQueue::submit(std::string key, Request request) {
    return run(state_, std::move(key), std::move(request));
}

platform::Task<PageAnalysisQueue::Answer> PageAnalysisQueue::run(std::shared_ptr<State> state, std::string key,
                                                                 Request request) {
    const double now = platform::Scheduler::main().monotonicNow();
    // Only finished entries are dropped.
    std::erase_if(state->recent, [now](const auto& item) {
        return item.second->done && now - item.second->startedAt >= kDedupWindow;
    });
    if (const auto found = state->recent.find(key);
        found != state->recent.end() && now - found->second->startedAt < kDedupWindow) {
        auto entry = found->second;
        if (entry->done) co_return entry->answer;
        auto joined =
            platform::awaitCallback<Answer>([entry](std::function<void(Answer)> done) { entry->joiners.push_back(std::move(done)); });
        co_return co_await joined;
    }
    if (state->inFlight >= state->maxInFlight && state->waiting.size() >= kMaxWaiting) co_return std::nullopt;

    auto entry = std::make_shared<Entry>();
    entry->startedAt = now;
    state->recent[key] = entry;
    if (state->inFlight >= state->maxInFlight) {
        // The request that ends hands its place over without giving it up.
        auto turn = platform::awaitCallback<bool>(
            [state](std::function<void(bool)> done) { state->waiting.push_back(std::move(done)); });
        (void)co_await turn;
    } else {
        ++state->inFlight;
    }
    ++state->started;
    Answer answer;
    try {
        auto running = request();
        answer = co_await running;
    } catch (const std::exception&) {
        answer.reset();
    }
    // The answer is stored before joiners run, so one that submits the same key again finds it
    // ready.
    entry->done = true;
    entry->answer = answer;
    auto joiners = std::move(entry->joiners);
    entry->joiners.clear();
    for (auto& joiner : joiners) joiner(answer);
    // The count stays unchanged on a handover: with a limit of 2 it remains 2, and a newcomer
    // cannot slip in.
    if (!state->waiting.empty()) {
        auto next = std::move(state->waiting.front());
        state->waiting.pop_front();
        next(true);
    } else {
        --state->inFlight;
    }
    co_return answer;
}

}  // namespace ombrel
