/*
 * Plays a model provider over HTTP so that client code can be tested against scripted answers and
 * failures. Each request enters through `handle`, which picks a handler by path and method; the
 * handler takes `mutex_`, checks key and body, and builds a reply from the state the setters left.
 * Messages and chat requests first pass `waitWhileHeld`, then `failure`, and get their text from
 * `replyTo`; streamed turns are cut into events by `eventStream`. The settings belong to this
 * object, not to the HTTP server it owns, so they outlast a `stop` and `restart`.
 */
#include "Support/AIProviderTestServer.h"

#include "Platform/Scheduler.h"

#include <algorithm>

namespace ombrel::test {

using nlohmann::json;
using Response = LocalHttpServer::Response;

namespace {

Response jsonReply(int status, const json& body) {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body.dump();
    return r;
}

// Both provider APIs get this one error shape, with the text at `error.message`.
Response providerError(int status, const std::string& message) {
    return jsonReply(status, {{"type", "error"}, {"error", {{"type", "error"}, {"message", message}}}});
}

/// Waits while replies are held (`guard` holds the server's lock). A test waits for a
/// held request on its main loop, which nothing else wakes until the request ends: the
/// request's arrival wakes it.
void waitWhileHeld(std::unique_lock<std::mutex>& guard, const bool& held, std::condition_variable& released) {
    if (held)
        if (auto* main = platform::Scheduler::mainIfAny()) main->post([] {});
    // The wait gives up the lock while it sleeps, so the setters and `releaseReplies` can still
    // get in; what they change meanwhile applies to the held request once it goes on.
    released.wait(guard, [&] { return !held; });
}

// Without a '?', `find` gives npos and `substr` returns the whole target.
std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// Scans the pairs between '&' signs and returns the first match as sent, without percent-decoding:
// "/v1/models?limit=2&after_id=m2" gives "m2" for "after_id". A missing parameter and an empty one
// both come back as "".
std::string queryValue(const std::string& target, const std::string& name) {
    const auto q = target.find('?');
    if (q == std::string::npos) return {};
    std::string rest = target.substr(q + 1);
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        const auto amp = rest.find('&', pos);
        const std::string pair = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        // Matching the name together with its '=' at the start of the pair keeps "id" from
        // matching "id_x=1" or "after_id=1".
        if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return {};
}

}  // namespace

// The port is read back from the running server, which relies on `server_` being declared before
// `port_`. The handler captures `this`, so the object must stay at its address while the server
// lives.
AIProviderTestServer::AIProviderTestServer()
    : server_(std::make_unique<LocalHttpServer>(
          [this](const LocalHttpServer::Request& request) { return handle(request); })),
      port_(server_->port()) {}

void AIProviderTestServer::stop() {
    if (!server_) return;
    // A handler parked in `waitWhileHeld` has to be let go before the server is torn down. This
    // also leaves holding switched off, so a test that restarts the server must call `holdReplies`
    // again.
    releaseReplies();
    // The request log lives in the server, so it is copied out before the reset; `requestsTo`
    // joins it to the log of the next server.
    auto requests = server_->requests();
    earlierRequests_.insert(earlierRequests_.end(), requests.begin(), requests.end());
    server_.reset();
}

void AIProviderTestServer::restart() {
    if (server_) return;
    // Reusing `port_` keeps an address handed out by `base` valid across the restart.
    server_ = std::make_unique<LocalHttpServer>(
        [this](const LocalHttpServer::Request& request) { return handle(request); }, "127.0.0.1", port_);
}

// Lets waiting handlers go before the members are destroyed. `server_` is declared after the
// mutex, the condition variable and the settings, so it is destroyed before them and its handlers
// do not outlive what they use.
AIProviderTestServer::~AIProviderTestServer() { releaseReplies(); }

void AIProviderTestServer::holdReplies() {
    std::lock_guard guard(mutex_);
    held_ = true;
}

void AIProviderTestServer::releaseReplies() {
    {
        // The flag changes under the mutex so that a handler between testing it and falling asleep
        // cannot miss the wake-up. Notifying after the unlock spares the woken handlers an
        // immediate block on the lock.
        std::lock_guard guard(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

void AIProviderTestServer::setAnthropicKey(std::string key) {
    std::lock_guard guard(mutex_);
    anthropicKey_ = std::move(key);
}
void AIProviderTestServer::setOpenAIKey(std::string key) {
    std::lock_guard guard(mutex_);
    openaiKey_ = std::move(key);
}
// Stays in force until the next call, unlike the refusals, which are used up one by one.
void AIProviderTestServer::setBehaviour(Behaviour behaviour) {
    std::lock_guard guard(mutex_);
    behaviour_ = behaviour;
}
void AIProviderTestServer::setReplyText(std::string text) {
    std::lock_guard guard(mutex_);
    replyText_ = std::move(text);
}
// The function runs while `mutex_` is held, so it must not call this object's setters,
// `holdReplies` or `releaseReplies`: the mutex is not recursive and the call would deadlock.
void AIProviderTestServer::setReplyByPrompt(std::function<std::optional<std::string>(const std::string&)> reply) {
    std::lock_guard guard(mutex_);
    replyByPrompt_ = std::move(reply);
}
// Runs with `mutex_` held, under the same restriction as the prompt function. It receives the
// whole parsed body, so a script can choose its turn by the messages or tool results sent so far.
void AIProviderTestServer::setStreamedTurns(std::function<StreamedTurn(const json&)> script) {
    std::lock_guard guard(mutex_);
    streamedTurns_ = std::move(script);
}

// Replaces refusals still waiting rather than adding to them; an empty list cancels them.
void AIProviderTestServer::refuseNextTurns(std::vector<Refusal> refusals) {
    std::lock_guard guard(mutex_);
    refusals_ = std::move(refusals);
}

// Builds the turn as a list of complete server-sent events, one per element, which `messages`
// sends as one chunk each. It uses no server state and so needs no lock.
std::vector<std::string> AIProviderTestServer::eventStream(const StreamedTurn& turn) {
    std::vector<std::string> pieces;
    auto event = [&](const std::string& name, const json& data) {
        pieces.push_back("event: " + name + "\n" + "data: " + data.dump() + "\n\n");
    };
    event("message_start", {{"type", "message_start"},
                            {"message", {{"id", "msg_s"}, {"type", "message"}, {"role", "assistant"},
                                         {"content", json::array()}}}});
    // Text and tool calls share one run of block indexes: with text the first call has index 1,
    // without text it has index 0.
    int index = 0;
    if (!turn.text.empty()) {
        event("content_block_start",
              {{"type", "content_block_start"}, {"index", index}, {"content_block", {{"type", "text"}, {"text", ""}}}});
        // Three pieces (or pieces of the size asked for), cut on character boundaries.
        std::vector<std::size_t> cuts = {0, turn.text.size() / 3, 2 * turn.text.size() / 3, turn.text.size()};
        // For ten ASCII bytes the default cuts 0, 3, 6, 10 give pieces of 3, 3 and 4 bytes; a
        // piece size of 4 gives cuts 0, 4, 8, 10 and pieces of 4, 4 and 2.
        if (turn.textPieceBytes > 0) {
            cuts.clear();
            for (std::size_t at = 0; at < turn.text.size(); at += turn.textPieceBytes) cuts.push_back(at);
            cuts.push_back(turn.text.size());
        }
        // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves forward to the
        // next character's start. Splitting there would leave invalid UTF-8 in a piece, which
        // `dump` rejects by throwing.
        for (auto& cut : cuts)
            while (cut < turn.text.size() && (static_cast<unsigned char>(turn.text[cut]) & 0xC0) == 0x80) ++cut;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            // Short texts and moved cuts can make neighbours equal. A lone two-byte character has
            // cuts 0, 0, 1, 2, which become 0, 0, 2, 2 and yield a single piece.
            if (cuts[i + 1] <= cuts[i]) continue;
            event("content_block_delta",
                  {{"type", "content_block_delta"},
                   {"index", index},
                   {"delta", {{"type", "text_delta"}, {"text", turn.text.substr(cuts[i], cuts[i + 1] - cuts[i])}}}});
        }
        event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
        ++index;
    }
    for (const auto& call : turn.calls) {
        event("content_block_start", {{"type", "content_block_start"},
                                      {"index", index},
                                      {"content_block", {{"type", "tool_use"},
                                                         {"id", call.id},
                                                         {"name", call.name},
                                                         {"input", json::object()}}}});
        const std::string input = call.input.dump(-1, ' ', true);  // ASCII, so any cut is safe
        // A half need not be valid JSON by itself: an empty input "{}" goes out as "{" and "}".
        // The client has to join the parts before parsing.
        const std::size_t half = input.size() / 2;
        for (const auto& part : {input.substr(0, half), input.substr(half)})
            event("content_block_delta", {{"type", "content_block_delta"},
                                          {"index", index},
                                          {"delta", {{"type", "input_json_delta"}, {"partial_json", part}}}});
        event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
        ++index;
    }
    // The stop reason is sent even for a turn with `cutBeforeStop`, so such a stream lacks just
    // its closing event.
    event("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", turn.stopReason}}}});
    if (!turn.cutBeforeStop) event("message_stop", {{"type", "message_stop"}});
    return pieces;
}

