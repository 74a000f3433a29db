#pragma once

// The one proposal waiting for the user's verdict: the flow that made it waits here
// while the window shows it on the preview card; Apply or Reject on the card, or the
// chat conversation it belongs to, ends the wait. A second proposal while one waits is
// answered "cancelled" at once. Main thread only.

#include "Services/Organise/OrganiseDiff.h"
#include "Services/Organise/OrganiseProposal.h"
#include "Platform/Task.h"

#include <sigc++/signal.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace ombrel {

class OrganiseApprovalCoordinator {
public:
    struct Pending {
        Uuid id;
        std::string client;
        /// Told by the kind of session that made it, never by the client's own word.
        bool fromApplicationAgent = false;
        std::optional<Uuid> conversationId;
        OrganiseProposal proposal;
        OrganiseDiff diff;
        std::unordered_map<std::string, std::int64_t> topicColorIndices;
        /// The map the proposal was simulated on.
        std::int64_t mapId = 0;
    };

    /// The application's one coordinator.
    static OrganiseApprovalCoordinator& shared();

    const std::optional<Pending>& pending() const { return pending_; }
    /// Emitted after `pending` changes.
    sigc::signal<void()>& changed() { return changed_; }

    platform::Task<OrganiseVerdict> requestApproval(Pending pending);
    /// Hands the verdict to the waiting flow once; nothing while none waits.
    void resolve(OrganiseVerdict verdict);
    /// Withdraws the waiting proposal when it belongs to this conversation.
    void cancelPending(const std::optional<Uuid>& conversationId);

private:
    void begin(Pending pending, std::function<void(OrganiseVerdict)> answer);

    std::optional<Pending> pending_;
    std::function<void(OrganiseVerdict)> answer_;
    sigc::signal<void()> changed_;
};

}  // namespace ombrel
