// Agents' edits of topics and subtopics, and the hand-over of publishing, share links
// and reorganisations.

#include "ViewModels/MCP/MCPGraphEditor.h"

#include "ViewModels/Organise/OrganiseFlow.h"

#include "MCP/AgentPagePublishing.h"
#include "MCP/MCPErrors.h"
#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/Config.h"
#include "Platform/Log.h"
#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Organise/OrganiseFlow.h"
#include "ViewModels/Sharing/ShareCoordinator.h"
#include "ViewModels/Sharing/SharingViewModel.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace ombrel {

using platform::Task;

namespace graph_editor_topics {
namespace {

// Never returns, so code after a failed lookup can dereference its optional without another test;
// every use below follows that pattern.
[[noreturn]] void notFound(const std::string& message) { throw MCPDispatchError(MCPErrorCode::notFound, message); }

}  // namespace
}  // namespace graph_editor_topics


// `fetchPage` gets its default here and stays a public, replaceable member; a replacement has to
// be put in after construction, since this assignment would overwrite anything earlier.
MCPGraphEditor::MCPGraphEditor(Parts parts) : parts_(std::move(parts)) {
    fetchPage = [](Url url) { return URLMetadataService::shared().fetchForImport(std::move(url)); };
}

// Asks the `graph` callback afresh on each call and turns a null answer into `internalError`, so
// callers hold a reference and need no null test. Code that runs after a wait and must not throw
// calls `parts_.graph()` itself instead, as the share link's callbacks do.
MindmapGraph& MCPGraphEditor::graph() const {
    auto* graph = parts_.graph();
    if (!graph) throw MCPDispatchError(MCPErrorCode::internalError, "the map is not available");
    return *graph;
}

// Scans in order and skips entries with the id that are not live: with a closed A at 0 and a live
// A at 1, the answer is 1. The position holds only while the list of topics keeps its order, so
// look it up after the switch to the main thread and use it before anything adds or removes
// topics.
std::optional<std::size_t> MCPGraphEditor::liveTopicIndex(const Uuid& branchId) const {
    const auto& topics = graph().branches();
    for (std::size_t i = 0; i < topics.size(); ++i)
        if (topics[i].id == branchId && topics[i].isLive()) return i;
    return std::nullopt;
}

// An id the graph does not know is passed over silently, unlike the agents' operations, which fail
// with `notFound`.
void MCPGraphEditor::rebuildSummary(const Uuid& branchId) {
    auto& map = graph();
    if (const auto index = map.branchIndex(branchId)) map.editBranch(*index, [](Branch& topic) { topic.rebuildSummary(); });
}

// `queueBranchForRefinement` is a callback that may be unset; calling an empty `std::function`
// would throw, so without one the request is simply dropped.
void MCPGraphEditor::queueRefinement(const Uuid& branchId) {
    auto& upkeep = parts_.upkeep;
    if (upkeep.queueBranchForRefinement) upkeep.queueBranchForRefinement(branchId);
}

Task<MCPGraphMutator::CreatedTopic> MCPGraphEditor::createTopic(std::string name, std::optional<std::int64_t> mapId,
                                                                std::optional<std::int64_t> colorIndex) {
    co_await platform::ResumeOnMain{};
    auto& map = graph();
    // Without a map id the topic goes to the map on show. That map counts as known even when the
    // list of records lacks it; any other id must match a record, or the call fails before the
    // graph is changed.
    const std::int64_t target = mapId.value_or(map.currentMapId.get());
    bool known = target == map.currentMapId.get();
    for (const auto& record : map.maps.get()) known = known || record.id == target;
    if (!known) graph_editor_topics::notFound("map " + std::to_string(target) + " not found");

    const std::string stored = TopicNameFormatter::normalize(name);
    // The cap closes the map's oldest unpinned topics first; which ones is said.
    std::unordered_set<Uuid> openBefore;
    for (const auto& topic : map.branches())
        if (topic.isLive() && topic.mapId == target) openBefore.insert(topic.id);
    // `openBefore` has to be filled before this call, which may close topics. The returned topic
    // is kept as a value, so its id and colour can be read after the list is walked again.
    const Branch topic = map.createEmptyTopic(stored, target, colorIndex);
    CreatedTopic created;
    // Closed topics are recognised by `deletedAt` together with having been open before. With A
    // and B open and C closed long ago, a creation that closes A reports only A: B has no
    // `deletedAt`, and C was never in `openBefore`.
    for (const auto& other : map.branches())
        if (other.deletedAt && openBefore.count(other.id)) created.closedToMakeRoom.push_back({other.id, other.name});
    created.branchId = topic.id;
    created.name = stored;
    created.mapId = target;
    created.colorIndex = topic.colorIndex;
    map.save();
    platform::logLine("🆕 MCP: created topic '" + stored + "' in map " + std::to_string(target));
    co_return created;
}

