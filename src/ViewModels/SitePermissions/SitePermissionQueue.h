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
    /// The page each resolver's question came from (its web view), in the same order;
    /// null: a question no page stands behind.
    std::vector<const void*> askers;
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

    /// `asker`: the web view whose page asks; its questions go with the page (`withdraw`).
    void enqueue(const std::string& domain, const SitePermissionCapability& capability,
                 std::function<void(const std::string&)> resolver, const void* asker = nullptr);
    /// Answers the pending request (none: dismissed, nothing stored) and shows the next.
    void resolve(std::optional<SitePermissionDecision> decision);
    /// The page of `asker` is gone (it navigated, or its view closed) or is no longer on
    /// show: its questions are answered "default" (nothing stored) and a request no
    /// other page waits for goes, the banner with it when it was the one shown (the next
    /// question is shown then). `keep`: withdraws every asker's questions but its.
    void withdraw(const void* asker);
    void withdrawAllBut(const void* keep);

    const std::optional<SitePermissionRequest>& pending() const { return pending_; }
    const std::deque<SitePermissionRequest>& queued() const { return queued_; }

    /// Emitted whenever the pending request or its waiters change.
    sigc::signal<void()>& changed() { return changed_; }

private:
    void withdrawWhere(const std::function<bool(const void*)>& goes);

    SitePermissionStore& store_;
    std::function<void(const SitePermissionCapability&)> granted_;
    std::optional<SitePermissionRequest> pending_;
    std::deque<SitePermissionRequest> queued_;
    bool resolving_ = false;  // a question asked while answering waits its turn
    sigc::signal<void()> changed_;
};

}  // namespace ombrel
