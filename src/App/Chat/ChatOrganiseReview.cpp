/*
 * Answers from the coordinator's pending proposal at each call and passes on its change signal,
 * with no copy of its own; the coordinator must outlive this object.
 */
#include "App/Chat/ChatOrganiseReview.h"

#include "App/MCP/ChatPermissionPrompts.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"

namespace ombrel::app {

ChatOrganiseReview::ChatOrganiseReview(OrganiseApprovalCoordinator& coordinator) : coordinator_(coordinator) {}

bool ChatOrganiseReview::waitsIn(const Uuid& conversationId) const {
    const auto& pending = coordinator_.pending();
    // Pending is tested first, since the rest reads through it.
    return pending && ChatPermissionPrompts::isApplicationAgent(pending->client) &&
           pending->conversationId == conversationId;
}

sigc::signal<void()>& ChatOrganiseReview::changed() { return coordinator_.changed(); }

}  // namespace ombrel::app
