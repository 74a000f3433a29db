// A prompt given up while its request is under way (an import the user cancels): the
// backends that speak to a provider abort the transfer and end at once, without waiting
// for the provider's answer or the request's time-out.

#include "AIBackendFixture.h"

#include "Services/AI/ClaudeService.h"
#include "Services/AI/OpenAIBackend.h"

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

    /// Sends a prompt the stand-in holds, cancels it once it has arrived, and expects it
    /// to end by the cancel. One request a test: the stand-in answers one at a time.
    void expectTheCancelToEndTheRequest(const std::shared_ptr<AIBackend>& backend, const std::string& path) {
        server.holdReplies();
        platform::CancellationSource cancel;
        auto outcome = std::make_shared<test::TaskOutcome<std::string>>();
        auto done = std::make_shared<bool>(false);
        platform::spawn(
            test::detail::driveTask(backend->sendCancellablePrompt("Label these pages", 300, cancel.token()), outcome, done));
        test::runMainUntil(scheduler, [&] { return server.requestsTo(path).size() == 1; });
        cancel.cancel();
        test::runMainUntil(scheduler, [&] { return *done; });
        // Ended by the cancel, not by an answer or the request's ten-minute time-out.
        EXPECT_TRUE(outcome->threw<platform::CancelledError>()) << outcome->errorText();
        EXPECT_FALSE(outcome->value);
        server.releaseReplies();
    }
};

TEST_F(CancellablePromptTest, ACancelledClaudePromptEndsItsRequestUnderWayAtOnce) {
    server.setAnthropicKey("sk-ant-test-0123456789abcdef");
    expectTheCancelToEndTheRequest(
        std::make_shared<ClaudeService>("sk-ant-test-0123456789abcdef", patientEndpoints(), client, resolver),
        "/v1/messages");
}

TEST_F(CancellablePromptTest, ACancelledOpenAIPromptEndsItsRequestUnderWayAtOnce) {
    server.setOpenAIKey("sk-proj-test-fedcba9876543210");
    expectTheCancelToEndTheRequest(
        std::make_shared<OpenAIBackend>("sk-proj-test-fedcba9876543210", patientEndpoints(), client, resolver),
        "/v1/chat/completions");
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
