// The write tools through the registry they are registered in: their catalogue and
// gating, their argument rules and their answers, over a mutator that records each
// call and answers what the test sets; the gate with a real grant store and prompt
// coordinator, the user played by a scripted answer.

#include "MCP/MCPToolRegistry.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "MCP/Tools/MCPWriteTools.h"
#include "Platform/DefaultsStore.h"
#include "Support/AwaitTask.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel::test {
namespace {

using nlohmann::json;

/// Records the operation called and its arguments (as JSON), and answers the results set.
class RecordingMutator final : public MCPGraphMutator {
public:
    std::vector<std::string> calls;
    json last;

    CreatedTopic created{Uuid::random(), "Kites", 1, 3, {}};
    AddedPage added{Uuid::random(), Uuid::random(), *Url::parse("https://kites.example/a"), std::nullopt};
    MovedPage moved{Uuid::random(), Uuid::random()};
    MergedTopics merged{2, 5};
    ShareLink link{*Url::parse("https://share.example/s/1"), Date::fromUnixSeconds(1'800'000'000.25), "topic"};
    PublishedPage published{*Url::parse("ombrel-doc://agent-page/1"), Uuid::random(), "Report", 2, 1};
    CreatedSubtopic subtopic{Uuid::random(), "Sub", std::nullopt};
    OpenedPage opened{std::nullopt, *Url::parse("https://kites.example/a")};
    bool pinnedAnswer = true;
    std::optional<AgentPageOrigin> origin;

    static json id(const std::optional<Uuid>& id) { return id ? json(id->toString()) : json(nullptr); }
    static json text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }
    static json integer(const std::optional<std::int64_t>& n) { return n ? json(*n) : json(nullptr); }
    void note(const char* call, json arguments) {
        calls.emplace_back(call);
        last = std::move(arguments);
    }

    platform::Task<CreatedTopic> createTopic(std::string name, std::optional<std::int64_t> mapId,
                                             std::optional<std::int64_t> colorIndex) override {
        note("createTopic", {{"name", name}, {"mapId", integer(mapId)}, {"colorIndex", integer(colorIndex)}});
        co_return created;
    }
    platform::Task<AddedPage> addPageToTopic(Uuid branchId, Url url, std::optional<std::string> title,
                                             std::optional<Uuid> subtopicId, std::optional<Uuid> parentSiteNodeId,
                                             std::optional<Uuid> pageId) override {
        note("addPageToTopic", {{"branchId", branchId.toString()},
                                {"url", url.absoluteString()},
                                {"title", text(title)},
                                {"subtopicId", id(subtopicId)},
                                {"parentSiteNodeId", id(parentSiteNodeId)},
                                {"pageId", id(pageId)}});
        co_return added;
    }
    platform::Task<std::string> renameTopic(Uuid branchId, std::string newName) override {
        note("renameTopic", {{"branchId", branchId.toString()}, {"newName", newName}});
        co_return "Stored " + newName;
    }
    platform::Task<Date> deleteTopic(Uuid branchId) override {
        note("deleteTopic", {{"branchId", branchId.toString()}});
        co_return Date::fromUnixSeconds(1'700'000'000.75);
    }
    platform::Task<MovedPage> movePage(Uuid pageId, Uuid toBranchId, std::optional<Uuid> toSubtopicId) override {
        note("movePage",
             {{"pageId", pageId.toString()}, {"toBranchId", toBranchId.toString()}, {"toSubtopicId", id(toSubtopicId)}});
        co_return moved;
    }
    platform::Task<MergedTopics> mergeTopics(Uuid sourceBranchId, Uuid targetBranchId) override {
        note("mergeTopics", {{"source", sourceBranchId.toString()}, {"target", targetBranchId.toString()}});
        co_return merged;
    }
    platform::Task<std::vector<std::string>> updatePageMetadata(Uuid pageId, std::optional<std::string> title,
                                                                std::optional<std::string> description,
                                                                std::optional<std::string> tldrSummary) override {
        note("updatePageMetadata", {{"pageId", pageId.toString()},
                                    {"title", text(title)},
                                    {"description", text(description)},
                                    {"tldrSummary", text(tldrSummary)}});
        co_return std::vector<std::string>{"title"};
    }
    platform::Task<ShareLink> createShareLink(std::optional<Uuid> branchId, std::optional<std::int64_t> mapId) override {
        note("createShareLink", {{"branchId", id(branchId)}, {"mapId", integer(mapId)}});
        co_return link;
    }
    platform::Task<PublishedPage> publishPage(Uuid branchId, std::optional<std::string> title, std::string html,
                                              std::optional<Uuid> updatePageId, AgentPageOrigin pageOrigin,
                                              std::optional<Uuid> conversationId) override {
        note("publishPage", {{"branchId", branchId.toString()},
                             {"title", text(title)},
                             {"html", html},
                             {"updatePageId", id(updatePageId)},
                             {"conversationId", id(conversationId)}});
        origin = pageOrigin;
        co_return published;
    }
    platform::Task<void> unpublishPage(Uuid pageId) override {
        note("unpublishPage", {{"pageId", pageId.toString()}});
        co_return;
    }
    platform::Task<bool> setPagePinned(Uuid pageId, bool pinned) override {
        note("setPagePinned", {{"pageId", pageId.toString()}, {"pinned", pinned}});
        co_return pinnedAnswer;
    }
    platform::Task<CreatedSubtopic> createSubtopic(Uuid branchId, std::string name,
                                                   std::optional<Uuid> parentSubtopicId) override {
        note("createSubtopic",
             {{"branchId", branchId.toString()}, {"name", name}, {"parentSubtopicId", id(parentSubtopicId)}});
        co_return subtopic;
    }
    platform::Task<OpenedPage> openPage(Uuid pageId) override {
        note("openPage", {{"pageId", pageId.toString()}});
        co_return opened;
    }
    platform::Task<json> proposeReorganization(std::string title, std::string rationale, json ops, std::string client,
                                               std::optional<Uuid> conversationId) override {
        note("proposeReorganization", {{"title", title},
                                       {"rationale", rationale},
                                       {"ops", ops},
                                       {"client", client},
                                       {"conversationId", id(conversationId)}});
        co_return json{{"status", "approved"}};
    }
};

class MCPWriteToolsTest : public MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        MCPWriteTools::registerIn(registry, mutator);
        coordinator.changed().connect([this] {
            const auto& pending = coordinator.pendingPrompts();
            if (pending.empty() || std::any_of(prompted.begin(), prompted.end(),
                                               [&](const auto& seen) { return seen.id == pending.back().id; }))
                return;
            prompted.push_back(pending.back());
            // The user answers on a later turn, as a click would; or the client goes away.
            const auto prompt = pending.back();
            scheduler.post([this, prompt] {
                if (answer)
                    coordinator.resolve(prompt.id, *answer);
                else if (prompt.sessionId)
                    coordinator.cancelPromptsForSession(*prompt.sessionId);
            });
        });
    }
    void TearDown() override {
        mutator.reset();
        MainSchedulerTest::TearDown();
    }

