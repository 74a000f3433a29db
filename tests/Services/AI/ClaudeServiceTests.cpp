#include "AIBackendFixture.h"

#include "Models/Branch.h"
#include "Services/AI/ClaudeService.h"
#include "Support/LogCapture.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using nlohmann::json;
using test::AIProviderTestServer;
using ClaudeBehaviour = AIProviderTestServer::Behaviour;

namespace {

constexpr const char* kClaudeKey = "sk-ant-test-0123456789abcdef";

class ClaudeServiceTest : public test::AIBackendTest {
protected:
    void SetUp() override {
        AIBackendTest::SetUp();
        server.setAnthropicKey(kClaudeKey);
    }
    std::shared_ptr<ClaudeService> service(std::string key = kClaudeKey) {
        return std::make_shared<ClaudeService>(std::move(key), endpoints(), client, resolver);
    }
    static Url page() { return *Url::parse("https://example.com/a"); }
};

std::vector<Branch> claudeThreeTopics() {
    std::vector<Branch> topics;
    for (const char* name : {"Cars", "Tennis", "Art"}) topics.emplace_back(name, 1, 0, 0.0);
    return topics;
}

}  // namespace

TEST_F(ClaudeServiceTest, RequestsCarryTheMessagesWireFormat) {
    auto claude = service();
    server.setReplyText("A summary.");
    auto summary = run(claude->summarizePage(page(), std::string(7000, 'w')));
    ASSERT_TRUE(summary.value) << summary.errorText();
    EXPECT_EQ(*summary.value, "A summary.");
    auto prompt = run(claude->sendSimplePrompt("Hello", 300));
    ASSERT_TRUE(prompt.value) << prompt.errorText();

    const auto requests = server.requestsTo("/v1/messages");
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.headers.at("x-api-key"), kClaudeKey);
        EXPECT_EQ(request.headers.at("anthropic-version"), "2023-06-01");
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        EXPECT_FALSE(request.headers.count("authorization"));
    }
    const auto bodies = server.bodiesTo("/v1/messages");
    EXPECT_EQ(bodies[0]["model"], "claude-haiku-4-5-20251001");
    EXPECT_EQ(bodies[0]["max_tokens"], 300);
    const std::string content = bodies[0]["messages"][0]["content"];
    EXPECT_EQ(content.find(std::string(6001, 'w')), std::string::npos);  // the body text is cut to 6000
    EXPECT_NE(content.find(std::string(6000, 'w')), std::string::npos);
    EXPECT_EQ(bodies[1], json({{"model", "claude-haiku-4-5-20251001"},
                               {"max_tokens", 300},
                               {"messages", json::array({{{"role", "user"}, {"content", "Hello"}}})}}));
}

TEST_F(ClaudeServiceTest, AnOverrideOfTheCurrentDefaultChangesTheModelSent) {
    resolver.recordSubstitute(ModelRoles::claudeLightTask(), "claude-haiku-9");
    auto claude = service();
    ASSERT_TRUE(run(claude->sendSimplePrompt("x", 5)).value);
    EXPECT_EQ(server.bodiesTo("/v1/messages").back()["model"], "claude-haiku-9");
}

TEST_F(ClaudeServiceTest, PageAnalysisReadsJsonAmidProseAndFences) {
    auto claude = service();
    const auto topics = claudeThreeTopics();
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::size_t> matched;
    };
    const std::string object = R"({"title":"T","summary":"S","topic":"Cars","matchingBranchIndex":1,"confidence":0.9})";
    const Case cases[] = {
        {"prose and a json fence", "Here you go:\n```json\n" + object + "\n```\nHope it helps.", 1},
        {"bare object", object, 1},
        {"confidence exactly 0.7",
         R"({"title":"T","summary":"S","topic":"Cars","matchingBranchIndex":1,"confidence":0.7})", std::nullopt},
        {"index past the end",
         R"({"title":"T","summary":"S","topic":"Cars","matchingBranchIndex":3,"confidence":0.9})", std::nullopt},
        {"negative index",
         R"({"title":"T","summary":"S","topic":"Cars","matchingBranchIndex":-1,"confidence":0.9})", std::nullopt},
        {"null index", R"({"title":"T","summary":"S","topic":"Cars","matchingBranchIndex":null,"confidence":0.9})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReplyText(c.reply);
        auto outcome = run(claude->analyzePageContent(page(), "<p>hi</p>", topics));
        ASSERT_TRUE(outcome.value) << outcome.errorText();
        EXPECT_EQ(outcome.value->title, "T");
        EXPECT_EQ(outcome.value->summary, "S");
        EXPECT_EQ(outcome.value->topic, "Cars");
        EXPECT_EQ(outcome.value->matchingBranchId,
                  c.matched ? std::optional<Uuid>(topics[*c.matched].id) : std::nullopt);
    }
    // Missing members take their defaults.
    server.setReplyText("{}");
    auto defaults = run(claude->analyzePageContent(page(), "", {}));
    ASSERT_TRUE(defaults.value);
    EXPECT_EQ(defaults.value->title, "Untitled");
    EXPECT_EQ(defaults.value->topic, "Uncategorized");
    const std::string prompt = server.bodiesTo("/v1/messages").back()["messages"][0]["content"];
    EXPECT_NE(prompt.find("Existing branches:\nNone yet"), std::string::npos);
}