Task<std::string> MCPGraphEditor::renameTopic(Uuid branchId, std::string newName) {
    co_await platform::ResumeOnMain{};
    const auto index = liveTopicIndex(branchId);
    if (!index) graph_editor_topics::notFound("topic not found");
    const std::string stored = TopicNameFormatter::normalize(newName);
    auto& map = graph();
    // Besides the name, the edit clears both flags that mark the topic as waiting for naming or
    // refinement, so the name the agent chose does not leave the topic marked for either.
    map.editBranch(*index, [&](Branch& topic) {
        topic.name = stored;
        topic.lastInteractedAt = Date::now();
        topic.pendingNaming = false;
        topic.needsRefinement = false;
    });
    map.save();
    co_return stored;
}

Task<Date> MCPGraphEditor::deleteTopic(Uuid branchId) {
    co_await platform::ResumeOnMain{};
    const auto index = liveTopicIndex(branchId);
    if (!index) graph_editor_topics::notFound("topic not found or already deleted");
    auto& map = graph();
    // The close a user's click makes: pages and nodes marked deleted, the web views of
    // the topic torn down, the viewer moved off it.
    map.closeBranch(branchId);
    // The list is read again because closing may have changed it, and the bounds test covers a
    // list that became shorter: position 2 in a list of two answers the current time, as does an
    // entry without `deletedAt`.
    const auto& topics = map.branches();
    co_return *index < topics.size() && topics[*index].deletedAt ? *topics[*index].deletedAt : Date::now();
}

Task<MCPGraphMutator::MergedTopics> MCPGraphEditor::mergeTopics(Uuid sourceBranchId, Uuid targetBranchId) {
    co_await platform::ResumeOnMain{};
    // Source and target are looked up separately so that the error tells the agent which id was
    // wrong.
    if (!liveTopicIndex(sourceBranchId)) graph_editor_topics::notFound("source topic not found");
    if (!liveTopicIndex(targetBranchId)) graph_editor_topics::notFound("target topic not found");
    const auto result = graph().mergeBranch(sourceBranchId, targetBranchId);
    // Equal ids pass both lookups above, so this result is the only place here where such a merge
    // can be turned down. The throw also keeps the follow-ups below from running on a failed
    // merge.
    if (!result.success) throw MCPDispatchError(MCPErrorCode::internalError, "merge failed (target may equal source)");
    // As after the canvas's merge: the viewer, the history and the web views follow.
    parts_.drops.updateHistoryAfterMerge(result);
    // The counts are the sizes of the merge's two id mappings, one entry per mapped site node or
    // page.
    co_return MergedTopics{static_cast<std::int64_t>(result.siteNodeIdMapping.size()),
                           static_cast<std::int64_t>(result.pageIdMapping.size())};
}

Task<MCPGraphMutator::CreatedSubtopic> MCPGraphEditor::createSubtopic(Uuid branchId, std::string name,
                                                                     std::optional<Uuid> parentSubtopicId) {
    co_await platform::ResumeOnMain{};
    const auto index = liveTopicIndex(branchId);
    if (!index) graph_editor_topics::notFound("topic not found");
    auto& map = graph();
    // A parent must be an active subtopic of this same topic; one that belongs to another topic is
    // answered with `notFound`. Without a parent id the check is skipped.
    if (parentSubtopicId) {
        bool found = false;
        for (const auto& subtopic : map.branches()[*index].subtopics)
            found = found || (subtopic.id == *parentSubtopicId && subtopic.isActive());
        if (!found) graph_editor_topics::notFound("parent subtopic not found");
    }
    // Built outside the edit so that its id and its normalised name can be put in the answer; the
    // edit then stores a copy with the same id.
    Subtopic subtopic(TopicNameFormatter::normalize(name), parentSubtopicId);
    const CreatedSubtopic created{subtopic.id, subtopic.name, parentSubtopicId};
    map.editBranch(*index, [&](Branch& topic) {
        topic.subtopics.push_back(subtopic);
        topic.lastInteractedAt = Date::now();
    });
    map.save();
    // Unlike a rename, which clears the refinement flag, a new subtopic asks for the topic to be
    // refined.
    queueRefinement(branchId);
    co_return created;
}