    TaskOutcome<std::optional<json>> call(const std::string& tool, std::optional<json> params = std::nullopt,
                                          std::shared_ptr<MCPSession> caller = nullptr) {
        return awaitTask(scheduler, registry.dispatchTool(tool, std::move(params), caller ? caller : session));
    }
    json answerOf(const std::string& tool, std::optional<json> params, std::shared_ptr<MCPSession> caller = nullptr) {
        auto outcome = call(tool, std::move(params), std::move(caller));
        EXPECT_FALSE(outcome.error) << tool << ": " << outcome.errorText();
        return outcome.value && *outcome.value ? **outcome.value : json();
    }

    TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    std::shared_ptr<MCPPermissionStore> store = std::make_shared<MCPPermissionStore>(defaults);
    MCPPermissionPromptCoordinator coordinator;
    MCPPromptThreshold threshold = MCPPromptThreshold::never;
    MCPToolRegistry registry{store, &coordinator, [this] { return threshold; }};
    std::shared_ptr<RecordingMutator> mutator = std::make_shared<RecordingMutator>();
    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>("claude-desktop");
    std::optional<MCPPermissionDecision> answer;
    std::vector<MCPPermissionPromptCoordinator::Prompt> prompted;
    const std::string topicId = Uuid::random().toString();
    const std::string pageId = Uuid::random().toString();
};

TEST_F(MCPWriteToolsTest, TheCatalogueGatesEachToolByWhatItCanDo) {
    using Bucket = MCPPermissionBucket;
    using Sensitivity = MCPToolSensitivity;
    const struct {
        const char* tool;
        Bucket bucket;
        Sensitivity sensitivity;
        std::vector<std::string> required;
    } table[] = {
        {"create_topic", Bucket::perTool, Sensitivity::standard, {"name"}},
        {"add_page_to_topic", Bucket::perTool, Sensitivity::standard, {"branchId", "url"}},
        {"rename_topic", Bucket::perTool, Sensitivity::standard, {"branchId", "newName"}},
        {"delete_topic", Bucket::perTool, Sensitivity::destructive, {"branchId"}},
        {"move_page_to_topic", Bucket::perTool, Sensitivity::standard, {"pageId", "toBranchId"}},
        {"merge_topics", Bucket::perTool, Sensitivity::destructive, {"sourceBranchId", "targetBranchId"}},
        {"update_page_metadata", Bucket::perTool, Sensitivity::standard, {"pageId"}},
        // Puts the map on a public address: asks like the destructive tools.
        {"create_share_link", Bucket::perTool, Sensitivity::destructive, {}},
        {"create_subtopic", Bucket::perTool, Sensitivity::standard, {"branchId", "name"}},
        {"pin_page", Bucket::perTool, Sensitivity::standard, {"pageId"}},
        {"unpin_page", Bucket::perTool, Sensitivity::standard, {"pageId"}},
        {"open_page", Bucket::perTool, Sensitivity::standard, {"pageId"}},
        // Public pages, and taking them down on the publishing host.
        {"publish_page", Bucket::perTool, Sensitivity::destructive, {"branchId", "html"}},
        {"unpublish_page", Bucket::perTool, Sensitivity::destructive, {"pageId"}},
        // Reviewed as a whole by the user.
        {"propose_reorganization", Bucket::silent, Sensitivity::standard, {"title", "ops"}},
    };
    EXPECT_EQ(registry.userFacingToolDefinitions().size(), std::size(table));
    for (const auto& row : table) {
        const auto* definition = registry.definition(row.tool);
        ASSERT_TRUE(definition) << row.tool;
        EXPECT_EQ(definition->bucket, row.bucket) << row.tool;
        EXPECT_EQ(definition->sensitivity, row.sensitivity) << row.tool;
        EXPECT_EQ(definition->inputSchema["required"], json(row.required)) << row.tool;
        EXPECT_FALSE(definition->description.empty()) << row.tool;
    }
    EXPECT_TRUE(registry.definition("create_share_link")->inputSchema["properties"].contains("includeImages"));
}

// At the default threshold the first publishing, unpublishing or sharing call of a
// client asks, as deleting does; filing a page does not; a reorganisation never asks.
TEST_F(MCPWriteToolsTest, AtTheDefaultThresholdPublicAndDestructiveEffectsAsk) {
    threshold = MCPPromptThreshold::destructive;
    answer = MCPPermissionDecision::once;
    const struct {
        const char* tool;
        json params;
        bool asks;
    } table[] = {
        {"create_topic", {{"name", "Kites"}}, false},
        {"add_page_to_topic", {{"branchId", topicId}, {"url", "https://kites.example/a"}}, false},
        {"delete_topic", {{"branchId", topicId}}, true},
        {"create_share_link", {{"branchId", topicId}}, true},
        {"publish_page", {{"branchId", topicId}, {"html", "<p>x</p>"}}, true},
        {"unpublish_page", {{"pageId", pageId}}, true},
        {"propose_reorganization", {{"title", "T"}, {"ops", json::array({{{"op", "createTopic"}}})}}, false},
    };
    for (const auto& row : table) {
        const auto before = prompted.size();
        answerOf(row.tool, row.params);
        EXPECT_EQ(prompted.size() - before, row.asks ? 1u : 0u) << row.tool;
        if (row.asks && prompted.size() > before) {
            EXPECT_EQ(prompted.back().toolName, row.tool);
        }
    }
}

TEST_F(MCPWriteToolsTest, PromptAnswersOnceAlwaysAllowAlwaysDenyAndACancelledPrompt) {
    threshold = MCPPromptThreshold::destructive;
    const json share = {{"mapId", 1}};

    answer = MCPPermissionDecision::once;
    answerOf("create_share_link", share);
    answerOf("create_share_link", share);
    EXPECT_EQ(prompted.size(), 2u);  // once is asked again

    answer = MCPPermissionDecision::alwaysAllow;
    answerOf("create_share_link", share);
    answerOf("create_share_link", share);
    EXPECT_EQ(prompted.size(), 3u);  // no second prompt
    EXPECT_EQ(std::count(mutator->calls.begin(), mutator->calls.end(), "createShareLink"), 4);

    answer = MCPPermissionDecision::alwaysDeny;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto refused = call("unpublish_page", json{{"pageId", pageId}});
        ASSERT_TRUE(refused.threw<MCPDispatchError>());
        EXPECT_EQ(refused.errorText(), "Permission denied for unpublish_page");
    }
    EXPECT_EQ(prompted.size(), 4u);  // the remembered denial asks no more

