/*
 * Supplies the defaults a backend inherits: no model catalog, and cancellation checked only around
 * sendSimplePrompt.
 */
#include "Services/AI/AIBackend.h"

namespace ombrel {

platform::Task<std::vector<std::string>> AIBackend::availableModelIDs() {
    throw AIBackendError::notSupported(name(), "model catalog");
    // Never reached, but it makes this a coroutine, so the throw is stored in the task.
    co_return std::vector<std::string>{};
}

platform::Task<std::string> AIBackend::sendCancellablePrompt(std::string prompt, int maxTokens,
                                                             platform::CancellationToken cancel) {
    cancel.throwIfCancelled();
    auto sending = sendSimplePrompt(std::move(prompt), maxTokens);
    std::string reply = co_await sending;
    cancel.throwIfCancelled();
    co_return reply;
}

}  // namespace ombrel
