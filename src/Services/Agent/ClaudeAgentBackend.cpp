/*
 * Sends one agent turn to the Messages API and turns the streamed reply into an `AgentTurn`.
 * `streamAgentTurn` builds the body once, then loops over `attempt`, which makes one request and
 * either gives a turn, gives a refusal worth retrying, or throws. During a request the HTTP
 * handlers share one `AgentStreamState`: chunks are split into lines, lines go to the parser, and
 * the parser reports through `CallbackSink` to the caller's callbacks. An error met inside a
 * handler is stored there and rethrown once the exchange has ended.
 */
#include "Services/Agent/ClaudeAgentBackend.h"

#include "Platform/HttpClient.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/AIText.h"
#include "Services/AI/ModelResolver.h"
#include "Services/Agent/ClaudeAgentWire.h"
#include "Services/Agent/ClaudeSSEParser.h"
#include "Services/Agent/SSELineSplitter.h"

#include <algorithm>
#include <cstdlib>

namespace ombrel {

using platform::Task;

// Members are initialised in the order the class declares them, so `apiURL_` reads `endpoints`
// before it is moved into `endpoints_`; declaring them the other way round would read a moved-from
// value. The client and resolver are held by reference and must outlive the backend.
ClaudeAgentBackend::ClaudeAgentBackend(std::string apiKey, AIEndpoints endpoints, platform::HttpClient& client,
                                       ModelResolver& resolver)
    : apiKey_(AIText::trimmed(apiKey)),
      apiURL_(AIEndpoints::join(endpoints.anthropicBase, "/v1/messages")),
      endpoints_(std::move(endpoints)),
      client_(client),
      resolver_(resolver) {}

AgentBackendError ClaudeAgentBackend::httpFailure(int status, const std::string& body) {
    // Parsing with exceptions off gives a discarded value for a body that is not JSON, or was cut
    // at `kMaxErrorBodyBytes`; both end in the status-only message below.
    const json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        try {
            (void)ClaudeAgentWire::parseResponse(parsed);
        } catch (const AgentBackendError& error) {
            // The provider's message may echo what was sent; no key reaches the text.
            if (error.kind() == AgentBackendError::Kind::modelError)
                return AgentBackendError::modelError(AIText::prefix(AIText::redactSecrets(error.detail()), 500),
                                                     status);
            // A JSON object that is neither an error nor a reply, such as {}, arrives here as the
            // "missing content array" failure.
            return error;
        }
    }
    return AgentBackendError::modelError("Anthropic HTTP " + std::to_string(status), status);
}

bool ClaudeAgentBackend::isRetryableStatus(int status) {
    return status == 429 || status == 529 || (status >= 500 && status < 600);
}

double ClaudeAgentBackend::retryWait(const std::optional<std::string>& retryAfter, int attempt) {
    if (retryAfter) {
        // Seconds, as the provider sends them (a date form is not waited on exactly).
        const auto text = AIText::trimmed(*retryAfter);
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        // The whole text must be a number: "3" gives 3 seconds, while "3s", a date or "-1" falls
        // through to the back-off.
        if (!text.empty() && end == text.c_str() + text.size() && seconds >= 0) return seconds;
    }
    // Attempts 1, 2 and 3 give 2, 4 and 8 seconds. The clamp keeps the shift between 0 and 10, so
    // the result stays within 2 to 2048.
    return 2.0 * static_cast<double>(1 << std::clamp(attempt - 1, 0, 10));
}

namespace {

/// Hands a line's events to the turn's callbacks (a piece through one reused buffer).
class CallbackSink final : public ClaudeSSEParser::Sink {
public:
    explicit CallbackSink(AgentStreamCallbacks& callbacks) : callbacks_(callbacks) {}
    void textDelta(std::string_view text) override {
        if (!callbacks_.onDelta) return;
        // The buffer is overwritten by the next piece of either kind, so its content holds just
        // for the duration of the callback.
        piece_.assign(text);
        callbacks_.onDelta(piece_);
    }
    void toolInputDelta(const std::string& name, std::string_view fragment) override {
        if (!callbacks_.onToolInputDelta) return;
        piece_.assign(fragment);
        callbacks_.onToolInputDelta(name, piece_);
    }
    // Other kinds of event are dropped here; the complete turn comes from the parser's
    // `finalTurn`.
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
    std::optional<std::string> retryAfter;
    SSELineSplitter lines;
    ClaudeSSEParser parser;
    AgentStreamCallbacks callbacks;
    // The sink refers to the `callbacks` member beside it, so this object must stay at one address
    // and not be copied. It also means that filling or clearing `callbacks` later takes effect in
    // the sink at once.
    CallbackSink sink{callbacks};
    std::exception_ptr failure;

    // The first error wins. Cancelling makes the exchange complete early, and `attempt` then finds
    // the stored error; `client` and `id` must be set before this runs.
    void fail(std::exception_ptr error) {
        if (failure) return;
        failure = std::move(error);
        client->cancel(id);
    }