    // The client goes away while its prompt is up: the call is refused, nothing runs.
    answer.reset();
    const auto cancelled = call("merge_topics", json{{"sourceBranchId", topicId}, {"targetBranchId", pageId}});
    EXPECT_EQ(prompted.size(), 5u);
    ASSERT_TRUE(cancelled.threw<MCPDispatchError>());
    EXPECT_EQ(cancelled.errorText(), "Permission denied for merge_topics");
    EXPECT_EQ(std::count(mutator->calls.begin(), mutator->calls.end(), "unpublishPage"), 0);
    EXPECT_EQ(std::count(mutator->calls.begin(), mutator->calls.end(), "mergeTopics"), 0);
}

TEST_F(MCPWriteToolsTest, ArgumentErrorsNameTheArgumentAndChangeNothing) {
    const std::string upper = topicId;
    std::string lower = topicId;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const struct {
        const char* tool;
        std::optional<json> params;
        std::string message;
    } table[] = {
        {"create_topic", std::nullopt, "name required (non-empty string)"},
        {"create_topic", json{{"name", ""}}, "name required (non-empty string)"},
        {"create_topic", json{{"name", 42}}, "name required (non-empty string)"},
        {"rename_topic", std::nullopt, "branchId required (UUID string)"},
        {"rename_topic", json{{"branchId", "not-a-uuid"}, {"newName", "X"}}, "branchId required (UUID string)"},
        {"rename_topic", json{{"branchId", topicId}, {"newName", ""}}, "newName required (non-empty string)"},
        {"delete_topic", json{{"branchId", 7}}, "branchId required (UUID string)"},
        {"merge_topics", json{{"targetBranchId", topicId}}, "sourceBranchId required (UUID string)"},
        {"merge_topics", json{{"sourceBranchId", topicId}}, "targetBranchId required (UUID string)"},
        {"merge_topics", json{{"sourceBranchId", lower}, {"targetBranchId", upper}}, "source and target must differ"},
        {"create_subtopic", json{{"branchId", topicId}}, "name required (non-empty string)"},
        {"add_page_to_topic", json{{"url", "https://kites.example/"}}, "branchId required (UUID string)"},
        {"add_page_to_topic", json{{"branchId", topicId}}, "url required (valid URL)"},
        {"add_page_to_topic", json{{"branchId", topicId}, {"url", "kites.example"}}, "url required (valid URL)"},
        {"add_page_to_topic", json{{"branchId", topicId}, {"url", "mailto:me@kites.example"}},
         "url required (valid URL)"},
        {"add_page_to_topic", json{{"branchId", topicId}, {"url", "file:///etc/passwd"}}, "url required (valid URL)"},
        {"add_page_to_topic", json{{"branchId", topicId}, {"url", "javascript:alert(1)"}}, "url required (valid URL)"},
        {"add_page_to_topic", json{{"branchId", topicId}, {"url", "data:text/html,<p>hi</p>"}},
         "url required (valid URL)"},
        {"add_page_to_topic", json{{"branchId", topicId}, {"url", "ftp://files.example/a"}},
         "url must be a web address (http or https); other kinds of address are not filed"},
        {"add_page_to_topic", json{{"branchId", topicId}, {"url", "ombrel-doc://agent-page/x"}},
         "url must be a web address (http or https); other kinds of address are not filed"},
        {"move_page_to_topic", json{{"toBranchId", topicId}}, "pageId required (UUID string)"},
        {"move_page_to_topic", json{{"pageId", pageId}}, "toBranchId required (UUID string)"},
        {"update_page_metadata", json{{"title", "T"}}, "pageId required (UUID string)"},
        {"update_page_metadata", json{{"pageId", pageId}, {"title", 3}},
         "at least one of title / description / tldrSummary required"},
        {"pin_page", json::object(), "pageId required (UUID string)"},
        {"unpin_page", json{{"pageId", nullptr}}, "pageId required (UUID string)"},
        {"open_page", json{{"pageId", "x"}}, "pageId required (UUID string)"},
        {"create_share_link", json::object(), "exactly one of branchId / mapId required"},
        {"create_share_link", json{{"branchId", topicId}, {"mapId", 1}}, "exactly one of branchId / mapId required"},
        {"create_share_link", json{{"mapId", "1"}}, "exactly one of branchId / mapId required"},
        {"publish_page", json::object(), "branchId required (UUID string)"},
        {"publish_page", json{{"branchId", topicId}, {"html", ""}}, "html required (non-empty)"},
        {"unpublish_page", std::nullopt, "pageId required (UUID string)"},
    };
    for (const auto& row : table) {
        const auto outcome = call(row.tool, row.params);
        ASSERT_TRUE(outcome.threw<MCPDispatchError>()) << row.tool << " " << (row.params ? row.params->dump() : "");
        try {
            std::rethrow_exception(outcome.error);
        } catch (const MCPDispatchError& error) {
            EXPECT_EQ(error.code, MCPErrorCode::invalidParams) << row.tool;
            EXPECT_EQ(error.message(), row.message) << row.tool << " " << (row.params ? row.params->dump() : "");
        }
    }
    EXPECT_TRUE(mutator->calls.empty());
}

