/*
 * Talks to a chat-completions service and turns each page or topic question into one HTTP
 * exchange. A backend method builds a prompt, picks the model through the resolver and hands both
 * to the shared client, which posts them and digs the answer out of the reply. Structured
 * questions go through callJSON with a schema whose property names must match the keys read
 * afterwards; free text goes through callText. Failures travel as exceptions up to the caller,
 * except in the key check, which turns HTTP and transport failures into a result with a readable
 * text.
 */
#include "Services/AI/OpenAIBackend.h"

#include "Models/Branch.h"
#include "Platform/HttpClient.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIHttp.h"
#include "Services/AI/AIText.h"
#include "Services/AI/ModelResolver.h"

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::Task;
using nlohmann::json;

namespace {

/// "error" → "message" of a JSON body, or "".
std::string chatErrorDetail(const std::string& body) {
    // Parsing runs with exceptions off, so a malformed body becomes a discarded value, which is
    // not an object and ends in "". Both shapes are accepted: {"error":"Bad key"} and
    // {"error":{"message":"Bad key"}} give "Bad key".
    const auto parsed = json::parse(body, nullptr, false);
    if (!parsed.is_object()) return {};
    const auto error = parsed.find("error");
    if (error == parsed.end()) return {};
    if (error->is_string()) return error->get<std::string>();
    if (!error->is_object()) return {};
    const auto message = error->find("message");
    return message != error->end() && message->is_string() ? message->get<std::string>() : std::string();
}

// Decides from the wording alone, so it needs "context" together with a word about size. "Maximum
// context length is 8192 tokens" matches through "length"; "Invalid length" does not, as "context"
// is absent.
bool chatMentionsContextWindow(const std::string& detail) {
    const std::string lower = unicode::lowercased(detail);
    return lower.find("context") != std::string::npos &&
           (lower.find("exceed") != std::string::npos || lower.find("too long") != std::string::npos ||
            lower.find("too large") != std::string::npos || lower.find("length") != std::string::npos);
}

}  // namespace

// ---- the wire format -----------------------------------------------------------------

ChatCompletionsClient::ChatCompletionsClient(std::string provider, std::string base, std::string apiKey,
                                             double timeoutScale, platform::HttpClient& client)
    : provider_(std::move(provider)),
      apiKey_(AIText::trimmed(apiKey)),
      completionsURL_(AIEndpoints::join(base, "/v1/chat/completions")),
      modelsURL_(AIEndpoints::join(base, "/v1/models")),
      timeoutScale_(timeoutScale),
      client_(client) {}

// Sets what all calls share and leaves method and body to the caller. A URL that does not parse
// becomes an empty Url instead of an exception here. With a scale of 2, a timeout of 15 becomes 30
// for both limits.
platform::HttpRequest ChatCompletionsClient::request(const std::string& url, double timeout, bool json) const {
    platform::HttpRequest r;
    r.url = Url::parse(url).value_or(Url());
    if (json) r.setHeader("Content-Type", "application/json");
    if (!apiKey_.empty()) r.setHeader("Authorization", "Bearer " + apiKey_);
    r.timeout = timeout * timeoutScale_;
    r.totalTimeout = timeout * timeoutScale_;
    // With redirects off, a 3xx answer comes back as it is and counts as a failure in the status
    // checks, and the key header is not carried on to another address.
    r.followRedirects = false;
    return r;
}

