#pragma once

#include "Platform/Uuid.h"
#include "Services/SitePermissionStore.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

namespace ombrel {

/// One open question of a site, with everything waiting for its answer.
struct SitePermissionRequest {
    Uuid id;
    std::string domain;
    SitePermissionCapability capability;
    /// Called with "granted", "denied" or "default" (dismissed), in order of arrival.
    std::vector<std::function<void(const std::string&)>> resolvers;
};

/// The questions sites ask, one prompt at a time: the pending request the banner
/// shows and those waiting behind it, first in first out. A second question for the
/// same site and capability joins the request already open. Main thread only.
class SitePermissionQueue {
public:
    /// `granted` runs after a grant is stored, before the resolvers (the notification
    /// service asks the desktop for its permission there).
    SitePermissionQueue(SitePermissionStore& store,
                        std::function<void(const SitePermissionCapability&)> granted = {});

    void enqueue(const std::string& domain, const SitePermissionCapability& capability,
                 std::function<void(const std::string&)> resolver);
    /// Answers the pending request (none: dismissed, nothing stored) and shows the next.
    void resolve(std::optional<SitePermissionDecision> decision);

    const std::optional<SitePermissionRequest>& pending() const { return pending_; }
    const std::deque<SitePermissionRequest>& queued() const { return queued_; }

    /// Emitted whenever the pending request or its waiters change.
    sigc::signal<void()>& changed() { return changed_; }

private:
    SitePermissionStore& store_;
    std::function<void(const SitePermissionCapability&)> granted_;
    std::optional<SitePermissionRequest> pending_;
    std::deque<SitePermissionRequest> queued_;
    bool resolving_ = false;  // a question asked while answering waits its turn
    sigc::signal<void()> changed_;
};

}  // namespace ombrel
