#pragma once

#include "Platform/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {

/// A kind of cloud request: model ids in order of preference, the first the default.
struct ModelRole {
    std::string key;
    std::vector<std::string> candidates;
    const std::string& defaultModel() const { return candidates.front(); }
    bool operator==(const ModelRole&) const = default;
};

/// A persisted substitute for a role whose default the provider no longer serves.
struct ModelOverride {
    std::string substitute;
    std::string replacedDefault;
    Date decidedAt;
    bool operator==(const ModelOverride& other) const {
        return substitute == other.substitute && replacedDefault == other.replacedDefault &&
               decidedAt.referenceSeconds() == other.decidedAt.referenceSeconds();
    }
};
void to_json(nlohmann::json& j, const ModelOverride& value);
/// Throws when a key is missing or of the wrong type.
void from_json(const nlohmann::json& j, ModelOverride& value);

/// A role compared with the provider's live ids.
struct ModelReconcileOutcome {
    enum class Kind { defaultAvailable, substitute, noneAvailable };
    Kind kind = Kind::noneAvailable;
    std::string substituteId;
    bool operator==(const ModelReconcileOutcome&) const = default;
};

namespace ModelRoles {
ModelRole claudeLightTask();
ModelRole claudeAssistAnalysis();
ModelRole claudeAgentLoop();
ModelRole openaiLightTask();
ModelRole openaiHeavyTask();
}  // namespace ModelRoles

/// The two pure resolution rules.
namespace ModelResolution {
/// The id to send for `role`: the override's substitute when it replaced the role's
/// current default, else the default.
std::string effectiveModel(const ModelRole& role, const std::optional<ModelOverride>& override);
ModelReconcileOutcome reconcile(const ModelRole& role, const std::set<std::string>& liveIDs);
/// For a role none of whose candidates is live: the newest live id of the default's
/// family (the longest leading run of the default's dash-separated parts, at least two,
/// that a live id starts with; among those, the greatest id), or none.
std::optional<std::string> familyFallback(const ModelRole& role, const std::set<std::string>& liveIDs);
}  // namespace ModelResolution

}  // namespace ombrel
