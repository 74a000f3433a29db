#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ombrel {

class TopicUpkeepHost;

/// A form submitted inside a filed page: once the loads it leads to have finished, the
/// site node's content is carried up to its topic, a moment later and once per burst
/// of submissions in that topic. Owned by the topic upkeep, whose host it reads the map
/// and the web view pool through. Main thread only.
class FormSubmitPropagation {
public:
    /// How long after a form's chain of loads finished its site node is propagated.
    static constexpr double kDelaySeconds = 1.5;
    /// Carries the site node's summary up to its topic (with the refinement and the
    /// refreshes a new content asks for).
    using Propagate = std::function<void(const Uuid& siteNodeId, const Uuid& branchId)>;

    FormSubmitPropagation(TopicUpkeepHost& host, Propagate propagate);
    FormSubmitPropagation(const FormSubmitPropagation&) = delete;
    FormSubmitPropagation& operator=(const FormSubmitPropagation&) = delete;

    /// A form was submitted in the page of a web view: its next finished load (no
    /// probe) carries the site node's content up.
    void noteFormSubmitted(const platform::WebView& webView);
    /// The form chain of a web view reached a finished page: the propagation of its
    /// live site node is scheduled (nothing for a web view with no form submitted).
    void formChainFinished(const platform::WebView& webView);
    /// Propagates the site node's summary to its topic `kDelaySeconds` from now; a newer
    /// call for the same topic replaces a waiting one, so a burst of submissions gives
    /// one propagation, for the last.
    void schedulePropagation(const Uuid& siteNodeId, const Uuid& branchId);
    bool hasPendingPropagation(const Uuid& branchId) const { return pending_.count(branchId) > 0; }

private:
    TopicUpkeepHost& host_;
    Propagate propagate_;
    /// The waiting propagation of each topic.
    std::unordered_map<Uuid, std::shared_ptr<platform::CancellationSource>> pending_;
    /// Web views whose page submitted a form whose loads have not finished yet.
    std::vector<std::weak_ptr<const platform::WebView>> formChainWebViews_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