// The common path of callText and callJSON. It returns only a JSON object; everything else leaves
// as an exception whose type tells the caller what failed: transport, context window, HTTP status,
// unparsable body or wrong shape.
Task<json> ChatCompletionsClient::postCompletions(json body, double timeout, platform::CancellationToken cancel) {
    auto r = request(completionsURL_, timeout, true);
    r.method = "POST";
    // Prompts carry text taken from web pages, which may hold invalid UTF-8. The default dump
    // would throw on such bytes; the replace handler writes the replacement character, so the
    // request still goes out.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    auto pending0 = AIHttp::exchange(client_, std::move(r), std::move(cancel));
    const auto reply = co_await pending0;
    if (reply.transportFailed) throw AITransportError(reply.transportMessage);
    if (reply.status < 200 || reply.status > 299) {
        // The body may echo the request (and so the key): only the provider's own
        // message goes into the text, redacted and cut.
        std::string detail = chatErrorDetail(reply.body);
        // Tested on the whole detail, before the cut below, so a hint late in a long message still
        // counts. The separate type lets a caller tell an oversized prompt from other rejected
        // requests.
        if (reply.status == 400 && chatMentionsContextWindow(detail))
            throw AIContextWindowExceeded(provider_ + " context window exceeded");
        // Redaction must come before the cut: cutting first could split the key at the limit and
        // leave a piece that no longer matches it.
        detail = AIText::prefix(AIText::redactSecrets(detail, apiKey_), 500);
        if (detail.empty()) detail = "<no body>";
        throw AIBackendError::modelError(provider_ + " HTTP " + std::to_string(reply.status) + ": " + detail);
    }
    auto parsed = json::parse(reply.body, nullptr, false);
    // Two different failures: text that is not JSON at all is a parse error, while valid JSON of
    // another kind, such as [1] or "ok", is an invalid response.
    if (parsed.is_discarded()) throw AIJsonParseError();
    if (!parsed.is_object()) throw AIBackendError::invalidResponse(provider_ + " returned non-JSON response");
    co_return parsed;
}

// Tests presence and type at each level before going down, so a reply of any shape ends in text or
// in this one exception. A null content throws; an empty string is a valid answer and is returned.
// Choices after the first are ignored.
std::string ChatCompletionsClient::firstMessageContent(const json& reply, const std::string& provider) {
    const auto choices = reply.find("choices");
    if (choices != reply.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
        const auto message = choices->front().find("message");
        if (message != choices->front().end() && message->is_object()) {
            const auto content = message->find("content");
            if (content != message->end() && content->is_string()) return content->get<std::string>();
        }
    }
    throw AIBackendError::invalidResponse(provider + " response missing choices[0].message.content");
}

// Sends the prompt as a single user message and returns the answer untrimmed. The token reaches
// the HTTP exchange, so cancelling it concerns the request itself and not just the wait for it.
Task<std::string> ChatCompletionsClient::callText(std::string prompt, std::string model, int maxTokens,
                                                 platform::CancellationToken cancel) {
    json body = {{"model", model},
                 {"messages", json::array({{{"role", "user"}, {"content", prompt}}})}};
    // Zero or a negative number means no limit: the field is then left out, so the service's own
    // default applies.
    if (maxTokens > 0) body["max_completion_tokens"] = maxTokens;
    auto pending1 = postCompletions(std::move(body), 60.0, std::move(cancel));
    const json reply = co_await pending1;
    co_return firstMessageContent(reply, provider_);
}

// The answer is JSON inside JSON: the reply object holds a string, and that string is the document
// the schema describes. It is therefore parsed twice, first in postCompletions and then here.
// Takes no cancellation token and runs with the default timeout of 60 before scaling.
Task<json> ChatCompletionsClient::callJSON(std::string prompt, std::string model, std::string schemaName,
                                           json schema) {
    json body = {{"model", model},
                 {"messages", json::array({{{"role", "user"}, {"content", prompt}}})},
                 {"response_format",
                  {{"type", "json_schema"},
                   {"json_schema", {{"name", schemaName}, {"strict", true}, {"schema", std::move(schema)}}}}}};
    auto pending2 = postCompletions(std::move(body));
    const json reply = co_await pending2;
    const std::string text = firstMessageContent(reply, provider_);
    auto parsed = json::parse(text, nullptr, false);
    // The schema is a request to the server, not a check made here. The content is still verified
    // to be a JSON object, but its individual properties are left to the caller.
    if (parsed.is_discarded()) throw AIJsonParseError();
    // The model's text may repeat what it was sent, so it is redacted and then shortened before it
    // enters an error message.
    if (!parsed.is_object())
        throw AIBackendError::invalidResponse(provider_ + " returned non-JSON content: " +
                                              AIText::prefix(AIText::redactSecrets(text, apiKey_), 200));
    co_return parsed;
}

