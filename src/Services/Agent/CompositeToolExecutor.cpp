/*
 * Joins several executors by asking each for its current tools, both to build the list and to
 * route a call, so no table of names has to be kept in step.
 */
#include "Services/Agent/CompositeToolExecutor.h"

#include <algorithm>

namespace ombrel {

CompositeToolExecutor::CompositeToolExecutor(std::vector<std::shared_ptr<AgentToolExecutor>> executors)
    : executors_(std::move(executors)) {
    // Null entries go here once, so the loops below can dereference without a check.
    std::erase(executors_, nullptr);
}

std::vector<AgentToolSpec> CompositeToolExecutor::toolSpecs() const {
    std::vector<AgentToolSpec> offered;
    for (const auto& executor : executors_) {
        auto own = executor->toolSpecs();
        offered.insert(offered.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return offered;
}

platform::Task<AgentToolResult> CompositeToolExecutor::execute(AgentToolCall call) {
    for (const auto& executor : executors_) {
        const auto offered = executor->toolSpecs();
        if (std::none_of(offered.begin(), offered.end(), [&](const AgentToolSpec& tool) { return tool.name == call.name; }))
            continue;
        // Held for the call: the executor stays alive while its call runs.
        const auto running = executor;
        // The call is moved only after a match, and the loop never goes on from here, so the
        // answer for an unknown tool still has its id and name.
        auto answering = running->execute(std::move(call));
        co_return co_await answering;
    }
    co_return AgentToolResult{call.id, "Unknown tool: " + call.name, true};
}

}  // namespace ombrel
