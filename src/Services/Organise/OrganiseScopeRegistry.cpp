/*
 * Keeps a scope and two counts per conversation, in three maps behind one mutex. Setting or
 * clearing a scope also forgets both counts, so a new request starts from zero. Calls given no
 * conversation return before they take the lock.
 */
#include "Services/Organise/OrganiseScopeRegistry.h"

namespace ombrel {

OrganiseScopeRegistry& OrganiseScopeRegistry::shared() {
    static OrganiseScopeRegistry registry;
    return registry;
}

void OrganiseScopeRegistry::set(const std::optional<Uuid>& branchId, const Uuid& conversationId) {
    std::lock_guard guard(lock_);
    if (branchId) scopes_[conversationId] = *branchId;
    else scopes_.erase(conversationId);
    violationCounts_.erase(conversationId);
    invalidCounts_.erase(conversationId);
}

void OrganiseScopeRegistry::clear(const Uuid& conversationId) {
    std::lock_guard guard(lock_);
    scopes_.erase(conversationId);
    violationCounts_.erase(conversationId);
    invalidCounts_.erase(conversationId);
}

int OrganiseScopeRegistry::recordViolation(const std::optional<Uuid>& conversationId) {
    if (!conversationId) return 0;
    std::lock_guard guard(lock_);
    // A missing entry is created as 0 first, so the first violation returns 1.
    return ++violationCounts_[*conversationId];
}

int OrganiseScopeRegistry::recordInvalid(const std::optional<Uuid>& conversationId) {
    if (!conversationId) return 0;
    std::lock_guard guard(lock_);
    return ++invalidCounts_[*conversationId];
}

// Only the invalid count starts again; the scope and the violations stay.
void OrganiseScopeRegistry::resetInvalids(const std::optional<Uuid>& conversationId) {
    if (!conversationId) return;
    std::lock_guard guard(lock_);
    invalidCounts_.erase(*conversationId);
}

// Returns a copy, which stays valid once the lock is released.
std::optional<Uuid> OrganiseScopeRegistry::branchId(const std::optional<Uuid>& conversationId) const {
    if (!conversationId) return std::nullopt;
    std::lock_guard guard(lock_);
    const auto it = scopes_.find(*conversationId);
    if (it == scopes_.end()) return std::nullopt;
    return it->second;
}

}  // namespace ombrel
