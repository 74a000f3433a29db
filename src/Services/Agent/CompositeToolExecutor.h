#pragma once

#include "Services/Agent/AgentTypes.h"

#include <memory>
#include <vector>

namespace ombrel {

/// Several tool executors seen as one: the tools of each, in executor order (the chat's
/// agent has the map's tools first and the page tools last), and each call routed to
/// the first executor that offers a tool of that name.
class CompositeToolExecutor final : public AgentToolExecutor {
public:
    explicit CompositeToolExecutor(std::vector<std::shared_ptr<AgentToolExecutor>> executors);

    /// Every executor's list, asked afresh on each call, joined in order.
    std::vector<AgentToolSpec> toolSpecs() const override;
    /// The result of the first executor that lists the call's name, unchanged; "Unknown
    /// tool: " + name as an error when none does.
    platform::Task<AgentToolResult> execute(AgentToolCall call) override;

private:
    std::vector<std::shared_ptr<AgentToolExecutor>> executors_;
};

}  // namespace ombrel
