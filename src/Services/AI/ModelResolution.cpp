/*
 * Decides which model id a role should use and converts stored overrides to and from JSON. The
 * resolution functions depend only on their arguments and keep no state. reconcile checks the
 * role's own candidates against the live ids, while familyFallback looks beyond them for a related
 * id. A role must have at least one candidate, since all three functions read the front of its
 * list.
 */
#include "Services/AI/ModelResolution.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel {

void to_json(nlohmann::json& j, const ModelOverride& value) {
    j = nlohmann::json{{"substitute", value.substitute},
                       {"replacedDefault", value.replacedDefault},
                       {"decidedAt", value.decidedAt.referenceSeconds()}};
}

void from_json(const nlohmann::json& j, ModelOverride& value) {
    value.substitute = j.at("substitute").get<std::string>();
    value.replacedDefault = j.at("replacedDefault").get<std::string>();
    value.decidedAt = Date::fromReferenceSeconds(j.at("decidedAt").get<double>());
}

namespace ModelRoles {
ModelRole claudeLightTask() { return {"claude.lightTask", {"claude-haiku-4-5-20251001"}}; }
ModelRole claudeAssistAnalysis() {
    return {"claude.assistAnalysis", {"claude-opus-4-8", "claude-opus-4-7", "claude-opus-4-6"}};
}
ModelRole claudeAgentLoop() { return {"claude.agentLoop", {"claude-sonnet-5", "claude-opus-4-8"}}; }
ModelRole openaiLightTask() { return {"openai.lightTask", {"gpt-5.4-mini"}}; }
ModelRole openaiHeavyTask() { return {"openai.heavyTask", {"gpt-5.5"}}; }
}  // namespace ModelRoles

namespace ModelResolution {

std::string effectiveModel(const ModelRole& role, const std::optional<ModelOverride>& override) {
    const std::string& fallback = role.defaultModel();
    // An override counts only while the role still has the default it replaced. Once a different
    // id heads the candidates, the stored override is ignored without being deleted.
    if (override && override->replacedDefault == fallback) return override->substitute;
    return fallback;
}

ModelReconcileOutcome reconcile(const ModelRole& role, const std::set<std::string>& liveIDs) {
    using K = ModelReconcileOutcome::Kind;
    if (liveIDs.contains(role.defaultModel())) return {K::defaultAvailable, {}};
    for (const auto& candidate : role.candidates)
        if (liveIDs.contains(candidate)) return {K::substitute, candidate};
    return {K::noneAvailable, {}};
}

std::optional<std::string> familyFallback(const ModelRole& role, const std::set<std::string>& liveIDs) {
    std::string prefix = role.defaultModel();
    while (true) {
        std::optional<std::string> best;
        for (const auto& id : liveIDs)
            if (id.starts_with(prefix)) best = id;  // the set is ordered: the last match is the greatest
        if (best) return best;
        // The search starts at size - 2 to step over a trailing dash; otherwise the same prefix
        // would come back and the loop would not end. "claude-haiku-4-5-20251001" shrinks to
        // "claude-haiku-4-5-", "claude-haiku-4-" and "claude-haiku-", then the search gives up.
        const auto dash = prefix.rfind('-', prefix.size() >= 2 ? prefix.size() - 2 : 0);
        if (dash == std::string::npos) return std::nullopt;
        const std::string shorter = prefix.substr(0, dash + 1);
        // Keep at least two parts ("claude-haiku-", "gpt-5.4-"): a bare provider prefix
        // would swap in an unrelated model.
        if (std::count(shorter.begin(), shorter.end(), '-') < 2) return std::nullopt;
        prefix = shorter;
    }
}

}  // namespace ModelResolution

}  // namespace ombrel