// Collects ids without sorting or removing duplicates. An object lacking a string id is skipped,
// but an element that is not an object fails the whole list: [{"id":"a"},{"id":3}] gives just "a",
// while [{"id":"a"},7] throws.
Task<std::vector<std::string>> ChatCompletionsClient::modelIDs() {
    auto r = request(modelsURL_, 15.0, false);
    auto pending3 = AIHttp::exchange(client_, std::move(r));
    const auto reply = co_await pending3;
    if (reply.transportFailed) throw AITransportError(reply.transportMessage);
    if (reply.status < 200 || reply.status > 299)
        throw AIBackendError::modelError(provider_ + " /v1/models HTTP " + std::to_string(reply.status));
    const auto parsed = json::parse(reply.body, nullptr, false);
    if (parsed.is_discarded()) throw AIJsonParseError();
    // The order matters: parsed is const, and operator[] on a const object requires the key to
    // exist, so contains has to be asked first.
    if (!parsed.is_object() || parsed.empty() || !parsed.contains("data") || !parsed["data"].is_array())
        throw AIBackendError::invalidResponse(provider_ + " /v1/models: unexpected body");
    std::vector<std::string> ids;
    for (const auto& element : parsed["data"]) {
        if (!element.is_object()) throw AIBackendError::invalidResponse(provider_ + " /v1/models: unexpected body");
        if (auto id = element.find("id"); id != element.end() && id->is_string()) ids.push_back(id->get<std::string>());
    }
    co_return ids;
}

// ---- the backend ---------------------------------------------------------------------

OpenAIBackend::OpenAIBackend(std::string apiKey, AIEndpoints endpoints, platform::HttpClient& client,
                             ModelResolver& resolver)
    : chat_("OpenAI", endpoints.openaiBase, std::move(apiKey), endpoints.timeoutScale, client), resolver_(resolver) {}

std::vector<ModelRole> OpenAIBackend::modelRoles() const {
    return {ModelRoles::openaiLightTask(), ModelRoles::openaiHeavyTask()};
}

// Asks the resolver on each call instead of keeping the name, so a changed choice applies from the
// next request on. The requests of this backend all use this light-task model.
std::string OpenAIBackend::model() const { return resolver_.effectiveModel(ModelRoles::openaiLightTask()); }

// Turns a failed status into a text for the settings screen. Being static it has no key to compare
// with, so redaction works from the text alone. A 500 with an empty body gives "OpenAI API error:
// HTTP 500"; a body with a message shows that message instead.
std::string OpenAIBackend::friendlyAPIError(int status, const std::string& body) {
    const std::string detail = AIText::prefix(AIText::redactSecrets(chatErrorDetail(body)), 300);
    if (status == 401 || status == 403)
        return std::string("Your OpenAI API key was rejected. Check it in Settings — it should start with “") +
               AIProviderPages::openaiKeyPrefix + "” and have no extra spaces.";
    // This status covers two situations with different remedies: an account without credit, where
    // waiting does not help, and a passing rate limit. The wording separates them: "You exceeded
    // your current quota" contains "quota" and leads to the billing advice.
    if (status == 429) {
        const std::string lower = unicode::lowercased(detail);
        if (lower.find("quota") != std::string::npos || lower.find("billing") != std::string::npos ||
            lower.find("insufficient") != std::string::npos)
            return std::string("Your OpenAI account needs billing set up before the API works. Add a payment method "
                               "at ") +
                   AIProviderPages::openaiConsole + " → Billing, then try again.";
        return "OpenAI rate limit reached — wait a moment and try again.";
    }
    return "OpenAI API error: " + (detail.empty() ? "HTTP " + std::to_string(status) : detail);
}