    void line(std::string_view text) {
        if (failure) return;
        // Exceptions from the parser, or from a caller's callback reached through the sink, are
        // kept here instead of passing up through the HTTP client's handler.
        try {
            parser.consume(text, sink);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void chunk(const std::string& piece) {
        if (failure) return;
        // Error bodies count toward the limit too, although less of them is kept.
        received += piece.size();
        if (received > ClaudeAgentBackend::kMaxStreamBytes) {
            fail(std::make_exception_ptr(AgentBackendError::invalidResponse("Anthropic stream too large")));
            return;
        }
        if (status != 200) {
            // Keeps just what still fits: with 250 KiB held, a 10 KiB piece adds 6 KiB and later
            // pieces add nothing.
            if (errorBody.size() < ClaudeAgentBackend::kMaxErrorBodyBytes)
                errorBody.append(piece, 0, ClaudeAgentBackend::kMaxErrorBodyBytes - errorBody.size());
            return;
        }
        if (!lines.feed(piece, [this](std::string_view text) { line(text); }))
            fail(std::make_exception_ptr(AgentBackendError::invalidResponse("Anthropic stream line too long")));
    }
};

}  // namespace

// Either `turn` is set, or the other fields describe a refusal with a retryable status. Other
// failures are thrown by `attempt`.
struct ClaudeAgentBackend::Attempt {
    std::optional<AgentTurn> turn;
    int refusedStatus = 0;
    std::string refusalBody;
    std::optional<std::string> retryAfter;
};

Task<AgentTurn> ClaudeAgentBackend::streamAgentTurn(AgentTranscript transcript, std::vector<AgentToolSpec> tools,
                                                    std::string system, AgentStreamCallbacks callbacks,
                                                    platform::CancellationToken cancel) {
    cancel.throwIfCancelled();
    // `attempt` dereferences the parsed URL without a check, so a bad one has to be stopped here.
    if (!Url::parse(apiURL_)) throw AgentBackendError::invalidResponse("No HTTP response from Anthropic");
    const std::string model = resolver_.effectiveModel(ModelRoles::claudeAgentLoop());
    // The `replace` handler puts a replacement character where text is not valid UTF-8; the
    // default would throw. Each retry sends this same string.
    const std::string body = ClaudeAgentWire::requestBody(model, transcript, tools, system)
                                 .dump(-1, ' ', false, json::error_handler_t::replace);
    for (int retries = 0;; ++retries) {
        auto asking = attempt(body, callbacks, cancel);
        Attempt answer = co_await asking;
        if (answer.turn) co_return std::move(*answer.turn);
        // Refused before anything streamed: asked again while the provider's wait is short.
        const double wait = retryWait(answer.retryAfter, retries + 1);
        // With three retries a turn makes at most four requests. A named wait of 60 seconds is
        // still honoured, but 61 fails the turn on the spot.
        if (retries >= kMaxRetries || wait > kMaxRetryWaitSeconds)
            throw httpFailure(answer.refusedStatus, answer.refusalBody);
        if (callbacks.onRetry) callbacks.onRetry(AgentRetry{answer.refusedStatus, wait, retries + 1});
        auto waiting = platform::sleepFor(wait, cancel);
        co_await waiting;
    }
}

// `body` and `callbacks` are references into the caller's coroutine frame, so the task must be
// awaited while that frame lives, as `streamAgentTurn` does.
Task<ClaudeAgentBackend::Attempt> ClaudeAgentBackend::attempt(const std::string& body, AgentStreamCallbacks& callbacks,
                                                              platform::CancellationToken cancel) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *Url::parse(apiURL_);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("x-api-key", apiKey_);
    request.setHeader("anthropic-version", "2023-06-01");
    request.setHeader("anthropic-beta", "fine-grained-tool-streaming-2025-05-14");
    request.timeout = kIdleTimeoutSeconds * endpoints_.timeoutScale;
    // A redirect therefore comes back as a plain non-200 status and fails the turn, and the key
    // header is not carried to another address.
    request.followRedirects = false;
    request.body = body;

    // The handlers hold shared ownership, so the state lives as long as the client keeps them.
    auto state = std::make_shared<AgentStreamState>();
    state->client = &client_;
    state->callbacks = callbacks;
    std::size_t cancelHook = 0;
    auto exchange = platform::awaitCallback<platform::HttpResponse>(
        [&](std::function<void(platform::HttpResponse)> done) {
            platform::HttpClient::StreamHandlers handlers;
            handlers.onResponse = [state](const platform::HttpResponse& head) {
                state->sawResponse = true;
                state->status = head.status;
                state->retryAfter = head.header("retry-after");
            };
            handlers.onChunk = [state](std::string piece) { state->chunk(piece); };
            handlers.onComplete = std::move(done);
            state->id = client_.stream(std::move(request), std::move(handlers));
            cancelHook = cancel.onCancel([client = &client_, id = state->id] { client->cancel(id); });
        });
    platform::HttpResponse response = co_await exchange;
    // Without this, a later cancel would still call the client with the id of a finished request.
    cancel.removeCallback(cancelHook);
    // The callbacks hold the caller's state: none is called once the turn returns.
    state->callbacks = {};

    // Checked before cancellation, because `fail` itself cancels the request: an oversized stream
    // would otherwise be reported as a `CancelledError`.
    if (state->failure) std::rethrow_exception(state->failure);
    if (cancel.isCancelled() || response.wasCancelled()) throw platform::CancelledError();
    if (response.error)
        throw AgentNetworkError(response.error->message,
                                response.error->kind == platform::HttpTransportError::Kind::timedOut);
    const int status = response.status != 0 ? response.status : state->status;
    if (status == 0) throw AgentBackendError::invalidResponse("No HTTP response from Anthropic");
    Attempt out;
    if (status != 200) {
        if (!isRetryableStatus(status)) throw httpFailure(status, state->errorBody);
        out.refusedStatus = status;
        out.refusalBody = std::move(state->errorBody);
        out.retryAfter = response.header("retry-after");
        if (!out.retryAfter) out.retryAfter = state->retryAfter;
        co_return out;
    }
    // Hands over what the splitter still holds at the end of the stream. The callbacks are already
    // cleared, so this text counts toward the turn without being announced, and it can still fail
    // in the parser, hence the second check.
    state->lines.finish([&](std::string_view text) { state->line(text); });
    if (state->failure) std::rethrow_exception(state->failure);
    out.turn = state->parser.finalTurn();
    co_return out;
}

}  // namespace ombrel