void AIProviderTestServer::setStructuredReply(json object) {
    std::lock_guard guard(mutex_);
    structured_ = std::move(object);
}
// The ids double as paging cursors and should be distinct: `models` resolves a repeated id to its
// first position.
void AIProviderTestServer::setModels(std::vector<std::string> ids, std::size_t pageSize) {
    std::lock_guard guard(mutex_);
    models_ = std::move(ids);
    // A page size of 0 would give empty pages that still announce more, so it is raised to 1.
    pageSize_ = std::max<std::size_t>(1, pageSize);
}
void AIProviderTestServer::setCyclingCursor(bool cycling) {
    std::lock_guard guard(mutex_);
    cycling_ = cycling;
}

std::vector<LocalHttpServer::Request> AIProviderTestServer::requestsTo(const std::string& path) const {
    std::vector<LocalHttpServer::Request> out;
    // Earlier servers' requests come first, which keeps the result in order across restarts.
    auto all = earlierRequests_;
    if (server_) {
        auto now = server_->requests();
        all.insert(all.end(), now.begin(), now.end());
    }
    for (auto& request : all)
        if (pathOf(request.target) == path) out.push_back(request);
    return out;
}

std::vector<json> AIProviderTestServer::bodiesTo(const std::string& path) const {
    std::vector<json> out;
    // Parsing without exceptions turns a malformed or empty body into a discarded value, so the
    // result keeps one entry per request, at the same positions as in `requestsTo`.
    for (const auto& request : requestsTo(path)) out.push_back(json::parse(request.body, nullptr, false));
    return out;
}

