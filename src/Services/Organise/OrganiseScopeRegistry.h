#pragma once

// Per chat conversation: the one topic an Organise request confined it to, and how many
// of its proposals reached outside that topic or were invalid. A proposal from no
// conversation (an outside agent's) is never scoped and never counted. Any thread.

#include "Platform/Uuid.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace ombrel {

class OrganiseScopeRegistry {
public:
    static OrganiseScopeRegistry& shared();

    /// Confines the conversation to the topic (none: to nothing) and resets its counts.
    void set(const std::optional<Uuid>& branchId, const Uuid& conversationId);
    void clear(const Uuid& conversationId);
    /// The count after this one; 0 without a conversation.
    int recordViolation(const std::optional<Uuid>& conversationId);
    int recordInvalid(const std::optional<Uuid>& conversationId);
    void resetInvalids(const std::optional<Uuid>& conversationId);
    std::optional<Uuid> branchId(const std::optional<Uuid>& conversationId) const;

private:
    mutable std::mutex lock_;
    std::unordered_map<Uuid, Uuid> scopes_;
    std::unordered_map<Uuid, int> violationCounts_;
    std::unordered_map<Uuid, int> invalidCounts_;
};

}  // namespace ombrel
