#pragma once

#include "Services/AI/ModelResolution.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

namespace platform {
class DefaultsStore;
}

/// Holds the persisted model substitutes ("ai.modelOverrides") for the run. The lock
/// guards `overrides_` only and is never held across a request or a store write.
class ModelResolver {
public:
    explicit ModelResolver(platform::DefaultsStore& defaults);

    /// The process-wide resolver over the standard defaults, built on first use.
    static ModelResolver& shared();
    /// Points `shared()` at another resolver (none: the standard one again).
    static void setSharedForTesting(ModelResolver* resolver);

    static constexpr const char* kStoreKey = "ai.modelOverrides";

    std::optional<ModelOverride> overrideFor(const std::string& roleKey) const;
    /// The id a request of `role` sends now.
    std::string effectiveModel(const ModelRole& role) const;
    /// The notice about the first role whose override is in force, else none.
    std::optional<std::string> activeNotice(const std::vector<ModelRole>& roles) const;
    void clearOverride(const ModelRole& role);
    void recordSubstitute(const ModelRole& role, const std::string& substitute);

    static std::string substituteNotice(const std::string& replacedDefault, const std::string& substitute);

private:
    void persist(const std::map<std::string, ModelOverride>& overrides);

    platform::DefaultsStore& defaults_;
    mutable std::mutex lock_;
    std::map<std::string, ModelOverride> overrides_;
};

}  // namespace ombrel
