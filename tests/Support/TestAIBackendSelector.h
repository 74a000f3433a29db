#pragma once
// The choice of AI backend as a part's test holds it: the backend is the test's own
// (`setCurrent`), and one the settings ask for never reaches out of this machine (the
// on-device model never answers; every endpoint is a closed port of this machine).

#include "ViewModels/AI/AIBackendSelector.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel::test {

inline AIBackendSelector::Environment offlineAIBackends() {
    AIBackendSelector::Environment environment;
    environment.onDeviceModelUnavailableReason = [] { return std::optional<std::string>("not in tests"); };
    environment.endpoints = [] {
        AIEndpoints endpoints;
        endpoints.anthropicBase = endpoints.openaiBase = endpoints.localModelBase = "http://127.0.0.1:9";
        return endpoints;
    };
    return environment;
}

/// A choice over `graph` (none: no map) holding `backend` as its current one.
inline std::unique_ptr<AIBackendSelector> makeTestAIBackendSelector(std::function<GraphContents*()> graph,
                                                                    std::shared_ptr<AIBackend> backend = nullptr) {
    auto selector = std::make_unique<AIBackendSelector>(std::move(graph), offlineAIBackends());
    selector->setCurrent(std::move(backend));
    return selector;
}

}  // namespace ombrel::test