// Falls back to `replyText_` when there is no prompt function, when the messages have no usable
// last entry, or when the function returns nothing.
std::string AIProviderTestServer::replyTo(const json& body) const {
    const auto messages = body.find("messages");
    if (!replyByPrompt_ || messages == body.end() || !messages->is_array() || messages->empty() ||
        !messages->back().is_object())
        return replyText_;
    // The content is a text, or a list of parts of which the text ones count.
    const auto content = messages->back().value("content", json());
    std::string prompt;
    if (content.is_string()) prompt = content.get<std::string>();
    // Text parts are joined without a separator: "a", an image and "b" give the prompt "ab".
    if (content.is_array())
        for (const auto& part : content)
            if (part.is_object() && part.value("type", "") == "text") prompt += part.value("text", "");
    return replyByPrompt_(prompt).value_or(replyText_);
}

// Matches the path without its query. A known path with another method falls through to the 404.
// No lock is taken here, since each handler takes its own.
Response AIProviderTestServer::handle(const LocalHttpServer::Request& request) {
    const std::string path = pathOf(request.target);
    if (path == "/v1/messages" && request.method == "POST") return messages(request);
    if (path == "/v1/chat/completions" && request.method == "POST") return chat(request);
    if (path == "/v1/models" && request.method == "GET") return models(request);
    return providerError(404, "not found");
}