TEST_F(MCPWriteToolsTest, AnswersCarryTheOperationsResultsWithUpperCaseIdsAndUtcDates) {
    std::string lower = topicId;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });

    // A name of one space passes; a map id given as text is no map id.
    auto created = answerOf("create_topic", json{{"name", " "}, {"mapId", "7"}});
    EXPECT_EQ(mutator->last, json({{"name", " "}, {"mapId", nullptr}, {"colorIndex", nullptr}}));
    EXPECT_EQ(created, json({{"branchId", mutator->created.branchId.toString()},
                             {"name", "Kites"},
                             {"mapId", 1},
                             {"colorIndex", 3}}));
    // A topic closed to make room is named in the answer.
    const Uuid closedId = Uuid::random();
    mutator->created.closedToMakeRoom = {{closedId, "Old kites"}};
    created = answerOf("create_topic", json{{"name", "Kites"}, {"mapId", 2}, {"colorIndex", 40}});
    EXPECT_EQ(mutator->last["mapId"], 2);
    EXPECT_EQ(mutator->last["colorIndex"], 40);
    EXPECT_EQ(created["closedTopics"], json::array({{{"branchId", closedId.toString()}, {"name", "Old kites"}}}));
    EXPECT_NE(created["note"].get<std::string>().find("closed"), std::string::npos);

    EXPECT_EQ(answerOf("rename_topic", json{{"branchId", lower}, {"newName", "Rust"}}),
              json({{"branchId", topicId}, {"name", "Stored Rust"}}));
    EXPECT_EQ(answerOf("delete_topic", json{{"branchId", lower}}),
              json({{"branchId", topicId}, {"deletedAt", "2023-11-14T22:13:20Z"}}));
    EXPECT_EQ(answerOf("merge_topics", json{{"sourceBranchId", pageId}, {"targetBranchId", lower}}),
              json({{"targetBranchId", topicId}, {"mergedSiteNodeCount", 2}, {"mergedPageCount", 5}}));
    EXPECT_EQ(answerOf("create_subtopic", json{{"branchId", topicId}, {"name", "Sub"}, {"parentSubtopicId", "x"}}),
              json({{"subtopicId", mutator->subtopic.subtopicId.toString()}, {"name", "Sub"}, {"parentId", nullptr}}));
    EXPECT_EQ(mutator->last["parentSubtopicId"], nullptr);

    // The address as typed: trimmed, credentials dropped; never a page id of the caller's.
    const auto added = answerOf("add_page_to_topic", json{{"branchId", topicId},
                                                          {"url", "  https://me:secret@kites.example/a?b=1 "},
                                                          {"subtopicId", pageId},
                                                          {"parentSiteNodeId", topicId},
                                                          {"pageId", pageId}});
    EXPECT_EQ(mutator->last["url"], "https://kites.example/a?b=1");
    EXPECT_EQ(mutator->last["subtopicId"], pageId);
    EXPECT_EQ(mutator->last["parentSiteNodeId"], topicId);
    EXPECT_EQ(mutator->last["pageId"], nullptr);
    EXPECT_EQ(added["pageId"], mutator->added.pageId.toString());
    EXPECT_EQ(added["siteNodeId"], mutator->added.siteNodeId.toString());
    EXPECT_EQ(added["url"], "https://kites.example/a");
    EXPECT_EQ(added["title"], nullptr);
    // The answer says what the background check may still do to the page.
    EXPECT_NE(added["check"].get<std::string>().find("Website cannot be found"), std::string::npos);

    EXPECT_EQ(answerOf("move_page_to_topic", json{{"pageId", pageId}, {"toBranchId", topicId}, {"toSubtopicId", 4}}),
              json({{"pageId", pageId},
                    {"fromBranchId", mutator->moved.fromBranchId.toString()},
                    {"toBranchId", mutator->moved.toBranchId.toString()}}));
    EXPECT_EQ(mutator->last["toSubtopicId"], nullptr);
    EXPECT_EQ(answerOf("update_page_metadata", json{{"pageId", pageId}, {"title", ""}}),
              json({{"pageId", pageId}, {"updated", {"title"}}}));
    EXPECT_EQ(mutator->last["title"], "");
    mutator->pinnedAnswer = false;
    EXPECT_EQ(answerOf("pin_page", json{{"pageId", pageId}}), json({{"pageId", pageId}, {"pinned", false}}));
    EXPECT_EQ(mutator->last["pinned"], true);
    EXPECT_EQ(answerOf("open_page", json{{"pageId", pageId}}),
              json({{"pageId", pageId}, {"title", ""}, {"url", "https://kites.example/a"}}));
    EXPECT_EQ(answerOf("create_share_link", json{{"branchId", "no"}, {"mapId", 3}, {"includeImages", true}}),
              json({{"publicURL", "https://share.example/s/1"}, {"expiresAt", "2027-01-15T08:00:00Z"}, {"kind", "topic"}}));
    EXPECT_EQ(mutator->last, json({{"branchId", nullptr}, {"mapId", 3}}));
    EXPECT_EQ(answerOf("unpublish_page", json{{"pageId", pageId}}), json({{"pageId", pageId}, {"unpublished", true}}));
}

