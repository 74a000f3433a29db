// The write tools' catalogue: what an agent reads to choose a tool (names, descriptions,
// input schemas), how each call is gated, and the handlers bound to the mutator.

#include "MCP/Tools/MCPWriteTools.h"

#include "MCP/MCPErrors.h"
#include "MCP/MCPToolRegistry.h"
#include "MCP/Tools/MCPToolSchema.h"

#include <nlohmann/json.hpp>

namespace ombrel {

using nlohmann::json;
using platform::Task;

namespace write_catalogue {
namespace {

using Params = std::optional<json>;
using Session = std::shared_ptr<MCPSession>;
using Slot = MCPWriteTools::MutatorSlot;
using Edit = std::function<Task<json>(MCPGraphMutator&, Params, Session)>;

using mcp_tools::objectSchema;
using mcp_tools::property;

// The call runs in a coroutine of its own holding copies of what it needs: a
// registration made again replaces (and destroys) the handler while a call may wait.
Task<std::optional<json>> answer(Slot slot, Edit edit, Params params, Session session) {
    auto reaching = mcp_tools::targetOnMain(std::move(slot));
    // After this wait the mutator is held by a strong pointer, so it cannot be destroyed while the
    // edit is being started. An empty slot throws internalError here, and the edit is then never
    // called.
    auto mutator = co_await reaching;
    // The edit gets a plain reference, so it must not use it after a wait: once the strong pointer
    // is released below, nothing in this coroutine keeps the mutator alive.
    auto editing = edit(*mutator, std::move(params), std::move(session));
    // The edit reads the mutator before its first wait; the view model may go meanwhile.
    mutator.reset();
    json result = co_await editing;
    // A finished edit always yields a value in the optional; failures leave as exceptions from the
    // steps above.
    co_return result;
}

// Turns an edit into the handler the registry stores. It captures the shared slot, not a mutator,
// so tools can be registered before a mutator exists. The lambda is not a coroutine itself: it
// passes copies of the slot and the edit to answer, whose frame owns them, so destroying the
// lambda during a wait leaves the call intact.
MCPToolRegistry::Handler editing(const Slot& slot, Edit edit) {
    return [slot, edit](Params params, Session session) {
        return answer(slot, edit, std::move(params), std::move(session));
    };
}
// Fits an edit that takes no session to the three-argument Edit type by dropping the session. It
// accepts a plain function pointer with two parameters, so a function with another list, such as
// setPinned with its flag, needs a lambda, and one that does take the session goes to editing
// directly.
Edit withoutSession(Task<json> (*edit)(MCPGraphMutator&, Params)) {
    return [edit](MCPGraphMutator& mutator, Params params, Session) { return edit(mutator, std::move(params)); };
}

// The two gating values travel with the definition. The helpers edit and weightyEdit below fix
// them, so a direct call to this one is for a tool with another gate, as propose_reorganization
// has.
MCPToolDefinition tool(const char* name, MCPPermissionBucket bucket, MCPToolSensitivity sensitivity,
                       std::string description, json schema) {
    return {name, bucket, sensitivity, std::move(description), std::move(schema)};
}
// Gives a tool the perTool bucket at standard sensitivity. Moving a tool from here to weightyEdit
// changes nothing but the sensitivity, since both use the same bucket.
MCPToolDefinition edit(const char* name, std::string description, json schema) {
    return tool(name, MCPPermissionBucket::perTool, MCPToolSensitivity::standard, std::move(description),
                std::move(schema));
}
/// Hard to undo, or puts something on (or takes it off) a public address: asks at the
/// default threshold.
MCPToolDefinition weightyEdit(const char* name, std::string description, json schema) {
    return tool(name, MCPPermissionBucket::perTool, MCPToolSensitivity::destructive, std::move(description),
                std::move(schema));
}

// The property names in these schemas are what an agent sends, so they must match the names the
// handlers read. The descriptions are working text as well: an agent picks tools and orders its
// calls by them, so a reworded sentence can change behaviour with no other code touched.
void registerTopicMutators(MCPToolRegistry& registry, const Slot& slot) {
    // Only the name is required; the map and the colour are described as falling back to the
    // current map and the default. The described answer puts closedTopics and note in brackets, so
    // an agent knows not to expect them in each answer.
    registry.registerTool(
        edit("create_topic",
             "Create a new topic (branch) in the current map. Use this when the user is researching or exploring a "
             "subject that isn't already covered by an existing topic (call search_topics first to check). Pair with "
             "add_page_to_topic to populate it with the sources you cite. The map keeps a limited number of open "
             "topics: when it is full the oldest unpinned topic is closed to make room, and the answer lists it in "
             "closedTopics — tell the user. Returns {branchId, name, mapId, colorIndex[, closedTopics, note]}.",
             objectSchema({{"name", property("string", "Topic name. Required.")},
                           {"mapId", property("integer", "Map ID. Omit for current map.")},
                           {"colorIndex", property("integer", "Palette color index. Omit for default.")}},
                          {"name"})),
        editing(slot, withoutSession(MCPWriteTools::createTopic)));
    // The topic and the address are required, and the two ways of placing the page inside the
    // topic are optional. When both are sent, parentSiteNodeId wins. An agent learns this from the
    // description of subtopicId, so that sentence must stay in step with the handler.
    registry.registerTool(
        edit("add_page_to_topic",
             "Add a page (URL) to a topic. Call this for EVERY source, article, paper, or reference you cite while "
             "helping the user research a subject — including pages you found via web search — so it's saved into "
             "their Ombrel mindmap for later. Do this alongside your normal chat answer, not instead of it: as you "
             "gather sources, file each one here. Creates a domain SiteNode if needed. Only http and https web "
             "addresses are filed; pages on this machine or the local network only when the map already holds them. "
             "PLAN THE STRUCTURE FIRST: if the topic will have subtopics, create them before adding and pass "
             "subtopicId here — adding everything to the root and moving it afterwards closes the interim root nodes "
             "in front of the user (visible churn). NESTING: when the work stems from a question about a SPECIFIC "
             "page the user is viewing (get_current_state's siteNode.id), pass that id as parentSiteNodeId so the "
             "sources hang under that page's node — exactly what the user's own link-clicks produce; broad "
             "topic-building keeps using subtopics/root. Returns {pageId, siteNodeId, url, title}.",
             objectSchema(
                 {{"branchId", property("string", "Topic branch UUID. Required.")},
                  {"url", property("string", "Page URL. Required.")},
                  {"title", property("string", "Page title. Optional — will be fetched if absent.")},
                  {"subtopicId", property("string", "Subtopic UUID. Optional. Ignored when parentSiteNodeId is given.")},
                  {"parentSiteNodeId",
                   property("string",
                            "Optional sitenode UUID to nest under — for sources found while answering a question about "
                            "that specific page. Same-host pages fold into the parent or an existing child; the child "
                            "node inherits the parent's subtopic.")}},
                 {"branchId", "url"})),
        editing(slot, withoutSession(MCPWriteTools::addPageToTopic)));
}

void registerNameAndDelete(MCPToolRegistry& registry, const Slot& slot) {
    // The non-empty rule for newName stands only in the description: the schema gives a type and a
    // required list, and an empty string satisfies both.
    registry.registerTool(edit("rename_topic", "Rename a topic. Returns {branchId, name}.",
                               objectSchema({{"branchId", property("string", "Topic branch UUID. Required.")},
                                             {"newName", property("string", "New name. Required, non-empty.")}},
                                            {"branchId", "newName"})),
                          editing(slot, withoutSession(MCPWriteTools::renameTopic)));
    registry.registerTool(
        weightyEdit("delete_topic",
                    "Soft-delete a topic. Sets deletedAt; pages remain recoverable via timeline. Returns {branchId, "
                    "deletedAt}.",
                    objectSchema({{"branchId", property("string", "Topic branch UUID. Required.")}}, {"branchId"})),
        editing(slot, withoutSession(MCPWriteTools::deleteTopic)));
}

void registerMoveAndMerge(MCPToolRegistry& registry, const Slot& slot) {
    // The toSubtopicId argument is optional while toBranchId is not, so even a move to another
    // subtopic of the same topic has to name the topic.
    registry.registerTool(
        edit("move_page_to_topic",
             "Move a page to a different topic or subtopic. Same-domain SiteNodes merge. NOTE: moving the LAST page "
             "out of a SiteNode closes that now-empty node — relocating all of a node's pages makes the original node "
             "disappear from the map (expected; the pages live on at the destination). Prefer adding pages directly "
             "into their subtopic over add-then-move. Returns {pageId, fromBranchId, toBranchId}.",
             objectSchema({{"pageId", property("string", "Page UUID. Required.")},
                           {"toBranchId", property("string", "Target topic branch UUID. Required.")},
                           {"toSubtopicId", property("string", "Target subtopic UUID. Optional.")}},
                          {"pageId", "toBranchId"})),
        editing(slot, withoutSession(MCPWriteTools::movePageToTopic)));
    // The two ids are not interchangeable: the source is soft-deleted and the target stays.
    // Merging A into B takes A as sourceBranchId and B as targetBranchId, and the described answer
    // then names B.
    registry.registerTool(
        weightyEdit("merge_topics",
                    "Merge source topic into target. Source is soft-deleted. Same-domain SiteNodes coalesce. Returns "
                    "{targetBranchId, mergedSiteNodeCount, mergedPageCount}.",
                    objectSchema({{"sourceBranchId", property("string", "Branch to merge FROM. Required.")},
                                  {"targetBranchId", property("string", "Branch to merge INTO. Required.")}},
                                 {"sourceBranchId", "targetBranchId"})),
        editing(slot, withoutSession(MCPWriteTools::mergeTopics)));
}

void registerPageEdits(MCPToolRegistry& registry, const Slot& slot) {
    // Only pageId is required, so a call with no field to change also fits the schema. The
    // described answer lists the updated fields, which lets an agent compare them with the ones it
    // sent.
    registry.registerTool(
        edit("update_page_metadata",
             "Update one or more page metadata fields (title / description / tldrSummary). Returns {pageId, updated: "
             "[fields]}.",
             objectSchema({{"pageId", property("string", "Page UUID. Required.")},
                           {"title", property("string", "New title. Optional.")},
                           {"description", property("string", "New description. Optional.")},
                           {"tldrSummary", property("string", "New TLDR. Optional.")}},
                          {"pageId"})),
        editing(slot, withoutSession(MCPWriteTools::updatePageMetadata)));
    // Neither id can be listed as required, because a valid call carries one and leaves the other
    // out. The empty list passed here becomes an empty JSON array, and the exactly-one rule is
    // carried by the descriptions. The ids also differ in kind: branchId is a UUID string, mapId
    // an integer.
    registry.registerTool(
        weightyEdit("create_share_link",
                    "Upload a topic or map to Ombrel's share service and return a public URL (30-day TTL). Exactly one "
                    "of branchId / mapId. Images stripped (cloud always). The user is asked first: this makes their "
                    "map readable by anyone with the link.",
                    objectSchema({{"branchId", property("string", "Topic branch UUID. Mutually exclusive with mapId.")},
                                  {"mapId", property("integer", "Map ID. Mutually exclusive with branchId.")},
                                  {"includeImages", property("boolean", "Ignored — cloud shares always strip images.")}},
                                 {})),
        editing(slot, withoutSession(MCPWriteTools::createShareLink)));
    // The parent has two names: the argument is parentSubtopicId, while the described answer calls
    // it parentId, the key getTopic also uses. An agent that copies a subtopic's parent from an
    // answer into a new call has to rename it.
    registry.registerTool(
        edit("create_subtopic",
             "Create a new subtopic inside a topic for hierarchical organization. Subtopics group related SiteNodes "
             "within a branch. Optionally nest under a parent subtopic via parentSubtopicId. Returns {subtopicId, name, "
             "parentId}.",
             objectSchema({{"branchId", property("string", "Topic branch UUID. Required.")},
                           {"name", property("string", "Subtopic name. Required, non-empty.")},
                           {"parentSubtopicId", property("string", "Parent subtopic UUID for nesting. Optional.")}},
                          {"branchId", "name"})),
        editing(slot, withoutSession(MCPWriteTools::createSubtopic)));
}

void registerPinsAndViewer(MCPToolRegistry& registry, const Slot& slot) {
    // One schema for the three tools that take nothing but a page id. It is passed by value, so
    // each definition gets its own copy.
    const json pageOnly = objectSchema({{"pageId", property("string", "Page UUID. Required.")}}, {"pageId"});
    // Both pin tools call setPinned and differ in the flag fixed in the lambda, true here and
    // false in unpin_page. The flag is thus not an argument an agent can send, and calling one
    // tool twice does not toggle. The limit of 8 stands in both descriptions and must be changed
    // in both.
    registry.registerTool(
        edit("pin_page",
             "Pin a page so it's not auto-evicted from the mindmap when the SiteNode exceeds 8 unpinned pages. Use "
             "this for pages you want to ensure the user can revisit. Returns {pageId, pinned: true}.",
             pageOnly),
        editing(slot, [](MCPGraphMutator& m, Params p, Session) { return MCPWriteTools::setPinned(m, std::move(p), true); }));
    registry.registerTool(
        edit("unpin_page",
             "Unpin a page (allows auto-eviction when the SiteNode has more than 8 unpinned pages). Returns {pageId, "
             "pinned: false}.",
             pageOnly),
        editing(slot,
                [](MCPGraphMutator& m, Params p, Session) { return MCPWriteTools::setPinned(m, std::move(p), false); }));
    registry.registerTool(
        edit("open_page",
             "Show a page in Ombrel's page viewer — takes the user to it, exactly like clicking its tile. Use whenever "
             "the user asks to see, open, or go to a page, pin, or topic (open one of the topic's pages). Get pageIds "
             "from search_pages, get_topic, or list_pages_in_topic. Returns {pageId, title, url}.",
             pageOnly),
        editing(slot, withoutSession(MCPWriteTools::openPage)));
}

// Publishing and reorganising go to editing directly because their functions take the session;
// unpublishPage does not. The ops property is written out by hand because the property helper has
// no place for items, the schema of the array's elements. The doubled braces there matter: they
// make an object, while single braces around two strings would make an array.
void registerPublishAndOrganise(MCPToolRegistry& registry, const Slot& slot) {
    // The optional pageId lets one tool serve two jobs: without it a page is created, with it that
    // page is rewritten in place. The topic and the html are required in both cases, so a rewrite
    // sends the whole document again. The line breaks inside the description are part of the
    // string the agent receives.
    registry.registerTool(
        weightyEdit(
            "publish_page",
            "Create a rich HTML page inside a topic — the capstone of a research run.\nOmbrel saves your HTML as a "
            "LOCAL page (ombrel-doc://agent-page/…) served\nwith Ombrel's generated-page toolbar, files it pinned at "
            "the topic root,\nand opens it for the user. The page is NOT public yet: the user publishes\nit from the "
            "page's own Publish button, and any page still local when its\ntopic or map is shared is published "
            "automatically at share time. Author\ncomplete standalone HTML (inline CSS/JS fine). Image banners: "
            "use\n<img src=\"ombrel-hero:PAGE_ID\"> markers — Ombrel substitutes each page's\nreal extracted lead "
            "image as it saves (the result's heroImages field says\nhow many resolved vs were stripped). To REWRITE "
            "an existing generated page\n(e.g. the user asked to regenerate it), pass its pageId — the page updates\nin "
            "place and keeps its position, pin, and publish history. Returns\n{localURL, pageId, title, heroImages}.",
            objectSchema(
                {{"branchId", property("string", "Topic branch UUID. Required.")},
                 {"html", property("string", "The full HTML document to publish. Required.")},
                 {"title", property("string", "Optional page title. If omitted, the HTML's <title> is used.")},
                 {"pageId", property("string",
                                     "Existing agent page to rewrite in place (from a previous publish_page result). "
                                     "Omit to create a new page.")}},
                {"branchId", "html"})),
        editing(slot, MCPWriteTools::publishPage));
    registry.registerTool(
        weightyEdit("unpublish_page",
                    "Take a page's public publication down. For a generated page this removes the public copy — the "
                    "local page stays and can be republished. Legacy remote-published pages are closed entirely.",
                    objectSchema({{"pageId", property("string", "Page UUID of the published page. Required.")}},
                                 {"pageId"})),
        editing(slot, withoutSession(MCPWriteTools::unpublishPage)));
    // The user's review of the whole plan is its gate.
    registry.registerTool(
        tool("propose_reorganization", MCPPermissionBucket::silent, MCPToolSensitivity::standard,
             "Propose a reorganization of the CURRENT map as one reviewed plan. Compose the FULL set of edits and "
             "submit once: Ombrel shows the user a before/after preview and applies everything in one shot on "
             "approval — one timeline event, one restore point. USE THIS for any structural change touching more than "
             "a couple of items (splitting, merging, regrouping topics); keep using the direct tools "
             "(move_page_to_topic, rename_topic, …) for single edits the user explicitly directed. WORKFLOW: call "
             "get_map_digest ONCE, then compose ops directly from its [handles]. Id fields accept digest handles or "
             "full UUIDs; a topic created by createTopic is referenced BY NAME (toTopic) in later ops of the same "
             "proposal. No deletes — every op moves/renames/regroups, so content cannot be lost. Ops: "
             "createTopic{name}, createSubtopic{topicId, name, siteNodeDomains?}, renameTopic{topicId, name}, "
             "renameSubtopic{subtopicId, name}, mergeTopics{topicId → toTopicId}, moveSiteNode{siteNodeId, "
             "toTopicId|toTopic, toSubtopicId?|toSubtopic?}, moveSiteNodes{siteNodeIds: […], toTopicId|toTopic, "
             "toSubtopicId?|toSubtopic?}, movePage{pageId, toTopicId|toTopic, toSubtopicId?}, movePages{pageIds: […], "
             "toTopicId|toTopic, toSubtopicId?}, moveSubtopic{subtopicId, toTopicId}, nestTopic{topicId, toTopicId}. "
             "Returns {status: approved|rejected|invalid, …}. On approved, topicIds maps topic names → UUIDs for "
             "follow-up work. On rejected, ask the user what they'd like differently and re-propose. On invalid, fix "
             "the listed op errors (stale ids = re-read the digest).",
             objectSchema({{"title", property("string", "Short human summary shown as the preview heading. Required.")},
                           {"rationale", property("string", "1–3 sentences on why, shown under the heading.")},
                           {"ops", {{"type", "array"},
                                    {"items", {{"type", "object"}}},
                                    {"description", "The full op list (≤200 objects, each with an 'op' field)."}}}},
                          {"title", "ops"})),
        editing(slot, MCPWriteTools::proposeReorganization));
}

}  // namespace
}  // namespace write_catalogue


// Each group receives the same slot, so the handlers of all these tools look at one weak pointer:
// setting it once reaches them all, and when the mutator goes, later calls fail with
// internalError. A null slot can be registered too and fails the same way, at call time.
void MCPWriteTools::registerIn(MCPToolRegistry& registry, MutatorSlot mutator) {
    write_catalogue::registerTopicMutators(registry, mutator);
    write_catalogue::registerNameAndDelete(registry, mutator);
    write_catalogue::registerMoveAndMerge(registry, mutator);
    write_catalogue::registerPageEdits(registry, mutator);
    write_catalogue::registerPinsAndViewer(registry, mutator);
    write_catalogue::registerPublishAndOrganise(registry, mutator);
}

}  // namespace ombrel
