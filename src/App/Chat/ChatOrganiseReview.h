#pragma once

#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

namespace ombrel {
class OrganiseApprovalCoordinator;
}

namespace ombrel::app {

/// What a chat conversation says of an Organise proposal waiting for review: whether
/// the in-app agent's proposal of this conversation waits, read from the one approval
/// coordinator. Main thread only.
class ChatOrganiseReview {
public:
    explicit ChatOrganiseReview(OrganiseApprovalCoordinator& coordinator);

    /// Whether the proposal waiting for review is the in-app agent's, made in this
    /// conversation.
    bool waitsIn(const Uuid& conversationId) const;
    /// Emitted when the waiting proposal changes.
    sigc::signal<void()>& changed();

private:
    OrganiseApprovalCoordinator& coordinator_;
};

}  // namespace ombrel::app