// Tries the key with a real but minimal completion, which also exercises the chosen model, not
// just the key. It skips postCompletions because that throws on failure, whereas here status and
// body are needed to build the friendly text.
Task<KeyValidation> OpenAIBackend::validateCredentials() {
    // Without a key no request is made, since the outcome is already known.
    if (chat_.apiKey().empty()) co_return KeyValidation::invalid("Enter your OpenAI API key first.");
    // One output token is enough: only the status is looked at, and the generated text is dropped.
    const json body = {{"model", model()},
                       {"max_completion_tokens", 1},
                       {"messages", json::array({{{"role", "user"}, {"content", "Hi"}}})}};
    auto r = chat_.request(chat_.completionsURL(), 15.0, true);
    r.method = "POST";
    r.body = body.dump();
    auto pending4 = AIHttp::exchange(chat_.client(), std::move(r));
    const auto reply = co_await pending4;
    if (reply.transportFailed)
        co_return KeyValidation::invalid("Couldn't reach OpenAI — check your internet connection and try again.");
    if (reply.status >= 200 && reply.status <= 299) co_return KeyValidation::ok();
    co_return KeyValidation::invalid(friendlyAPIError(reply.status, reply.body));
}

Task<std::vector<std::string>> OpenAIBackend::availableModelIDs() {
    auto pending5 = chat_.modelIDs();
    auto ids = co_await pending5;
    co_return ids;
}

// Not a coroutine itself: it passes on the task of the cancellable variant with an empty token, so
// both share one behaviour.
Task<std::string> OpenAIBackend::sendSimplePrompt(std::string prompt, int maxTokens) {
    return sendCancellablePrompt(std::move(prompt), maxTokens, {});
}

Task<std::string> OpenAIBackend::sendCancellablePrompt(std::string prompt, int maxTokens,
                                                       platform::CancellationToken cancel) {
    auto pending6 = chat_.callText(std::move(prompt), model(), maxTokens, std::move(cancel));
    auto pending6Result = co_await pending6;
    co_return pending6Result;
}

// Strict mode demands that each property be listed as required and that extra ones be forbidden,
// so both are derived from the same list. "SubtopicName" yields one string property, "name", which
// is also the only required entry. An unknown name yields a schema without properties. A new reply
// field must be added here as well as in the prompt and the reading code.
json OpenAIBackend::schema(const std::string& name) {
    std::vector<std::string> properties;
    if (name == "PageAnalysis") properties = {"title", "summary", "topic"};
    else if (name == "TopicRefinement") properties = {"suggestedName", "semanticKeywords"};
    else if (name == "SubtopicRefinement") properties = {"suggestedName"};
    else if (name == "SubtopicName") properties = {"name"};
    // Starts as an object because a default json value is null, which would be sent as the
    // properties when the list is empty.
    json props = json::object();
    for (const auto& p : properties) props[p] = {{"type", "string"}};
    return {{"type", "object"}, {"properties", props}, {"required", properties}, {"additionalProperties", false}};
}

// Markup is stripped before the cut to 2000, so the allowance is spent on readable text and not on
// tags. Address and content both come from the page and go inside the untrusted wrapper, while the
// instructions stay outside it.
std::string OpenAIBackend::analysisPrompt(const Url& url, const std::string& html) {
    return "Analyse this webpage and return a JSON object with:\n  • \"title\": concise page title (2–8 words)\n  • "
           "\"summary\": 1–2 sentence summary\n  • \"topic\": research theme name (2–4 words)\n\n" +
           AIText::untrusted("URL: " + AIText::promptAddress(url) + "\n\nContent:\n" +
                             AIText::prefix(AIText::extractPlainText(html), 2000));
}

// The parameters are taken by value because a coroutine may outlive its caller's arguments. The
// existing branches do not influence the answer.
Task<PageAnalysis> OpenAIBackend::analyzePageContent(Url url, std::string htmlContent,
                                                     std::vector<Branch>) {
    auto pending7 = chat_.callJSON(analysisPrompt(url, htmlContent), model(), "PageAnalysis",
                                               schema("PageAnalysis"));
    const json reply = co_await pending7;
    PageAnalysis result;
    result.topic = AIText::trimmedString(reply, "topic");
    result.title = AIText::trimmedString(reply, "title");
    result.summary = AIText::trimmedString(reply, "summary");
    co_return result;
}

