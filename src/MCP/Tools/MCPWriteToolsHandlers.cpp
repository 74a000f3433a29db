// The write tools' handlers: each reads its arguments, calls one operation of the
// mutator and answers what it did.

#include "MCP/Tools/MCPWriteTools.h"

#include "MCP/MCPErrors.h"
#include "MCP/MCPSession.h"
#include "MCP/Tools/MCPToolArguments.h"
#include "Services/AI/AIText.h"
#include "Services/Search/SearchURLRules.h"

#include <nlohmann/json.hpp>

namespace ombrel {

using nlohmann::json;
using platform::Task;

namespace write_handlers {
namespace {

// Every argument check in this file ends here, and since it throws, the code after a failed check
// can dereference the optional just tested without a second guard.
[[noreturn]] void refuseArgument(const char* message) { throw MCPDispatchError(MCPErrorCode::invalidParams, message); }

/// A string of at least one character (blanks count); else the argument's error.
std::string requiredName(const MCPToolArguments& args, const char* name, const char* message) {
    // An absent value and a value of the wrong JSON kind both arrive as an empty optional, so one
    // message covers them and the empty string. A single space passes.
    auto value = args.string(name);
    if (!value || value->empty()) refuseArgument(message);
    return *value;
}

// Both arms are spelled as json because the conditional needs one common type. The key stays in
// the answer with null, so an agent can tell "none" from a field it was never sent.
json idOrNull(const std::optional<Uuid>& id) { return id ? json(id->toString()) : json(nullptr); }

}  // namespace
}  // namespace write_handlers


// Parses twice: first the trimmed text as given, then the form the address bar would make of it.
// The first pass keeps the second from completing a fragment into an address, so "example.com/a",
// which has no scheme, is refused even if the address bar would accept it.
Url MCPWriteTools::pageAddress(std::string_view text) {
    constexpr const char* kInvalid = "url required (valid URL)";
    // Taken as the address bar takes a typed address, then held to the same rule as
    // the text given: absolute, with a scheme and a host.
    const std::string trimmed = search::trimmedSearchText(text);
    // An empty or all-blank text ends here too, since it yields no host.
    const auto given = Url::parse(trimmed);
    if (!given || !given->host() || given->host()->empty()) write_handlers::refuseArgument(kInvalid);
    // The scheme is tested on the text as given, before navigableURLString sees it, so a refused
    // kind of address gets its own message rather than the general one.
    const std::string scheme = given->scheme();
    if (scheme != "http" && scheme != "https")
        write_handlers::refuseArgument("url must be a web address (http or https); other kinds of address are not filed");
    // The navigable form may be missing or differ from the given text, so it is parsed and its
    // host checked again before anything is returned.
    const auto typed = search::navigableURLString(trimmed);
    const auto address = typed ? Url::parse(*typed) : std::nullopt;
    if (!address || !address->host() || address->host()->empty()) write_handlers::refuseArgument(kInvalid);
    return address->withoutUserInfo();
}

// Shows the pattern the other operations follow: read and check arguments, call the mutator, wait
// once, answer from the result. `params` is taken by value so that it lives in the coroutine's own
// frame, whatever the caller does with its copy during the wait.
Task<json> MCPWriteTools::createTopic(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    auto name = write_handlers::requiredName(args, "name", "name required (non-empty string)");
    // The mutator is a plain reference that nothing here keeps alive, so its call stands in a
    // statement of its own and only the result is used after the wait. A missing mapId or
    // colorIndex goes through as an empty optional.
    auto creating = mutator.createTopic(std::move(name), args.integer("mapId"), args.integer("colorIndex"));
    const auto created = co_await creating;
    // Answers with the values the mutator returned, so an agent that left out mapId or colorIndex
    // learns which ones were used.
    json answer = {{"branchId", created.branchId.toString()},
                   {"name", created.name},
                   {"mapId", created.mapId},
                   {"colorIndex", created.colorIndex}};
    // A topic the map closed to make room is said, never closed silently.
    if (!created.closedToMakeRoom.empty()) {
        // closedTopics and note appear together or not at all; a call that closed nothing answers
        // just the four fields above.
        json closed = json::array();
        for (const auto& topic : created.closedToMakeRoom)
            closed.push_back({{"branchId", topic.branchId.toString()}, {"name", topic.name}});
        answer["closedTopics"] = std::move(closed);
        answer["note"] =
            "The map holds a limited number of open topics: the oldest unpinned topic(s) listed in closedTopics were "
            "closed to make room (recoverable from the timeline). Tell the user.";
    }
    co_return answer;
}

Task<json> MCPWriteTools::renameTopic(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    // Arguments are checked in this order, so a call that lacks both reports branchId first.
    const Uuid branchId = args.requiredUuid("branchId", "branchId required (UUID string)");
    auto name = write_handlers::requiredName(args, "newName", "newName required (non-empty string)");
    auto renaming = mutator.renameTopic(branchId, std::move(name));
    // The mutator hands back the name it stored, and that is what the answer carries instead of
    // the requested one.
    const auto stored = co_await renaming;
    co_return json{{"branchId", branchId.toString()}, {"name", stored}};
}

Task<json> MCPWriteTools::deleteTopic(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    const Uuid branchId = args.requiredUuid("branchId", "branchId required (UUID string)");
    auto deleting = mutator.deleteTopic(branchId);
    // The time comes from the mutator and is not read from a clock here, so the answer agrees with
    // what the mutator reports.
    const Date deletedAt = co_await deleting;
    co_return json{{"branchId", branchId.toString()}, {"deletedAt", deletedAt.toIso8601()}};
}

Task<json> MCPWriteTools::mergeTopics(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    const Uuid source = args.requiredUuid("sourceBranchId", "sourceBranchId required (UUID string)");
    const Uuid target = args.requiredUuid("targetBranchId", "targetBranchId required (UUID string)");
    // Compares the parsed ids, not their texts, and does so before the mutator is called, so a
    // topic is never merged into itself through this tool.
    if (source == target) write_handlers::refuseArgument("source and target must differ");
    auto merging = mutator.mergeTopics(source, target);
    const auto merged = co_await merging;
    co_return json{{"targetBranchId", target.toString()},
                   {"mergedSiteNodeCount", merged.mergedSiteNodeCount},
                   {"mergedPageCount", merged.mergedPageCount}};
}

Task<json> MCPWriteTools::createSubtopic(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    const Uuid branchId = args.requiredUuid("branchId", "branchId required (UUID string)");
    auto name = write_handlers::requiredName(args, "name", "name required (non-empty string)");
    // Without parentSubtopicId an empty optional goes through, and the parentId in the answer is
    // whatever the mutator reports, null when there is none.
    auto creating = mutator.createSubtopic(branchId, std::move(name), args.uuid("parentSubtopicId"));
    const auto created = co_await creating;
    co_return json{
        {"subtopicId", created.subtopicId.toString()}, {"name", created.name}, {"parentId", write_handlers::idOrNull(created.parentId)}};
}

Task<json> MCPWriteTools::addPageToTopic(MCPGraphMutator& mutator, Params params) {
    // What becomes of the page after this answer.
    static constexpr const char* kAddedPageCheck =
        "Ombrel loads the page once in the background for its title and picture. If it answers 404 or 410 it is "
        "taken out of the topic again; if its host cannot be found it stays, titled \"Website cannot be found\".";
    const MCPToolArguments args(params);
    const Uuid branchId = args.requiredUuid("branchId", "branchId required (UUID string)");
    // Only an absent url is caught here. An empty one goes on to pageAddress, which refuses it
    // with the same message.
    const auto text = args.string("url");
    if (!text) write_handlers::refuseArgument("url required (valid URL)");
    Url address = pageAddress(*text);
    auto adding = mutator.addPageToTopic(branchId, std::move(address), args.string("title"), args.uuid("subtopicId"),
                                         args.uuid("parentSiteNodeId"), std::nullopt);
    // The answer's url and title come from the mutator's result, so they may differ from the
    // arguments. A missing title becomes null, and a present one goes through
    // AIText::untrustedTitle before an agent reads it.
    const auto added = co_await adding;
    co_return json{{"pageId", added.pageId.toString()},
                   {"siteNodeId", added.siteNodeId.toString()},
                   {"url", added.url.absoluteString()},
                   {"title", added.title ? json(AIText::untrustedTitle(*added.title)) : json(nullptr)},
                   {"check", kAddedPageCheck}};
}

Task<json> MCPWriteTools::movePageToTopic(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    const Uuid pageId = args.requiredUuid("pageId", "pageId required (UUID string)");
    const Uuid toBranchId = args.requiredUuid("toBranchId", "toBranchId required (UUID string)");
    // Only the destination is given by the caller; fromBranchId in the answer is known from the
    // mutator's result alone.
    auto moving = mutator.movePage(pageId, toBranchId, args.uuid("toSubtopicId"));
    const auto moved = co_await moving;
    co_return json{{"pageId", pageId.toString()},
                   {"fromBranchId", moved.fromBranchId.toString()},
                   {"toBranchId", moved.toBranchId.toString()}};
}

Task<json> MCPWriteTools::updatePageMetadata(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    const Uuid pageId = args.requiredUuid("pageId", "pageId required (UUID string)");
    // Each field stays optional up to the mutator, which can thus tell "not given" from "given as
    // empty". A call with only title "" passes the check below, because an empty string still
    // counts as given.
    auto title = args.string("title");
    auto description = args.string("description");
    auto summary = args.string("tldrSummary");
    if (!title && !description && !summary) write_handlers::refuseArgument("at least one of title / description / tldrSummary required");
    auto updating = mutator.updatePageMetadata(pageId, std::move(title), std::move(description), std::move(summary));
    const auto updated = co_await updating;
    co_return json{{"pageId", pageId.toString()}, {"updated", updated}};
}

// Serves both pinning and unpinning, told apart by `pinned`, which the caller fixes and the
// agent's arguments cannot change.
Task<json> MCPWriteTools::setPinned(MCPGraphMutator& mutator, Params params, bool pinned) {
    const MCPToolArguments args(params);
    const Uuid pageId = args.requiredUuid("pageId", "pageId required (UUID string)");
    auto pinning = mutator.setPagePinned(pageId, pinned);
    // Reports the state the mutator returned, not the one asked for.
    const bool state = co_await pinning;
    co_return json{{"pageId", pageId.toString()}, {"pinned", state}};
}

Task<json> MCPWriteTools::openPage(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    const Uuid pageId = args.requiredUuid("pageId", "pageId required (UUID string)");
    auto opening = mutator.openPage(pageId);
    const auto opened = co_await opening;
    // Unlike addPageToTopic, a page without a title is answered from an empty string here, not as
    // null.
    co_return json{{"pageId", pageId.toString()},
                   {"title", AIText::untrustedTitle(opened.title.value_or(""))},
                   {"url", opened.url.absoluteString()}};
}

Task<json> MCPWriteTools::createShareLink(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    // The check below compares presence: both given (true == true) and neither given (false ==
    // false) are refused, and exactly one passes. A mapId sent as the string "3" counts as absent,
    // so together with a valid branchId it is accepted as a branch share.
    const auto branchId = args.uuid("branchId");
    const auto mapId = args.integer("mapId");
    // Shares never carry images: "includeImages" is not read.
    if (branchId.has_value() == mapId.has_value()) write_handlers::refuseArgument("exactly one of branchId / mapId required");
    auto sharing = mutator.createShareLink(branchId, mapId);
    const auto link = co_await sharing;
    co_return json{
        {"publicURL", link.publicURL.absoluteString()}, {"expiresAt", link.expiresAt.toIso8601()}, {"kind", link.kind}};
}

Task<json> MCPWriteTools::publishPage(MCPGraphMutator& mutator, Params params, std::shared_ptr<MCPSession> session) {
    const MCPToolArguments args(params);
    const Uuid branchId = args.requiredUuid("branchId", "branchId required (UUID string)");
    // The html is only checked for being non-empty; a single blank gets through to the mutator.
    auto html = write_handlers::requiredName(args, "html", "html required (non-empty)");
    // The in-app agent's own sessions, not any client that takes its name.
    const bool inApp = session && session->kind == MCPSessionKind::applicationAgent;
    // A call without a session counts as external and carries no conversation id.
    const auto origin = inApp ? AgentPageOrigin::internalChat : AgentPageOrigin::external;
    auto publishing = mutator.publishPage(branchId, args.string("title"), std::move(html), args.uuid("pageId"), origin,
                                          session ? session->conversationId : std::nullopt);
    const auto published = co_await publishing;
    // The hero image counts are folded into one text: 2 resolved and 1 stripped read "2 resolved,
    // 1 stripped".
    co_return json{{"localURL", published.localURL.absoluteString()},
                   {"pageId", published.pageId.toString()},
                   {"title", AIText::untrustedTitle(published.title)},
                   {"heroImages", std::to_string(published.heroesResolved) + " resolved, " +
                                      std::to_string(published.heroesStripped) + " stripped"}};
}

Task<json> MCPWriteTools::unpublishPage(MCPGraphMutator& mutator, Params params) {
    const MCPToolArguments args(params);
    const Uuid pageId = args.requiredUuid("pageId", "pageId required (UUID string)");
    auto unpublishing = mutator.unpublishPage(pageId);
    // The wait yields no value. A failure leaves the coroutine as an exception, so the fixed
    // `true` below is reached only when the mutator succeeded.
    co_await unpublishing;
    co_return json{{"pageId", pageId.toString()}, {"unpublished", true}};
}

Task<json> MCPWriteTools::proposeReorganization(MCPGraphMutator& mutator, Params params,
                                                std::shared_ptr<MCPSession> session) {
    // Organise reads the arguments itself and answers every problem with them as an
    // "invalid" proposal the agent can mend.
    const MCPToolArguments args(params);
    // The tests run left to right, so the object is looked into only once it is known to exist and
    // to be one. No params, params that are an array, or no "ops" key all give a null json.
    const json ops = params && params->is_object() && params->contains("ops") ? params->at("ops") : json();
    // Missing texts become empty strings and a missing session an empty client id, so the proposal
    // is made whatever was left out.
    auto proposing = mutator.proposeReorganization(args.string("title").value_or(""), args.string("rationale").value_or(""),
                                                   ops, session ? session->clientId : std::string(),
                                                   session ? session->conversationId : std::nullopt);
    // The mutator's JSON is the whole answer; nothing is added or renamed here.
    co_return co_await proposing;
}

}  // namespace ombrel