// Gives the reply that replaces the normal one, or nothing when the request should go on. The
// callers ask after checking key and body, so a faulty request gets its own error whatever the
// behaviour is.
std::optional<Response> AIProviderTestServer::failure(const std::string& sentKey) const {
    switch (behaviour_) {
        case Behaviour::answer: return std::nullopt;
        case Behaviour::unauthorized: return providerError(401, "invalid x-api-key");
        case Behaviour::rateLimited: return providerError(429, "Rate limit reached for requests");
        // Shares status 429 with the rate limit; the message alone tells the two apart.
        case Behaviour::quotaExceeded:
            return providerError(429, "You exceeded your current quota, please check your plan and billing details.");
        case Behaviour::serverError: {
            Response r;
            r.status = 500;
            r.headers = {{"Content-Type", "application/json"}};
            return r;
        }
        case Behaviour::neverReplies: {
            Response r = jsonReply(200, json::object());
            // The two minutes are a field of the reply rather than a sleep here, so `mutex_` is
            // not held meanwhile.
            r.delayMs = 120'000;
            return r;
        }
        case Behaviour::cutMidBody: {
            Response r = jsonReply(200, json::object());
            r.body = R"({"content":[{"type":"text","text":"half)";
            // Announcing 400 bytes more than the body holds makes the transfer itself incomplete,
            // besides the JSON that breaks off.
            r.announcedLength = r.body.size() + 400;
            return r;
        }
        case Behaviour::malformedJson: {
            Response r = jsonReply(200, json::object());
            r.body = "<html>Bad gateway " + sentKey + "</html>";
            return r;
        }
        case Behaviour::contextOverflow:
            return providerError(400, "the request exceeds the available context size, try increasing it");
        case Behaviour::echoesKey:
            return providerError(400, "Incorrect API key provided: " + sentKey + ". Full body follows.");
    }
    // Reached only for a value outside the enumerators, as every case returns.
    return std::nullopt;
}

Response AIProviderTestServer::messages(const LocalHttpServer::Request& request) {
    std::unique_lock guard(mutex_);
    waitWhileHeld(guard, held_, released_);
    const auto key = request.headers.count("x-api-key") ? request.headers.at("x-api-key") : "";
    // An empty key is refused even when none was set, whereas `chat` accepts requests without a
    // key in that state.
    if (key.empty() || key != anthropicKey_) return providerError(401, "invalid x-api-key");
    if (!request.headers.count("anthropic-version") || request.headers.at("anthropic-version") != "2023-06-01")
        return providerError(400, "anthropic-version header is required");
    // A body that fails to parse becomes a discarded value, which is not an object and so gets the
    // 400 below.
    const auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("model") || !body.contains("max_tokens") || !body.contains("messages"))
        return providerError(400, "model, max_tokens and messages are required");
    if (auto f = failure(key)) return *f;
    // A refusal is spent only by a streaming request that passed the checks and met no set
    // failure; other requests leave the queue as it is.
    if (body.value("stream", false) && !refusals_.empty()) {
        // Copied, because erasing the front element would leave a reference dangling.
        const auto refusal = refusals_.front();
        refusals_.erase(refusals_.begin());
        Response r;
        if (refusal.message) {
            r = providerError(refusal.status, *refusal.message);
        } else {
            r.status = refusal.status;
            r.headers = {{"Content-Type", "application/json"}};
        }
        if (refusal.retryAfter) r.headers["retry-after"] = *refusal.retryAfter;
        return r;
    }
    if (body.value("stream", false)) {
        // Without a script the default turn carries the reply text, no tool calls and the stop
        // reason "end_turn".
        StreamedTurn turn;
        if (streamedTurns_) {
            turn = streamedTurns_(body);
        } else {
            turn.text = replyTo(body);
        }
        Response r;
        r.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
        r.chunks = eventStream(turn);
        r.chunkDelayMs = turn.pieceDelayMs;
        // The message's start, its text block's start and the first piece of its text.
        if (turn.stallsAfterFirstText) r.stallAfterChunks = 3;
        return r;
    }
    return jsonReply(200, {{"id", "msg_1"},
                           {"type", "message"},
                           {"role", "assistant"},
                           {"content", json::array({{{"type", "text"}, {"text", replyTo(body)}}})}});
}

