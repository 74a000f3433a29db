/*
 * Keeps a map from role key to model override in memory and mirrors it to the defaults store as
 * JSON text. The constructor loads the map, lookups answer from memory, and a change writes the
 * whole map back. Changes follow one pattern: edit and copy under the lock, then persist the copy
 * after releasing it. The store is held by reference and must outlive the resolver.
 */
#include "Services/AI/ModelResolver.h"

#include "Platform/DefaultsStore.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace ombrel {

namespace {
ModelResolver* sharedResolverOverride = nullptr;
}

ModelResolver::ModelResolver(platform::DefaultsStore& defaults) : defaults_(defaults) {
    const auto stored = defaults_.value(kStoreKey);
    if (!stored) return;
    try {
        std::string text = stored->is_string() ? stored->get<std::string>() : stored->dump();
        const auto parsed = nlohmann::json::parse(text);
        if (!parsed.is_object()) return;
        std::map<std::string, ModelOverride> loaded;
        for (const auto& [key, value] : parsed.items()) loaded[key] = value.get<ModelOverride>();
        // The map is filled aside and moved in only when every entry has converted, so one
        // malformed entry leaves overrides_ empty and not half loaded.
        overrides_ = std::move(loaded);
    } catch (const std::exception&) {
        // An unreadable store starts with no overrides.
    }
}

ModelResolver& ModelResolver::shared() {
    if (sharedResolverOverride) return *sharedResolverOverride;
    // Built over the standard defaults; rebuilt when a test swaps the standard store.
    static std::unique_ptr<ModelResolver> resolver;
    static platform::DefaultsStore* over = nullptr;
    auto& standard = platform::DefaultsStore::standard();
    // Comparing addresses detects a swapped standard store. The rebuild destroys the earlier
    // resolver, so a reference obtained before the swap must not be used afterwards.
    if (!resolver || over != &standard) {
        resolver = std::make_unique<ModelResolver>(standard);
        over = &standard;
    }
    return *resolver;
}

void ModelResolver::setSharedForTesting(ModelResolver* resolver) { sharedResolverOverride = resolver; }

std::optional<ModelOverride> ModelResolver::overrideFor(const std::string& roleKey) const {
    std::lock_guard guard(lock_);
    if (auto it = overrides_.find(roleKey); it != overrides_.end()) return it->second;
    return std::nullopt;
}

std::string ModelResolver::effectiveModel(const ModelRole& role) const {
    return ModelResolution::effectiveModel(role, overrideFor(role.key));
}

std::string ModelResolver::substituteNotice(const std::string& replacedDefault, const std::string& substitute) {
    return "⚠️ '" + replacedDefault + "' is unavailable — temporarily using '" + substitute +
           "'. Update Ombrel for the latest.";
}

std::optional<std::string> ModelResolver::activeNotice(const std::vector<ModelRole>& roles) const {
    for (const auto& role : roles) {
        const auto found = overrideFor(role.key);
        // An override recorded against a former default is skipped, matching the test in
        // ModelResolution::effectiveModel, so the notice speaks only of a substitute that is in
        // force.
        if (found && found->replacedDefault == role.defaultModel())
            return substituteNotice(found->replacedDefault, found->substitute);
    }
    return std::nullopt;
}

void ModelResolver::clearOverride(const ModelRole& role) {
    std::map<std::string, ModelOverride> copy;
    {
        std::lock_guard guard(lock_);
        // With no entry to erase, the store is left unwritten.
        if (overrides_.erase(role.key) == 0) return;
        copy = overrides_;
    }
    persist(copy);
}

void ModelResolver::recordSubstitute(const ModelRole& role, const std::string& substitute) {
    std::map<std::string, ModelOverride> copy;
    {
        std::lock_guard guard(lock_);
        // Storing the current default ties the substitute to it; an earlier override for the same
        // role is overwritten.
        overrides_[role.key] = ModelOverride{substitute, role.defaultModel(), Date::now()};
        copy = overrides_;
    }
    persist(copy);
}

void ModelResolver::persist(const std::map<std::string, ModelOverride>& overrides) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : overrides) object[key] = value;
    // Dumped to a string, the form the constructor parses directly.
    defaults_.set(kStoreKey, object.dump());
}

}  // namespace ombrel
