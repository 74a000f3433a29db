/*
 * Carries permission questions from the asking page to their answer. enqueue() joins an open
 * request for the same domain and capability or makes a new one, resolve() stores the user's
 * decision and tells the waiters, and the withdraw calls answer "default" for askers that go.
 * resolvers and askers run in parallel, so an index must mean the same waiter in both. Resolvers
 * may call back into the queue, so its state is put in order before they run.
 */
#include "ViewModels/SitePermissions/SitePermissionQueue.h"


namespace ombrel {

SitePermissionQueue::SitePermissionQueue(SitePermissionStore& store,
                                         std::function<void(const SitePermissionCapability&)> granted)
    : store_(store), granted_(std::move(granted)) {}

void SitePermissionQueue::enqueue(const std::string& domain, const SitePermissionCapability& capability,
                                  std::function<void(const std::string&)> resolver, const void* asker) {
    if (pending_ && pending_->domain == domain && pending_->capability == capability) {
        pending_->resolvers.push_back(std::move(resolver));
        pending_->askers.push_back(asker);
        changed_.emit();
        return;
    }
    for (auto& request : queued_)
        if (request.domain == domain && request.capability == capability) {
            // No signal here: the shown request has not changed.
            request.resolvers.push_back(std::move(resolver));
            request.askers.push_back(asker);
            return;
        }
    SitePermissionRequest request{Uuid::random(), domain, capability, {}, {}};
    request.resolvers.push_back(std::move(resolver));
    request.askers.push_back(asker);
    // While resolve() runs its resolvers pending_ is empty, so without the resolving_ test a
    // question asked from one of them would overtake those already queued.
    if (pending_ || resolving_) {
        queued_.push_back(std::move(request));
        return;
    }
    pending_ = std::move(request);
    changed_.emit();
}

void SitePermissionQueue::resolve(std::optional<SitePermissionDecision> decision) {
    if (!pending_) return;
    // Moved out so that the resolvers outlive the reset of pending_ below.
    SitePermissionRequest request = std::move(*pending_);
    std::string word = "default";
    if (decision) {
        store_.set(*decision, request.domain, request.capability);
        word = toString(*decision);
        if (*decision == SitePermissionDecision::granted && granted_) granted_(request.capability);
    }
    // The next question is shown only once every waiter of this one has its answer.
    pending_.reset();
    resolving_ = true;
    for (auto& resolver : request.resolvers)
        if (resolver) resolver(word);
    resolving_ = false;
    if (!queued_.empty()) {
        pending_ = std::move(queued_.front());
        queued_.pop_front();
    }
    // Emitted even when no question follows, so that listeners learn the pending one is gone.
    changed_.emit();
}

void SitePermissionQueue::withdraw(const void* asker) {
    if (asker) withdrawWhere([asker](const void* a) { return a == asker; });
}

void SitePermissionQueue::withdrawAllBut(const void* keep) {
    // A null asker stands for no page, so such a question stays whatever is on show.
    withdrawWhere([keep](const void* a) { return a && a != keep; });
}

void SitePermissionQueue::withdrawWhere(const std::function<bool(const void*)>& goes) {
    std::vector<std::function<void(const std::string&)>> gone;
    // The waiters that go hear their answer in the order they asked, the banner's first.
    const auto takeOut = [&](SitePermissionRequest& request) {
        std::vector<std::function<void(const std::string&)>> resolvers;
        std::vector<const void*> askers;
        // With askers {A, B, A} and A going, resolvers 0 and 2 move to gone and the request stays
        // open for B alone.
        for (std::size_t i = 0; i < request.askers.size(); ++i) {
            auto& kept = goes(request.askers[i]) ? gone : resolvers;
            kept.push_back(std::move(request.resolvers[i]));
            if (&kept == &resolvers) askers.push_back(request.askers[i]);
        }
        request.resolvers = std::move(resolvers);
        request.askers = std::move(askers);
        return request.resolvers.empty();
    };
    const bool pendingGoes = pending_ && takeOut(*pending_);
    std::erase_if(queued_, takeOut);
    // The queue has already been filtered, so the request that moves up still has a waiter.
    if (pendingGoes) {
        pending_.reset();
        if (!resolving_ && !queued_.empty()) {
            pending_ = std::move(queued_.front());
            queued_.pop_front();
        }
    }
    if (gone.empty()) return;
    // Runs over a local list once both containers are settled, so a resolver that asks again
    // cannot disturb the loop.
    for (auto& resolver : gone)
        if (resolver) resolver("default");
    changed_.emit();
}

}  // namespace ombrel
