/*
 * Refuses every edit of the map with one shared error. Each method is written as a coroutine whose
 * first statement calls `refuseUnavailableEdit`, so no argument is looked at and no result is
 * built. The exception is thrown inside the coroutine body, so it goes through the returned task's
 * promise and not straight out of the call. There is no state and no order of calls to keep.
 */
#include "MCP/MCPUnavailableGraphMutator.h"

#include "MCP/MCPErrors.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {
// Keeps the error code and text in one place, so all operations fail alike. `[[noreturn]]`
// promises that control never comes back; a version that could return would be undefined behaviour
// and would let callers reach their empty results.
[[noreturn]] void refuseUnavailableEdit() {
    throw MCPDispatchError(MCPErrorCode::internalError, MCPUnavailableGraphMutator::kMessage);
}
}  // namespace

using platform::Task;

Task<MCPGraphMutator::CreatedTopic> MCPUnavailableGraphMutator::createTopic(std::string, std::optional<std::int64_t>,
                                                                           std::optional<std::int64_t>) {
    refuseUnavailableEdit();
    // Never reached, yet needed: a `co_return` in the body is what makes the function a coroutine.
    // Without it the function would be a plain one, and the exception would leave at the call,
    // before any task exists.
    co_return CreatedTopic{};
}
Task<MCPGraphMutator::AddedPage> MCPUnavailableGraphMutator::addPageToTopic(Uuid, Url, std::optional<std::string>,
                                                                           std::optional<Uuid>, std::optional<Uuid>,
                                                                           std::optional<Uuid>) {
    refuseUnavailableEdit();
    co_return AddedPage{};
}
Task<std::string> MCPUnavailableGraphMutator::renameTopic(Uuid, std::string) {
    refuseUnavailableEdit();
    co_return std::string();
}
Task<Date> MCPUnavailableGraphMutator::deleteTopic(Uuid) {
    refuseUnavailableEdit();
    co_return Date();
}
Task<MCPGraphMutator::MovedPage> MCPUnavailableGraphMutator::movePage(Uuid, Uuid, std::optional<Uuid>) {
    refuseUnavailableEdit();
    co_return MovedPage{};
}
Task<MCPGraphMutator::MergedTopics> MCPUnavailableGraphMutator::mergeTopics(Uuid, Uuid) {
    refuseUnavailableEdit();
    co_return MergedTopics{};
}
Task<std::vector<std::string>> MCPUnavailableGraphMutator::updatePageMetadata(Uuid, std::optional<std::string>,
                                                                              std::optional<std::string>,
                                                                              std::optional<std::string>) {
    refuseUnavailableEdit();
    co_return std::vector<std::string>{};
}
Task<MCPGraphMutator::ShareLink> MCPUnavailableGraphMutator::createShareLink(std::optional<Uuid>,
                                                                            std::optional<std::int64_t>) {
    refuseUnavailableEdit();
    co_return ShareLink{};
}
Task<MCPGraphMutator::PublishedPage> MCPUnavailableGraphMutator::publishPage(Uuid, std::optional<std::string>,
                                                                            std::string, std::optional<Uuid>,
                                                                            AgentPageOrigin, std::optional<Uuid>) {
    refuseUnavailableEdit();
    co_return PublishedPage{};
}
Task<void> MCPUnavailableGraphMutator::unpublishPage(Uuid) {
    refuseUnavailableEdit();
    // The bare form does the same for a task without a value.
    co_return;
}
Task<bool> MCPUnavailableGraphMutator::setPagePinned(Uuid, bool) {
    refuseUnavailableEdit();
    // This `false` never reaches a caller, so it says nothing about whether the page is pinned.
    co_return false;
}
Task<MCPGraphMutator::CreatedSubtopic> MCPUnavailableGraphMutator::createSubtopic(Uuid, std::string,
                                                                                 std::optional<Uuid>) {
    refuseUnavailableEdit();
    co_return CreatedSubtopic{};
}
Task<MCPGraphMutator::OpenedPage> MCPUnavailableGraphMutator::openPage(Uuid) {
    refuseUnavailableEdit();
    co_return OpenedPage{};
}
Task<nlohmann::json> MCPUnavailableGraphMutator::proposeReorganization(std::string, std::string, nlohmann::json,
                                                                       std::string, std::optional<Uuid>) {
    // `ops` is not parsed or checked first: a malformed operation list gets the same refusal as a
    // well-formed one.
    refuseUnavailableEdit();
    co_return nlohmann::json::object();
}

}  // namespace ombrel
