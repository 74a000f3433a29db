#include "Services/Agent/ClaudeAgentBackend.h"

#include "Platform/HttpClient.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/AIText.h"
#include "Services/AI/ModelResolver.h"
#include "Services/Agent/ClaudeAgentWire.h"
#include "Services/Agent/ClaudeSSEParser.h"
#include "Services/Agent/SSELineSplitter.h"

namespace ombrel {

using platform::Task;

ClaudeAgentBackend::ClaudeAgentBackend(std::string apiKey, AIEndpoints endpoints, platform::HttpClient& client,
                                       ModelResolver& resolver)
    : apiKey_(AIText::trimmed(apiKey)),
      apiURL_(AIEndpoints::join(endpoints.anthropicBase, "/v1/messages")),
      endpoints_(std::move(endpoints)),
      client_(client),
      resolver_(resolver) {}

AgentBackendError ClaudeAgentBackend::httpFailure(int status, const std::string& body) {
    const json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        try {
            (void)ClaudeAgentWire::parseResponse(parsed);
        } catch (const AgentBackendError& error) {
            // The provider's message may echo what was sent; no key reaches the text.
            if (error.kind() == AgentBackendError::Kind::modelError)
                return AgentBackendError::modelError(AIText::prefix(AIText::redactSecrets(error.detail()), 500));
            return error;
        }
    }
    return AgentBackendError::modelError("Anthropic HTTP " + std::to_string(status));
}

namespace {

/// Hands a line's events to the turn's callbacks (a piece through one reused buffer).
class CallbackSink final : public ClaudeSSEParser::Sink {
public:
    explicit CallbackSink(AgentStreamCallbacks& callbacks) : callbacks_(callbacks) {}
    void textDelta(std::string_view text) override {
        if (!callbacks_.onDelta) return;
        piece_.assign(text);
        callbacks_.onDelta(piece_);
    }
    void toolInputDelta(const std::string& name, std::string_view fragment) override {
        if (!callbacks_.onToolInputDelta) return;
        piece_.assign(fragment);
        callbacks_.onToolInputDelta(name, piece_);
    }
    void event(ClaudeSSEParser::StreamEvent event) override {
        if (auto* server = std::get_if<ClaudeSSEParser::ServerToolUse>(&event))
            if (callbacks_.onServerToolUse) callbacks_.onServerToolUse(server->use);
    }

private:
    AgentStreamCallbacks& callbacks_;
    std::string piece_;
};

/// What one streamed exchange gathered on the main thread while it ran.
struct AgentStreamState {
    platform::HttpClient* client = nullptr;
    platform::HttpClient::RequestId id = 0;
    int status = 0;
    bool sawResponse = false;
    std::size_t received = 0;
    std::string errorBody;
    SSELineSplitter lines;
    ClaudeSSEParser parser;
    AgentStreamCallbacks callbacks;
    CallbackSink sink{callbacks};
    std::exception_ptr failure;

    void fail(std::exception_ptr error) {
        if (failure) return;
        failure = std::move(error);
        client->cancel(id);
    }

    void line(std::string_view text) {
        if (failure) return;
        try {
            parser.consume(text, sink);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void chunk(const std::string& piece) {
        if (failure) return;
        received += piece.size();
        if (received > ClaudeAgentBackend::kMaxStreamBytes) {
            fail(std::make_exception_ptr(AgentBackendError::invalidResponse("Anthropic stream too large")));
            return;
        }
        if (status != 200) {
            if (errorBody.size() < ClaudeAgentBackend::kMaxErrorBodyBytes)
                errorBody.append(piece, 0, ClaudeAgentBackend::kMaxErrorBodyBytes - errorBody.size());
            return;
        }
        if (!lines.feed(piece, [this](std::string_view text) { line(text); }))
            fail(std::make_exception_ptr(AgentBackendError::invalidResponse("Anthropic stream line too long")));
    }
};

}  // namespace

Task<AgentTurn> ClaudeAgentBackend::streamAgentTurn(AgentTranscript transcript, std::vector<AgentToolSpec> tools,
                                                    std::string system, AgentStreamCallbacks callbacks,
                                                    platform::CancellationToken cancel) {
    cancel.throwIfCancelled();
    const auto url = Url::parse(apiURL_);
    if (!url) throw AgentBackendError::invalidResponse("No HTTP response from Anthropic");
    const std::string model = resolver_.effectiveModel(ModelRoles::claudeAgentLoop());
    const json body = ClaudeAgentWire::requestBody(model, transcript, tools, system);

    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("x-api-key", apiKey_);
    request.setHeader("anthropic-version", "2023-06-01");
    request.setHeader("anthropic-beta", "fine-grained-tool-streaming-2025-05-14");
    request.timeout = kIdleTimeoutSeconds * endpoints_.timeoutScale;
    request.followRedirects = false;
    request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);

    auto state = std::make_shared<AgentStreamState>();
    state->client = &client_;
    state->callbacks = std::move(callbacks);
    std::size_t cancelHook = 0;
    auto exchange = platform::awaitCallback<platform::HttpResponse>(
        [&](std::function<void(platform::HttpResponse)> done) {
            platform::HttpClient::StreamHandlers handlers;
            handlers.onResponse = [state](const platform::HttpResponse& head) {
                state->sawResponse = true;
                state->status = head.status;
            };
            handlers.onChunk = [state](std::string piece) { state->chunk(piece); };
            handlers.onComplete = std::move(done);
            state->id = client_.stream(std::move(request), std::move(handlers));
            cancelHook = cancel.onCancel([client = &client_, id = state->id] { client->cancel(id); });
        });
    platform::HttpResponse response = co_await exchange;
    cancel.removeCallback(cancelHook);
    // The callbacks hold the caller's state: none is called once the turn returns.
    state->callbacks = {};

    if (state->failure) std::rethrow_exception(state->failure);
    if (cancel.isCancelled() || response.wasCancelled()) throw platform::CancelledError();
    if (response.error) throw AITransportError(response.error->message);
    const int status = response.status != 0 ? response.status : state->status;
    if (status == 0) throw AgentBackendError::invalidResponse("No HTTP response from Anthropic");
    if (status != 200) throw httpFailure(status, state->errorBody);
    state->lines.finish([&](std::string_view text) { state->line(text); });
    if (state->failure) std::rethrow_exception(state->failure);
    co_return state->parser.finalTurn();
}

}  // namespace ombrel
