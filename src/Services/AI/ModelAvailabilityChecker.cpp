/*
 * Fetches the provider's model ids, settles each role against them and records the outcome in the
 * resolver, which later requests consult for their model. The list must be read in full first,
 * since a missing id counts as a withdrawn model.
 */
#include "Services/AI/ModelAvailabilityChecker.h"

#include "Platform/Log.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/ModelResolver.h"

namespace ombrel::ModelAvailabilityChecker {

// The resolver is only referenced, so it must outlive the task.
platform::Task<std::optional<std::string>> reconcile(std::shared_ptr<AIBackend> backend, ModelResolver& resolver) {
    const auto roles = backend->modelRoles();
    if (roles.empty()) co_return std::nullopt;
    std::vector<std::string> ids;
    std::optional<std::string> failure;
    try {
        auto pending0 = backend->availableModelIDs();
        auto listed = co_await pending0;
        ids = std::move(listed);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // A failed listing says nothing about the models, so overrides stay untouched and the notice
    // already in force is returned.
    if (failure) {
        platform::logLine("🧠 Model availability check skipped for " + backend->name() + ": " + *failure);
        co_return resolver.activeNotice(roles);
    }
    // The set also absorbs ids listed twice.
    const std::set<std::string> live(ids.begin(), ids.end());
    std::optional<std::string> missingDefault;
    std::optional<std::pair<std::string, std::string>> substitution;
    for (const auto& role : roles) {
        const auto outcome = ModelResolution::reconcile(role, live);
        switch (outcome.kind) {
            case ModelReconcileOutcome::Kind::defaultAvailable: resolver.clearOverride(role); break;
            case ModelReconcileOutcome::Kind::substitute:
                resolver.recordSubstitute(role, outcome.substituteId);
                // Only the first substitution is reported, though each one is recorded.
                if (!substitution) substitution = {role.defaultModel(), outcome.substituteId};
                break;
            case ModelReconcileOutcome::Kind::noneAvailable:
                // A role whose candidates are all gone falls back to the newest listed
                // model of the same family, when the provider lists one.
                if (auto family = ModelResolution::familyFallback(role, live)) {
                    resolver.recordSubstitute(role, *family);
                    if (!substitution) substitution = {role.defaultModel(), *family};
                    break;
                }
                resolver.clearOverride(role);
                if (!missingDefault) missingDefault = role.defaultModel();
                break;
        }
    }
    // A missing model outranks a substitution: if one role was substituted and another has nothing
    // left, only this warning is returned.
    if (missingDefault)
        co_return "⚠️ Ombrel's AI model '" + *missingDefault +
            "' is unavailable and no fallback was found. Update Ombrel or check your provider.";
    if (substitution) co_return ModelResolver::substituteNotice(substitution->first, substitution->second);
    co_return std::nullopt;
}

}  // namespace ombrel::ModelAvailabilityChecker