// Joins three parts: the default of keeping the name, the topic with its siblings and content, and
// the rules. The word limits and naming rules are only asked for in this text; the schema enforces
// nothing but two string fields.
std::string OpenAIBackend::topicRefinementPrompt(const std::string& currentName, const std::string& contentSummary,
                                                 const std::vector<std::string>& siblingNames) {
    // The two empty entries at the start separate the rules from the topic text: joined by line
    // breaks they give two breaks before "Return JSON with:", hence one blank line.
    const std::vector<std::string> lines = {
        "",
        "",
        "Return JSON with:",
        "  • \"suggestedName\": improved topic name (2–4 words), or \"\" to keep the current name",
        "  • \"semanticKeywords\": 15–25 comma-separated keywords covering ALL themes in the content",
        "",
        "The current name is WRONG (must be refined) only when at least one of these holds:",
        "- PLACEHOLDER: \"New Subtopic\", \"New Topic\", \"Topic\", \"Subtopic\", \"Untitled\", \"Untitled "
        "Subtopic\", \"Loading...\", \"Untitled Topic\", \"Group\", \"Misc\" — never keep these; always derive a "
        "real name.",
        "- MISLEADING or names only ONE subject when the content has several distinct ones.",
        "- TOO NARROW for its subtopics: with named subtopics (\"[Subtopic Name]: ...\"), the name must be an "
        "umbrella covering ALL of them — a name fitting the dominant cluster but excluding some subtopics is wrong.",
        "- DUPLICATES a sibling topic's name.",
        "- Sits at a wildly different breadth from the sibling topics.",
        "",
        "A name is NOT wrong merely because a more specific alternative exists — extra",
        "specificity is NOT an improvement for a broad topic. If the current name adequately",
        "covers the content at its siblings' breadth, return \"\".",
        "",
        "If you DO rename, match the breadth of the sibling topics and never duplicate one.",
        "Never name a multi-subtopic topic after a single prominent page or quote.",
        "",
        "Strategies for multi-subject topics, in this order of preference:",
        "- Combine with \"&\" for two themes: \"Tennis & Cars\", \"Crypto & Marine Biology\"",
        "- Combine with \"&\" for three if they fit: \"Cars, Tennis & Crypto\"",
        "- Otherwise pick a real higher-level category: \"Art Auctions\" (covers Monet, Renoir and Christie's), "
        "\"European History\" (covers the Renaissance, the Reformation and the Enlightenment)",
        "- LAST RESORT for truly miscellaneous content: the dominant site name or specific descriptor like "
        "\"Reference Lookups\"",
        "- DO NOT settle for \"Mixed Research\", \"General Research\", \"Various Topics\" — these are wishy-washy "
        "hedges that tell the user nothing. If you find yourself reaching for one, try harder to find a real "
        "category or combine with \"&\"",
        "- Never pick a name that only describes one subject when others are present",
        "",
        "Format rules:",
        "- 2 to 4 words. Short and snappy.",
        "- Plain Title Case. No separators like \" | \", \" - \", \" :: \", or \" — \".",
        "- No site branding suffixes (not \"Crypto Investing | Coinbase\" or \"Tennis News - ESPN\").",
        "- Never copy a raw page title verbatim.",
        "",
        "Examples of GOOD names: \"Crypto Investing\", \"Tennis & Cars\", \"Crypto & Marine Biology\", \"AI "
        "Chatbots\", \"Art Auctions\", \"European History\"",
        "Examples of BAD names that MUST be refined:",
        "- \"Crypto Stock Research\" when the topic also contains Megalodon pages (fix to \"Crypto & Marine "
        "Biology\", not \"Mixed Research\")",
        "- \"Monet Auctions\" when Renoir pages are also present (fix to \"Art Auctions\")",
        "- \"Crypto and Stock Investing App | Buy, Sell...\" (raw page title — fix to \"Crypto Investing\")",
        "- \"Canadian Tennis Players of the Year 2025\" (too long — fix to \"Tennis Players\")",
        "- \"Mixed Research\" / \"General Research\" / \"Various Topics\" (lazy hedge names — pick a real category "
        "or use \"&\")",
        "",
        "Decide:",
        "- If the current name follows ALL the format rules AND covers ALL the subjects in the content, return "
        "\"\" for suggestedName.",
        "- Otherwise, return a refined name that does both.",
    };
    return "You are REVIEWING an existing research topic name against the topic's actual content.\nDefault to "
           "KEEPING the current name (return \"\"). Rename ONLY when the name is WRONG.\n\n" +
           AIText::topicUnderReview(currentName, siblingNames, contentSummary) + AIText::joined(lines, "\n");
}