TEST_F(ClaudeServiceTest, RepliesThatHoldNoObjectFailAsTheReadersSay) {
    auto claude = service();
    test::LogCapture log;
    server.setReplyText("no braces here");
    auto prose = run(claude->analyzePageContent(page(), "", {}));
    EXPECT_TRUE(prose.threw<AIJsonParseError>()) << prose.errorText();

    server.setReplyText("} backwards {");
    EXPECT_TRUE(run(claude->analyzePageContent(page(), "", {})).threw<AIJsonParseError>());

    server.setReplyText("[1, 2]");
    auto array = run(claude->analyzePageContent(page(), "", {}));
    ASSERT_TRUE(array.threw<AIRequestError>());
    EXPECT_EQ(array.errorText(), "Invalid JSON response");
    auto review = run(claude->refineTopicName("Cars", "pages about cars", {}));
    ASSERT_TRUE(review.value);
    EXPECT_EQ(*review.value, TopicRefinementResult{});
}

TEST_F(ClaudeServiceTest, TopicReviewKeepsTheNameUnlessTold) {
    auto claude = service();
    struct Case {
        const char* reply;
        std::optional<std::string> name;
        std::string keywords;
    };
    const Case cases[] = {
        {R"({"shouldRefine":true,"suggestedName":"Art Auctions","semanticKeywords":"art, auction"})", "Art Auctions",
         "art, auction"},
        {R"({"shouldRefine":true,"suggestedName":"","semanticKeywords":"k"})", std::nullopt, "k"},
        {R"({"shouldRefine":"true","suggestedName":"X","semanticKeywords":"k"})", std::nullopt, "k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        server.setReplyText(c.reply);
        auto outcome = run(claude->refineTopicName("Monet Auctions", "pages", {}));
        ASSERT_TRUE(outcome.value) << outcome.errorText();
        EXPECT_EQ(outcome.value->suggestedName, c.name);
        EXPECT_EQ(outcome.value->semanticKeywords, c.keywords);
    }
    const std::string prompt = server.bodiesTo("/v1/messages").back()["messages"][0]["content"];
    EXPECT_NE(prompt.find("(none — this is the only topic in its map)"), std::string::npos);

    const auto before = server.requestsTo("/v1/messages").size();
    auto empty = run(claude->refineTopicName("Cars", "", {"A"}));
    ASSERT_TRUE(empty.value);
    EXPECT_EQ(*empty.value, TopicRefinementResult{});
    EXPECT_EQ(server.requestsTo("/v1/messages").size(), before);  // nothing sent
}

TEST_F(ClaudeServiceTest, SubtopicNamingSendsTenTitlesAndFallsBackOnABlankReply) {
    auto claude = service();
    std::vector<std::string> titles;
    for (int i = 0; i < 12; ++i) titles.push_back("title" + std::to_string(i) + ";");
    server.setReplyText(" \n ");
    auto outcome = run(claude->generateSubtopicName(titles));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, "New Subtopic");
    const std::string prompt = server.bodiesTo("/v1/messages").back()["messages"][0]["content"];
    EXPECT_NE(prompt.find("title9;"), std::string::npos);
    EXPECT_EQ(prompt.find("title10;"), std::string::npos);
}

