#include "AIBackendFixture.h"

#include "Models/Branch.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "Support/LogCapture.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using nlohmann::json;
using test::AIProviderTestServer;
using OnDeviceBehaviour = AIProviderTestServer::Behaviour;
using OnDeviceState = OnDeviceModelStatus::State;

namespace {

class OnDeviceBackendTest : public test::AIBackendTest {
protected:
    std::shared_ptr<OnDeviceModelBackend> backend() {
        return std::make_shared<OnDeviceModelBackend>(endpoints(), client, status);
    }
    OnDeviceState refresh(const std::string& base) {
        auto outcome = run(status.refresh(base, client, 0.1));
        return outcome.value.value_or(OnDeviceState::unknown);
    }
    OnDeviceModelStatus status;
};

}  // namespace

TEST_F(OnDeviceBackendTest, AvailabilityFollowsWhatTheServerLists) {
    std::vector<OnDeviceState> changes;
    status.onChange = [&](OnDeviceState s) { changes.push_back(s); };
    EXPECT_FALSE(status.isAvailable());

    EXPECT_EQ(refresh(server.base()), OnDeviceState::notReady);  // it answers but lists no model
    EXPECT_EQ(*status.unavailabilityReason(),
              "The on-device model server is running but not ready: it lists no model yet.");

    server.setModels({"qwen2.5-3b-instruct", "other"});
    EXPECT_EQ(refresh(server.base()), OnDeviceState::available);
    EXPECT_TRUE(backend()->isAvailable());
    EXPECT_EQ(status.model(), "qwen2.5-3b-instruct");
    EXPECT_FALSE(status.unavailabilityReason());

    const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
    EXPECT_EQ(refresh(nowhere), OnDeviceState::notRunning);
    EXPECT_NE(status.unavailabilityReason()->find("not running"), std::string::npos);
    EXPECT_EQ(changes, (std::vector<OnDeviceState>{OnDeviceState::notReady, OnDeviceState::available, OnDeviceState::notRunning}));
}

TEST_F(OnDeviceBackendTest, AnalysesAPageThroughASchemaConstrainedReplyAndNoticesWhenTheServerStops) {
    server.setModels({"local-model"});
    ASSERT_EQ(refresh(server.base()), OnDeviceState::available);
    auto local = backend();
    server.setStructuredReply({{"title", " Fast cars "}, {"summary", "About cars."}, {"topic", "Sports Cars | Site"}});
    std::vector<Branch> topics;
    topics.emplace_back("Sports Cars", 1, 0, 0.0);
    auto outcome = run(local->analyzePageContent(*Url::parse("https://cars.example/"),
                                                 "<style>p{}</style><p>Fast&nbsp;cars</p>", topics));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    EXPECT_EQ(outcome.value->title, "Fast cars");
    EXPECT_EQ(outcome.value->summary, "About cars.");
    EXPECT_EQ(outcome.value->topic, "Sports Cars");  // normalised: the separator's tail is cut
    EXPECT_FALSE(outcome.value->matchingBranchId);

    const auto request = server.requestsTo("/v1/chat/completions").back();
    EXPECT_FALSE(request.headers.count("authorization"));  // a local server needs no key
    const auto body = json::parse(request.body);
    EXPECT_EQ(body["model"], "local-model");
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "AppleAIPageAnalysis");
    EXPECT_TRUE(body["response_format"]["json_schema"]["strict"]);
    EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["required"], json({"title", "summary", "topic"}));
    EXPECT_NE(std::string(body["messages"][0]["content"]).find("Content:\nFast cars"), std::string::npos);

    // The server goes away: the next request fails and the status says "not running".
    AIEndpoints gone = endpoints();
    gone.localModelBase = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
    OnDeviceModelBackend stopped(gone, client, status);
    auto failed = run(stopped.generateSubtopicName({"a"}));
    EXPECT_TRUE(failed.threw<AITransportError>());
    EXPECT_EQ(status.state(), OnDeviceState::notRunning);
    EXPECT_FALSE(stopped.isAvailable());
}

TEST_F(OnDeviceBackendTest, ContextOverflowRetriesWithHalfTheContentAtMostTwice) {
    server.setModels({"m"});
    ASSERT_EQ(refresh(server.base()), OnDeviceState::available);
    auto local = backend();
    server.setBehaviour(OnDeviceBehaviour::contextOverflow);
    test::LogCapture log;
    const std::string content(400, 'c');
    auto outcome = run(local->refineTopicName("Topic", content, {}));
    EXPECT_TRUE(outcome.threw<AIContextWindowExceeded>()) << outcome.errorText();
    const auto bodies = server.bodiesTo("/v1/chat/completions");
    ASSERT_EQ(bodies.size(), 3u);
    auto sent = [](const json& b) { return std::string(b["messages"][0]["content"]); };
    EXPECT_NE(sent(bodies[0]).find(std::string(400, 'c')), std::string::npos);
    EXPECT_NE(sent(bodies[1]).find(std::string(200, 'c')), std::string::npos);
    EXPECT_EQ(sent(bodies[1]).find(std::string(201, 'c')), std::string::npos);
    EXPECT_NE(sent(bodies[2]).find(std::string(100, 'c')), std::string::npos);
    EXPECT_TRUE(log.contains("context overflow — retrying with 200 chars"));

    // Short content fails at once; other failures are never retried.
    auto shortOne = run(local->refineSubtopicName("S", std::string(64, 's'), {}));
    EXPECT_TRUE(shortOne.threw<AIContextWindowExceeded>());
    EXPECT_EQ(server.bodiesTo("/v1/chat/completions").size(), 4u);
    server.setBehaviour(OnDeviceBehaviour::serverError);
    EXPECT_TRUE(run(local->refineTopicName("T", content, {})).error);
    EXPECT_EQ(server.bodiesTo("/v1/chat/completions").size(), 5u);
}

TEST_F(OnDeviceBackendTest, BudgetsAndPrompts) {
    struct Case {
        int contextSize;
        std::size_t length;
        std::size_t kept;
    };
    const Case cases[] = {{4096, 7372, 7371}, {4096, 7371, 7371}, {400, 1000, 768}, {426, 800, 768}};
    for (const auto& c : cases)
        EXPECT_EQ(OnDeviceModelBackend::contextBudgeted(std::string(c.length, 'x'), c.contextSize).size(), c.kept)
            << c.contextSize << " " << c.length;
    EXPECT_NE(OnDeviceModelBackend::topicRefinementPrompt("T", "c", {}).find("breadth):\n(none)\n"),
              std::string::npos);
    EXPECT_EQ(OnDeviceModelBackend::subtopicRefinementPrompt("S", "c", {}).find("Sibling"), std::string::npos);
    EXPECT_EQ(OnDeviceModelBackend::schema("AppleAITopicRefinement")["required"],
              json({"suggestedName", "semanticKeywords"}));
}

TEST_F(OnDeviceBackendTest, HasNoModelCatalogAndNoRoles) {
    auto local = backend();
    EXPECT_TRUE(local->modelRoles().empty());
    auto outcome = run(local->availableModelIDs());
    EXPECT_EQ(outcome.errorText(), "On-device model doesn't support model catalog.");
    auto empty = run(local->refineTopicName("T", "", {}));
    ASSERT_TRUE(empty.value);
    EXPECT_EQ(*empty.value, TopicRefinementResult{});
    EXPECT_TRUE(server.requestsTo("/v1/chat/completions").empty());
}
