// A prompt given up while its request is under way (an import the user cancels): the
// backends that speak to a provider abort the transfer and end at once, without waiting
// for the provider's answer or the request's time-out.

#include "AIBackendFixture.h"

#include "Services/AI/ClaudeService.h"
#include "Services/AI/OpenAIBackend.h"

#include <functional>
#include <memory>

using namespace ombrel;

namespace {

class CancellablePromptTest : public test::AIBackendTest {
protected:
    /// Requests that would wait ten minutes for their answer: only an abort ends them
    /// within the test's wait for what arrives.
    AIEndpoints patientEndpoints() const {
        auto e = endpoints();
        e.timeoutScale = 10.0;
        return e;
    }
};

TEST_F(CancellablePromptTest, ACancelledPromptEndsItsRequestUnderWayAtOnce) {
    struct Case {
        const char* name;
        const char* path;
        std::function<std::shared_ptr<AIBackend>()> make;
    };
    server.setAnthropicKey("sk-ant-test-0123456789abcdef");
    server.setOpenAIKey("sk-proj-test-fedcba9876543210");
    const std::vector<Case> cases{
        {"Claude", "/v1/messages",
         [&] { return std::make_shared<ClaudeService>("sk-ant-test-0123456789abcdef", patientEndpoints(), client, resolver); }},
        {"OpenAI", "/v1/chat/completions",
         [&] { return std::make_shared<OpenAIBackend>("sk-proj-test-fedcba9876543210", patientEndpoints(), client, resolver); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto backend = c.make();
        server.holdReplies();
        const auto asked = server.requestsTo(c.path).size();
        platform::CancellationSource cancel;
        auto outcome = std::make_shared<test::TaskOutcome<std::string>>();
        auto done = std::make_shared<bool>(false);
        platform::spawn(
            test::detail::driveTask(backend->sendCancellablePrompt("Label these pages", 300, cancel.token()), outcome, done));
        test::runMainUntil(scheduler, [&] { return server.requestsTo(c.path).size() == asked + 1; });
        cancel.cancel();
        test::runMainUntil(scheduler, [&] { return *done; });
        // Ended by the cancel, not by an answer or the request's ten-minute time-out.
        EXPECT_TRUE(outcome->threw<platform::CancelledError>()) << outcome->errorText();
        EXPECT_FALSE(outcome->value);
        server.releaseReplies();
    }
}

TEST_F(CancellablePromptTest, APromptCancelledBeforeItStartsSendsNothing) {
    server.setAnthropicKey("sk-ant-test-0123456789abcdef");
    auto claude = std::make_shared<ClaudeService>("sk-ant-test-0123456789abcdef", endpoints(), client, resolver);
    platform::CancellationSource cancel;
    cancel.cancel();
    const auto outcome = run(claude->sendCancellablePrompt("Label these pages", 300, cancel.token()));
    EXPECT_TRUE(outcome.threw<platform::CancelledError>()) << outcome.errorText();
    EXPECT_TRUE(server.requestsTo("/v1/messages").empty());
}

}  // namespace
