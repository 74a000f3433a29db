#pragma once

#include "Support/LocalHttpServer.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

/// A stand-in for the AI providers on 127.0.0.1: the Anthropic Messages API
/// ("x-api-key" and "anthropic-version" checked), the OpenAI chat-completions API
/// ("Authorization: Bearer" checked, a strict "json_schema" required when a response
/// format is asked for) and model lists with paging, plus the failures a client must
/// survive. With no key set it is a local model server (no key needed). A messages
/// request with "stream": true is answered as the streaming Messages API answers it:
/// server-sent events, sent in pieces (`StreamedTurn` says what the turn holds).
class AIProviderTestServer {
public:
    /// What the next replies to messages and chat requests do.
    enum class Behaviour {
        answer,            // a normal reply with `replyText` (or a schema-filled object)
        unauthorized,      // 401 with a provider error body
        rateLimited,       // 429 "Rate limit reached"
        quotaExceeded,     // 429 "You exceeded your current quota"
        serverError,       // 500 with an empty body
        neverReplies,      // holds the reply until the client gives up
        cutMidBody,        // announces more bytes than it sends
        malformedJson,     // 200 whose body is not JSON
        contextOverflow,   // 400 "the request exceeds the available context size"
        echoesKey,         // 400 whose error message quotes the key it was sent
    };

    /// One streamed model turn: its text (sent in three pieces), its tool calls (each
    /// input in two pieces) and its stop reason; `cutBeforeStop` ends the body before
    /// the message's stop event.
    struct StreamedTurn {
        struct Call {
            std::string id;
            std::string name;
            nlohmann::json input = nlohmann::json::object();
        };
        std::string text;
        std::vector<Call> calls;
        std::string stopReason = "end_turn";
        bool cutBeforeStop = false;
        /// The pause between the pieces, as a slow network spreads a reply out.
        int pieceDelayMs = 0;
        /// The reply stops coming after the first piece of its text, until the client
        /// gives up on it.
        bool stallsAfterFirstText = false;
        /// The text's pieces are this many bytes each (the last shorter); 0: three pieces.
        std::size_t textPieceBytes = 0;
    };

    /// A streaming turn the provider refuses for now: the status, its "retry-after"
    /// header (none: left out) and the message of its error body (none: an empty body).
    struct Refusal {
        int status = 429;
        std::optional<std::string> retryAfter;
        std::optional<std::string> message;
    };

    AIProviderTestServer();
    ~AIProviderTestServer();

    /// "http://127.0.0.1:<port>", the base address to give a backend.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    LocalHttpServer& http() { return *server_; }
    /// Stops the server: connections to its port are refused until `restart`.
    void stop();
    /// Listens again on the same port (requests received before are kept).
    void restart();

    void setAnthropicKey(std::string key);
    void setOpenAIKey(std::string key);
    void setBehaviour(Behaviour behaviour);
    /// The text a model answers with (messages and plain chat replies).
    void setReplyText(std::string text);
    /// Answers each message and plain chat request by its prompt (the text of its last
    /// message): the function's text, else `replyText`. Called on the server's thread.
    void setReplyByPrompt(std::function<std::optional<std::string>(const std::string& prompt)> reply);
    /// Answers each streaming request by its body (called on the server's thread);
    /// without one, a turn of `replyText` that ends the turn.
    void setStreamedTurns(std::function<StreamedTurn(const nlohmann::json& body)> script);
    /// The next streaming messages requests are refused, one refusal each, in order.
    void refuseNextTurns(std::vector<Refusal> refusals);
    /// The event stream of a turn, in the pieces it is sent in.
    static std::vector<std::string> eventStream(const StreamedTurn& turn);
    /// The members of a schema-constrained reply (others are filled with "x").
    void setStructuredReply(nlohmann::json object);
    /// The ids the model lists serve; `pageSize` ids a page (Anthropic paging).
    void setModels(std::vector<std::string> ids, std::size_t pageSize = 1000);
    /// Anthropic pages whose "last_id" comes back round to an earlier cursor forever.
    void setCyclingCursor(bool cycling);

    /// Holds every message and chat reply until `releaseReplies` (or the server's end),
    /// so a test can act while a request is surely in flight.
    void holdReplies();
    void releaseReplies();

    /// Requests received at `path` (the query ignored).
    std::vector<LocalHttpServer::Request> requestsTo(const std::string& path) const;
    /// Every JSON body received at `path`.
    std::vector<nlohmann::json> bodiesTo(const std::string& path) const;

private:
    LocalHttpServer::Response handle(const LocalHttpServer::Request& request);
    LocalHttpServer::Response messages(const LocalHttpServer::Request& request);
    LocalHttpServer::Response chat(const LocalHttpServer::Request& request);
    LocalHttpServer::Response models(const LocalHttpServer::Request& request);
    std::optional<LocalHttpServer::Response> failure(const std::string& sentKey) const;
    /// What a model answers the request's messages with (`mutex_` held).
    std::string replyTo(const nlohmann::json& body) const;

    mutable std::mutex mutex_;
    std::string anthropicKey_;
    std::string openaiKey_;
    Behaviour behaviour_ = Behaviour::answer;
    std::string replyText_ = "A reply.";
    std::function<std::optional<std::string>(const std::string&)> replyByPrompt_;
    nlohmann::json structured_ = nlohmann::json::object();
    std::function<StreamedTurn(const nlohmann::json&)> streamedTurns_;
    std::vector<Refusal> refusals_;
    std::vector<std::string> models_;
    std::size_t pageSize_ = 1000;
    bool cycling_ = false;
    bool held_ = false;
    std::condition_variable released_;
    std::vector<LocalHttpServer::Request> earlierRequests_;
    std::unique_ptr<LocalHttpServer> server_;
    int port_ = 0;
};

}  // namespace ombrel::test