Task<MCPGraphMutator::ShareLink> MCPGraphEditor::createShareLink(std::optional<Uuid> branchId,
                                                                std::optional<std::int64_t> mapId) {
    co_await platform::ResumeOnMain{};
    // Equal truth values mean both ids were given or neither was; either way there is no single
    // subject to share.
    if (branchId.has_value() == mapId.has_value())
        throw MCPDispatchError(MCPErrorCode::invalidParams, "exactly one of branchId / mapId required");
    auto& map = graph();
    std::optional<SharingViewModel::Subject> subject;
    if (branchId) {
        const auto index = liveTopicIndex(*branchId);
        if (!index) graph_editor_topics::notFound("topic not found");
        subject = map.branches()[*index];
    } else {
        // The `!subject` test makes the first matching record win. Unlike `createTopic`, the map
        // on show gets no exception here: it needs a record, since the record itself is what is
        // shared.
        for (const auto& record : map.maps.get())
            if (!subject && record.id == *mapId) subject = record;
        if (!subject) graph_editor_topics::notFound("map not found");
    }
    // The share sheet's link, made by an export state of its own (the sheet's stays as
    // the user left it): local pages published first, no images, uploaded with its page.
    SharingViewModel::Environment environment;
    // The upload waits: the view model may go meanwhile.
    environment.branches = [this, alive = alive_.token()]() -> const std::vector<Branch>* {
        // The token is tested before `parts_` is touched, because `this` may already be gone when
        // the upload calls back. A gone editor and a map that is not loaded both answer null.
        auto* graph = alive.expired() ? nullptr : parts_.graph();
        return graph ? &graph->branches() : nullptr;
    };
    // Same guard as for the topics, with 0 as the revision when there is no graph to ask.
    environment.revision = [this, alive = alive_.token()] {
        auto* graph = alive.expired() ? nullptr : parts_.graph();
        return graph ? graph->revision() : 0;
    };
    environment.summaryURLResolver = &ShareCoordinator::shareableURL;
    // An agent's link takes the public copies local pages already have: publishing more
    // is the user's own question on the share sheet, which no agent answers.
    environment.publishLocalPages = [this, alive = alive_.token()](std::vector<Uuid> ids, bool publish) {
        // There is no neutral value to hand back once the editor is gone, so the callback throws a
        // cancellation rather than reach for `parts_.sharing`.
        if (alive.expired()) throw platform::CancelledError();
        return parts_.sharing.publishLocalOnlyGeneratedPages(std::move(ids), publish);
    };
    environment.appVersion = Config::gitHash();
    auto sharing = std::make_shared<SharingViewModel>(std::move(environment));
    sharing->begin(std::move(*subject));
    // Tested before the upload starts, so a missing share service gives its own message instead of
    // a failed upload.
    if (!sharing->shareServiceAddress()) throw MCPDispatchError(MCPErrorCode::internalError, SharingViewModel::kNoServiceText);
    const std::string kind = branchId ? "topic" : "map";
    auto uploading = sharing->shareViaLink();
    // From here on only locals are used, and the coroutine keeps `sharing` alive through the wait;
    // nothing below reads a member through `this`, which may have gone meanwhile.
    co_await uploading;
    const auto state = sharing->state.get();
    const auto link = sharing->publicURL.get();
    // Success needs both the state and an address. The export state's own message goes to the
    // agent when there is one, otherwise the general sentence.
    if (state.kind != SharingViewModel::ExportState::Kind::success || !link)
        throw MCPDispatchError(MCPErrorCode::internalError,
                               state.message.empty() ? std::string("the share could not be uploaded") : state.message);
    // The expiry is counted from the moment the upload has finished: 30 * 24 * 60 * 60 = 2,592,000
    // seconds from now.
    co_return ShareLink{*link, Date::fromUnixSeconds(Date::now().unixSeconds() + kShareLinkLifetimeSeconds), kind};
}

Task<MCPGraphMutator::PublishedPage> MCPGraphEditor::publishPage(Uuid branchId, std::optional<std::string> title,
                                                                std::string html, std::optional<Uuid> updatePageId,
                                                                AgentPageOrigin origin,
                                                                std::optional<Uuid> conversationId) {
    co_await platform::ResumeOnMain{};
    // The local copy shares ownership, so the publisher outlives the wait even if
    // `setAgentPagePublishing` puts in another one or the editor goes.
    auto publishing = publishing_;
    if (!publishing)
        throw MCPDispatchError(MCPErrorCode::internalError, "Publishing agent pages is not available yet");
    auto writing = publishing->publishPage(branchId, std::move(title), std::move(html), updatePageId, origin,
                                           conversationId);
    co_return co_await writing;
}

Task<void> MCPGraphEditor::unpublishPage(Uuid pageId) {
    co_await platform::ResumeOnMain{};
    // Held by a local for the same reason as in `publishPage`: the member may change while the
    // page is being taken down.
    auto publishing = publishing_;
    if (!publishing)
        throw MCPDispatchError(MCPErrorCode::internalError, "Publishing agent pages is not available yet");
    auto takingDown = publishing->unpublishPage(pageId);
    co_await takingDown;
}

Task<nlohmann::json> MCPGraphEditor::proposeReorganization(std::string title, std::string rationale,
                                                           nlohmann::json ops, std::string client,
                                                           std::optional<Uuid> conversationId) {
    co_await platform::ResumeOnMain{};
    // The braced pairs become one JSON object with the keys `title`, `rationale` and `ops`. The
    // client and the conversation travel beside it as separate arguments, so they are not mixed
    // with what the agent wrote.
    nlohmann::json arguments{{"title", std::move(title)}, {"rationale", std::move(rationale)}, {"ops", std::move(ops)}};
    auto proposing = parts_.organise.proposeFromArguments(std::move(arguments), std::move(client), conversationId);
    co_return co_await proposing;
}

}  // namespace ombrel