Response AIProviderTestServer::chat(const LocalHttpServer::Request& request) {
    std::unique_lock guard(mutex_);
    waitWhileHeld(guard, held_, released_);
    std::string sent;
    // A header without the "Bearer " prefix counts as an empty key; 7 is the length of that
    // prefix.
    if (auto it = request.headers.find("authorization"); it != request.headers.end())
        sent = it->second.rfind("Bearer ", 0) == 0 ? it->second.substr(7) : "";
    if (!openaiKey_.empty() && sent != openaiKey_) return providerError(401, "Incorrect API key provided.");
    const auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("model") || !body.contains("messages"))
        return providerError(400, "model and messages are required");
    if (auto f = failure(sent)) return *f;
    // Worked out before the response format is looked at, so a prompt function is also called for
    // structured requests, whose content then replaces its text.
    std::string content = replyTo(body);
    if (body.contains("response_format")) {
        const auto& format = body["response_format"];
        if (format.value("type", "") != "json_schema" || !format.contains("json_schema") ||
            !format["json_schema"].value("strict", false) || !format["json_schema"].contains("schema") ||
            !format["json_schema"].contains("name"))
            return providerError(400, "response_format must be a strict json_schema");
        // Fills exactly the names the schema requires: for "title" and "tags" with a structured
        // reply holding title "T", the object has title "T" and tags "x". Stored members must be
        // strings, since `value` converts to the type of its default and throws on another.
        json reply = json::object();
        for (const auto& name : format["json_schema"]["schema"].value("required", json::array()))
            reply[name.get<std::string>()] = structured_.value(name.get<std::string>(), std::string("x"));
        // The object travels as serialized text in the message content, so the client has to parse
        // it a second time.
        content = reply.dump();
    }
    return jsonReply(200, {{"id", "chatcmpl-1"},
                           {"object", "chat.completion"},
                           {"choices", json::array({{{"index", 0},
                                                     {"message", {{"role", "assistant"}, {"content", content}}},
                                                     {"finish_reason", "stop"}}})}});
}

// The presence of "x-api-key" decides which provider's list format is served. Lists are not held
// by `holdReplies`, and of the behaviours only `serverError` affects them.
Response AIProviderTestServer::models(const LocalHttpServer::Request& request) {
    std::lock_guard guard(mutex_);
    const bool anthropic = request.headers.count("x-api-key") > 0;
    if (anthropic && request.headers.at("x-api-key") != anthropicKey_) return providerError(401, "invalid x-api-key");
    if (!anthropic && !openaiKey_.empty()) {
        const auto it = request.headers.find("authorization");
        if (it == request.headers.end() || it->second != "Bearer " + openaiKey_)
            return providerError(401, "Incorrect API key provided.");
    }
    if (behaviour_ == Behaviour::serverError) return providerError(500, "");
    json data = json::array();
    if (!anthropic) {
        // This format has no paging: the whole list goes out whatever the page size.
        for (const auto& id : models_) data.push_back({{"id", id}, {"object", "model"}});
        return jsonReply(200, {{"object", "list"}, {"data", data}});
    }
    if (cycling_) {
        // Two cursors that point at each other: a client that follows them never ends.
        const std::string after = queryValue(request.target, "after_id");
        // A first request without a cursor gets "cursor-a", the next "cursor-b", then "cursor-a"
        // again, with `has_more` true throughout.
        const std::string next = after == "cursor-a" ? "cursor-b" : "cursor-a";
        data.push_back({{"id", "model-" + next}, {"type", "model"}});
        return jsonReply(200, {{"data", data}, {"has_more", true}, {"last_id", next}});
    }
    const std::string after = queryValue(request.target, "after_id");
    std::size_t start = 0;
    if (!after.empty()) {
        const auto it = std::find(models_.begin(), models_.end(), after);
        // Starts just past the cursor. With m1 to m5 and pages of 2, "m2" gives start 2 and end 4,
        // so m3 and m4 with more to come; "m4" gives m5 alone and no more. An unknown cursor
        // starts at the end and yields an empty last page.
        start = it == models_.end() ? models_.size() : static_cast<std::size_t>(it - models_.begin()) + 1;
    }
    const std::size_t end = std::min(models_.size(), start + pageSize_);
    for (std::size_t i = start; i < end; ++i) data.push_back({{"id", models_[i]}, {"type", "model"}});
    json page = {{"data", data}, {"has_more", end < models_.size()}};
    // An empty page has no last id, and the check also keeps `end - 1` from wrapping around when
    // the list is empty.
    page["last_id"] = end > start ? json(models_[end - 1]) : json(nullptr);
    return jsonReply(200, page);
}

}  // namespace ombrel::test