TEST_F(MCPWriteToolsTest, PublishingTellsTheInAppAgentFromOutsideClientsAndProposalsGoToOrganiseAsTheyCame) {
    const auto conversation = Uuid::random();
    const auto agent = std::make_shared<MCPSession>("Ombrel", conversation, MCPSessionKind::applicationAgent);
    const auto impostor = std::make_shared<MCPSession>("Ombrel");
    const json page = {{"branchId", topicId}, {"html", "<p>x</p>"}, {"pageId", "not-a-uuid"}};

    const auto published = answerOf("publish_page", page, agent);
    EXPECT_EQ(mutator->origin, AgentPageOrigin::internalChat);
    EXPECT_EQ(mutator->last["conversationId"], conversation.toString());
    EXPECT_EQ(mutator->last["updatePageId"], nullptr);
    EXPECT_EQ(published["heroImages"], "2 resolved, 1 stripped");
    EXPECT_EQ(published["localURL"], "ombrel-doc://agent-page/1");
    answerOf("publish_page", page, impostor);
    EXPECT_EQ(mutator->origin, AgentPageOrigin::external);
    EXPECT_EQ(mutator->last["conversationId"], nullptr);

    // A proposal's arguments are Organise's to read: the tool hands them over as they came.
    answerOf("propose_reorganization", std::nullopt);
    EXPECT_EQ(mutator->last["title"], "");
    EXPECT_EQ(mutator->last["ops"], nullptr);
    const json ops = json::array({{{"op", "renameTopic"}}});
    EXPECT_EQ(answerOf("propose_reorganization", json{{"title", "Tidy"}, {"ops", ops}}, agent),
              json({{"status", "approved"}}));
    EXPECT_EQ(mutator->last["client"], "Ombrel");
    EXPECT_EQ(mutator->last["ops"], ops);
}

TEST_F(MCPWriteToolsTest, ACallAfterTheMutatorWentFailsAsUnavailable) {
    mutator.reset();
    const auto outcome = call("create_topic", json{{"name", "Kites"}});
    ASSERT_TRUE(outcome.threw<MCPDispatchError>());
    EXPECT_EQ(outcome.errorText(), "the map is not available");
}

}  // namespace
}  // namespace ombrel::test
