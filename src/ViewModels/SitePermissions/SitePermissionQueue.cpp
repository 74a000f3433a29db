#include "ViewModels/SitePermissions/SitePermissionQueue.h"

namespace ombrel {

SitePermissionQueue::SitePermissionQueue(SitePermissionStore& store,
                                         std::function<void(const SitePermissionCapability&)> granted)
    : store_(store), granted_(std::move(granted)) {}

void SitePermissionQueue::enqueue(const std::string& domain, const SitePermissionCapability& capability,
                                  std::function<void(const std::string&)> resolver) {
    if (pending_ && pending_->domain == domain && pending_->capability == capability) {
        pending_->resolvers.push_back(std::move(resolver));
        changed_.emit();
        return;
    }
    for (auto& request : queued_)
        if (request.domain == domain && request.capability == capability) {
            request.resolvers.push_back(std::move(resolver));
            return;
        }
    SitePermissionRequest request{Uuid::random(), domain, capability, {}};
    request.resolvers.push_back(std::move(resolver));
    if (pending_ || resolving_) {
        queued_.push_back(std::move(request));
        return;
    }
    pending_ = std::move(request);
    changed_.emit();
}

void SitePermissionQueue::resolve(std::optional<SitePermissionDecision> decision) {
    if (!pending_) return;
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
    changed_.emit();
}

}  // namespace ombrel