Task<TopicRefinementResult> OpenAIBackend::refineTopicName(std::string currentName, std::string contentSummary,
                                                           std::vector<std::string> siblingNames) {
    // With no content there is nothing to judge the name by, so the default result comes back
    // without a request.
    if (contentSummary.empty()) co_return TopicRefinementResult{};
    auto pending8 = chat_.callJSON(topicRefinementPrompt(currentName, contentSummary, siblingNames),
                                               model(), "TopicRefinement", schema("TopicRefinement"));
    const json reply = co_await pending8;
    co_return AIText::topicRefinementOf(reply);
}

// Follows the same convention as the topic prompt, an empty suggestion meaning that the name
// stays, but asks for one to three words.
std::string OpenAIBackend::subtopicRefinementPrompt(const std::string& currentName,
                                                    const std::string& contentSummary,
                                                    const std::vector<std::string>& siblingNames) {
    return AIText::subtopicUnderReview(currentName, contentSummary, siblingNames) +
           "\n\nReturn JSON with:\n  • \"suggestedName\": improved subtopic name (1–3 words), or \"\" to keep the "
           "current name";
}

Task<std::optional<std::string>> OpenAIBackend::refineSubtopicName(std::string currentName,
                                                                   std::string contentSummary,
                                                                   std::vector<std::string> siblingNames) {
    // No content and an empty suggestion both end as nullopt, so a caller sees a value only when
    // there is a new name to apply: {"suggestedName":""} gives nullopt, {"suggestedName":"Cars"}
    // gives "Cars".
    if (contentSummary.empty()) co_return std::nullopt;
    auto pending9 = chat_.callJSON(subtopicRefinementPrompt(currentName, contentSummary, siblingNames),
                                               model(), "SubtopicRefinement", schema("SubtopicRefinement"));
    const json reply = co_await pending9;
    auto name = AIText::trimmedString(reply, "suggestedName");
    if (name.empty()) co_return std::nullopt;
    co_return name;
}

std::string OpenAIBackend::subtopicNamePrompt(const std::vector<std::string>& pageTitles) {
    return AIText::subtopicNameRequest(pageTitles) + "\n\nReturn JSON: { \"name\": \"<the name>\" }";
}

// There is no current name to fall back on here, so an empty answer is returned as an empty string
// and the caller has to handle it.
Task<std::string> OpenAIBackend::generateSubtopicName(std::vector<std::string> pageTitles) {
    auto pending10 = chat_.callJSON(subtopicNamePrompt(pageTitles), model(), "SubtopicName", schema("SubtopicName"));
    const json reply =
        co_await pending10;
    co_return AIText::trimmedString(reply, "name");
}

// Wants prose, so it uses the plain text call without a schema, capped at 256 output tokens. The
// address plays no part in the prompt.
Task<std::string> OpenAIBackend::summarizePage(Url, std::string bodyText) {
    const std::string prompt = AIText::summaryPrompt(bodyText);
    auto pending11 = chat_.callText(prompt, model(), 256);
    auto pending11Result = co_await pending11;
    co_return pending11Result;
}

}  // namespace ombrel
