/*
 * Joins a coroutine to a stored callback: requestApproval suspends until its callback runs, which
 * begin does at once when the slot is taken and resolve does later with the verdict. pending_ and
 * answer_ are filled and emptied together.
 */
#include "Services/Organise/OrganiseApprovalCoordinator.h"

#include "Platform/ThreadCheck.h"

namespace ombrel {

OrganiseApprovalCoordinator& OrganiseApprovalCoordinator::shared() {
    static OrganiseApprovalCoordinator coordinator;
    return coordinator;
}

platform::Task<OrganiseVerdict> OrganiseApprovalCoordinator::requestApproval(Pending pending) {
    auto answered = platform::awaitCallback<OrganiseVerdict>(
        [this, pending = std::move(pending)](std::function<void(OrganiseVerdict)> done) mutable {
            begin(std::move(pending), std::move(done));
        });
    co_return co_await answered;
}

void OrganiseApprovalCoordinator::begin(Pending pending, std::function<void(OrganiseVerdict)> answer) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (pending_) {
        answer(OrganiseVerdict::cancelled);
        return;
    }
    pending.id = Uuid::random();
    answer_ = std::move(answer);
    pending_ = std::move(pending);
    changed_.emit();
}

void OrganiseApprovalCoordinator::resolve(OrganiseVerdict verdict) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (!answer_) return;
    // The slot is emptied before the callback runs, so a flow that proposes again from inside it
    // is accepted, and a second resolve finds nothing to answer.
    auto answer = std::move(answer_);
    answer_ = nullptr;
    pending_.reset();
    changed_.emit();
    answer(verdict);
}

void OrganiseApprovalCoordinator::cancelPending(const std::optional<Uuid>& conversationId) {
    // A proposal made outside a conversation matches no id and keeps waiting.
    if (!conversationId || !pending_ || pending_->conversationId != conversationId) return;
    resolve(OrganiseVerdict::cancelled);
}

}  // namespace ombrel