TEST_F(ClaudeServiceTest, FailedRequestsReportWithoutTheKey) {
    auto claude = service();
    struct Case {
        const char* name;
        ClaudeBehaviour behaviour;
        int code;  // 0: a transport or parse failure
        std::string text;
    };
    const Case cases[] = {
        {"401", ClaudeBehaviour::unauthorized, 401,
         "Your Anthropic API key was rejected. Check it in Settings — it should start with “sk-ant-” and have no "
         "extra spaces."},
        {"429", ClaudeBehaviour::rateLimited, 429, "Anthropic rate limit reached — wait a moment and try again."},
        {"500 empty", ClaudeBehaviour::serverError, 500, "Anthropic API error: HTTP 500"},
        {"never replies", ClaudeBehaviour::neverReplies, 0, ""},
        {"cut mid-body", ClaudeBehaviour::cutMidBody, 0, ""},
        {"malformed", ClaudeBehaviour::malformedJson, 0, "The data couldn't be read because it isn't in the correct format."},
        {"key echoed", ClaudeBehaviour::echoesKey, 400, "Anthropic API error: Incorrect API key provided: [redacted]. Full body follows."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        server.setBehaviour(c.behaviour);
        auto outcome = run(claude->analyzePageContent(page(), "<p>x</p>", {}));
        ASSERT_TRUE(outcome.error);
        if (c.code) {
            ASSERT_TRUE(outcome.threw<AIRequestError>()) << outcome.errorText();
            try {
                std::rethrow_exception(outcome.error);
            } catch (const AIRequestError& e) {
                EXPECT_EQ(e.code(), c.code);
                EXPECT_EQ(e.domain(), "ClaudeAPI");
            }
        }
        if (!c.text.empty()) {
            EXPECT_EQ(outcome.errorText(), c.text);
        }
        if (c.behaviour == ClaudeBehaviour::neverReplies || c.behaviour == ClaudeBehaviour::cutMidBody) {
            EXPECT_TRUE(outcome.threw<AITransportError>()) << outcome.errorText();
        }
        EXPECT_EQ(outcome.errorText().find("0123456789abcdef"), std::string::npos);
        EXPECT_FALSE(log.contains("0123456789abcdef"));
    }
}

TEST_F(ClaudeServiceTest, FriendlyTexts) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    const std::string billing =
        "Your Anthropic account needs billing set up before the API works. Add a payment method / credits at "
        "https://console.anthropic.com → Billing, then try again.";
    const Case cases[] = {
        {403, "", "Your Anthropic API key was rejected. Check it in Settings — it should start with “sk-ant-” and "
                  "have no extra spaces."},
        {400, R"({"error":{"message":"Your CREDIT balance is too low"}})", billing},
        {400, R"({"error":{"message":"Billing is off"}})", billing},
        {400, R"({"error":{"message":"bad field"}})", "Anthropic API error: bad field"},
        {402, R"({"error":{"message":"credit"}})", "Anthropic API error: credit"},
        {503, "", "Anthropic API error: HTTP 503"},
        {500, R"({"error":{"message":"overloaded"}})", "Anthropic API error: overloaded"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClaudeService::friendlyAPIError(c.status, c.body), c.text) << c.status;
}

TEST_F(ClaudeServiceTest, KeyChecks) {
    struct Case {
        const char* name;
        std::string key;
        ClaudeBehaviour behaviour;
        KeyValidation expected;
        bool sends;
    };
    const Case cases[] = {
        {"valid", kClaudeKey, ClaudeBehaviour::answer, KeyValidation::ok(), true},
        {"padded valid key", std::string("  ") + kClaudeKey + "\n", ClaudeBehaviour::answer, KeyValidation::ok(), true},
        {"empty", "", ClaudeBehaviour::answer, KeyValidation::invalid("Enter your Anthropic API key first."), false},
        {"blank", "   ", ClaudeBehaviour::answer, KeyValidation::invalid("Enter your Anthropic API key first."), false},
        {"rejected", "sk-ant-wrong", ClaudeBehaviour::answer,
         KeyValidation::invalid("Your Anthropic API key was rejected. Check it in Settings — it should start with "
                                "“sk-ant-” and have no extra spaces."),
         true},
        {"rate limited", kClaudeKey, ClaudeBehaviour::rateLimited,
         KeyValidation::invalid("Anthropic rate limit reached — wait a moment and try again."), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setBehaviour(c.behaviour);
        const auto before = server.requestsTo("/v1/messages").size();
        auto outcome = run(service(c.key)->validateCredentials());
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(*outcome.value, c.expected);
        EXPECT_EQ(server.requestsTo("/v1/messages").size(), before + (c.sends ? 1 : 0));
        if (c.sends) {
            EXPECT_EQ(server.bodiesTo("/v1/messages").back()["max_tokens"], 1);
        }
    }
    // Nothing answers: the offline text.
    AIEndpoints nowhere = endpoints();
    nowhere.anthropicBase = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
    ClaudeService offline(kClaudeKey, nowhere, client, resolver);
    auto outcome = run(offline.validateCredentials());
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->message, "Couldn't reach Anthropic — check your internet connection and try again.");
}

TEST_F(ClaudeServiceTest, ModelListFollowsPagesAndStopsOnARepeatOrACycle) {
    auto claude = service();
    server.setModels({"m1", "m2", "m3", "m4", "m5"}, 2);
    auto listed = run(claude->availableModelIDs());
    ASSERT_TRUE(listed.value) << listed.errorText();
    EXPECT_EQ(*listed.value, (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5"}));
    const auto pages = server.requestsTo("/v1/models");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].target, "/v1/models?limit=1000");
    EXPECT_EQ(pages[1].target, "/v1/models?limit=1000&after_id=m2");
    EXPECT_EQ(pages[0].headers.at("x-api-key"), kClaudeKey);
    EXPECT_EQ(pages[0].headers.at("anthropic-version"), "2023-06-01");

    server.setCyclingCursor(true);
    auto cycled = run(claude->availableModelIDs());
    ASSERT_TRUE(cycled.value) << cycled.errorText();
    EXPECT_EQ(cycled.value->size(), static_cast<std::size_t>(ClaudeService::kMaxModelPages));
    EXPECT_EQ(server.requestsTo("/v1/models").size(), 3u + ClaudeService::kMaxModelPages);

    server.setCyclingCursor(false);
    server.setBehaviour(ClaudeBehaviour::serverError);
    auto failed = run(claude->availableModelIDs());
    EXPECT_EQ(failed.errorText(), "Anthropic /v1/models HTTP 500");
}
