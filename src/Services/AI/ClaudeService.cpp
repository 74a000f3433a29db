/*
 * Turns pages and topics into prompts for the Anthropic Messages API and reads typed results out
 * of the replies. Analysis and naming tasks go through callClaudeAPI, summaries and free prompts
 * through sendCancellablePrompt, and both end in postMessages, which sends the request and returns
 * the first text block. The key check and the model list build their own calls on request().
 * Failed requests surface as exceptions, except in the key check. An unreadable answer makes page
 * analysis throw, while the two refinement tasks treat it as a decision to keep the current name.
 */
#include "Services/AI/ClaudeService.h"

#include "Models/Branch.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIHttp.h"
#include "Services/AI/AIText.h"
#include "Services/AI/ModelResolver.h"

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logLine;
using platform::Task;
using nlohmann::json;

namespace {

// Shared by the AIRequestErrors thrown here. Their code is the HTTP status, or -2 for a 200 reply
// of unexpected shape, or -3 when the model's own text is not a JSON object.
constexpr const char* kClaudeDomain = "ClaudeAPI";
// Goes out with each request. The reply parsing below expects this version's layout, so a change
// here means checking the parsing too.
constexpr const char* kClaudeApiVersion = "2023-06-01";
// Two painters whose works are sold at auction, for the review prompts' examples.
constexpr const char* kClaudePainterA = "Monet";
constexpr const char* kClaudePainterB = "Renoir";

// Quotes inside the text are not escaped, so the result suits prompt text but not JSON.
std::string claudeQuoted(const std::string& text) { return "\"" + text + "\""; }

// The reason is free-form model output: a missing, null or non-string value yields the fallback
// instead of a type error.
std::string claudeReasonOr(const json& object, const std::string& fallback) {
    const auto it = object.find("reason");
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

// Both URLs read endpoints.anthropicBase before endpoints is moved into endpoints_. Members
// initialise in declaration order, so endpoints_ must stay declared after the URLs in the class.
// The client and resolver are held by reference and must outlive this object and its running
// tasks.
ClaudeService::ClaudeService(std::string apiKey, AIEndpoints endpoints, platform::HttpClient& client,
                             ModelResolver& resolver)
    : apiKey_(AIText::trimmed(apiKey)),
      apiURL_(AIEndpoints::join(endpoints.anthropicBase, "/v1/messages")),
      modelsURL_(AIEndpoints::join(endpoints.anthropicBase, "/v1/models")),
      endpoints_(std::move(endpoints)),
      client_(client),
      resolver_(resolver) {}

// Tests only that a key is present. Whether the provider accepts it is learnt from
// validateCredentials.
bool ClaudeService::isAvailable() const { return !apiKey_.empty(); }

// These are the roles checked against the provider's model list. The requests sent by this class
// use the light-task role alone.
std::vector<ModelRole> ClaudeService::modelRoles() const {
    return {ModelRoles::claudeLightTask(), ModelRoles::claudeAssistAnalysis(), ModelRoles::claudeAgentLoop()};
}

// Sets what all calls share and leaves the method at its default, which suits the model list.
// Message calls add POST, the content type and a body themselves.
platform::HttpRequest ClaudeService::request(const std::string& url, double timeout) const {
    platform::HttpRequest r;
    // An address that does not parse becomes an empty Url here rather than an exception.
    r.url = Url::parse(url).value_or(Url());
    r.setHeader("x-api-key", apiKey_);
    r.setHeader("anthropic-version", kClaudeApiVersion);
    // Both limits get the same scaled value: 10 seconds with a timeoutScale of 2 gives 20 for
    // each.
    r.timeout = timeout * endpoints_.timeoutScale;
    r.totalTimeout = timeout * endpoints_.timeoutScale;
    // Following a redirect could carry the key header to another host, so a 3xx reply comes back
    // as it is and counts as a failed request.
    r.followRedirects = false;
    return r;
}

// Picks the text by status first and falls back to the provider's message. Secrets are redacted
// before the cut to 300, because cutting first could leave part of a key that redaction no longer
// recognises.
std::string ClaudeService::friendlyAPIError(int status, const std::string& body) {
    std::string detail;
    // Parsing without exceptions matters because an error body may be an HTML page or empty. Such
    // a body gives a discarded value, which is not an object, and detail stays empty.
    if (auto parsed = json::parse(body, nullptr, false); parsed.is_object()) {
        if (auto error = parsed.find("error"); error != parsed.end() && error->is_object())
            if (auto message = error->find("message"); message != error->end() && message->is_string())
                detail = message->get<std::string>();
    }
    // The provider's message may echo what was sent; it never shows a key.
    detail = AIText::prefix(AIText::redactSecrets(detail), 300);
    // A rejected key gets fixed advice, whatever the provider's message says.
    if (status == 401 || status == 403)
        return std::string("Your Anthropic API key was rejected. Check it in Settings — it should start with “") +
               AIProviderPages::anthropicKeyPrefix + "” and have no extra spaces.";
    const std::string lower = unicode::lowercased(detail);
    // Billing trouble shares status 400 with ordinary bad requests, so the message text decides. A
    // 400 saying "Credit balance too low" matches after lowercasing; a 400 about max_tokens falls
    // through to the last line.
    if (status == 400 && (lower.find("credit") != std::string::npos || lower.find("billing") != std::string::npos))
        return std::string("Your Anthropic account needs billing set up before the API works. Add a payment "
                           "method / credits at ") +
               AIProviderPages::anthropicConsole + " → Billing, then try again.";
    if (status == 429) return "Anthropic rate limit reached — wait a moment and try again.";
    // With no usable message the status stands in: a 500 with an empty body reads "Anthropic API
    // error: HTTP 500".
    return "Anthropic API error: " + (detail.empty() ? "HTTP " + std::to_string(status) : detail);
}

// Sends one user message and returns the reply's text. It throws AITransportError when the
// exchange fails, AIJsonParseError when a 200 body is not JSON, and AIRequestError for other
// statuses or an unexpected shape. The arguments are taken by value so that the coroutine frame
// owns them while it is suspended.
Task<std::string> ClaudeService::postMessages(std::string prompt, int maxTokens, double timeout, bool logged,
                                             platform::CancellationToken cancel) {
    // The model is asked for on each call, not stored, so a substitute recorded in the resolver
    // can take effect without rebuilding the service.
    const json body = {{"model", resolver_.effectiveModel(ModelRoles::claudeLightTask())},
                       {"max_tokens", maxTokens},
                       {"messages", json::array({{{"role", "user"}, {"content", prompt}}})}};
    auto r = request(apiURL_, timeout);
    r.method = "POST";
    r.setHeader("Content-Type", "application/json");
    // Page text can hold invalid UTF-8, on which a default dump throws. The replace handler writes
    // U+FFFD for the bad bytes and the request still goes out.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    if (logged) logLine("🌐 Sending request to Claude API...");
    auto pending0 = AIHttp::exchange(client_, std::move(r), cancel);
    const auto reply = co_await pending0;
    // This comes before any look at the status or body, since a failed exchange has no reply to
    // interpret.
    if (reply.transportFailed) throw AITransportError(reply.transportMessage);
    // Bodies are not logged: they carry page content and may echo what was sent.
    if (logged) logLine("📡 Received response from Claude API: " + std::to_string(reply.body.size()) + " bytes");
    // Only 200 goes on to parsing; other 2xx codes are treated as errors as well.
    if (reply.status != 200) {
        const std::string friendly = friendlyAPIError(reply.status, reply.body);
        if (logged) logLine("❌ Claude API error (status " + std::to_string(reply.status) + "): " + friendly);
        throw AIRequestError(kClaudeDomain, reply.status, friendly);
    }
    const auto parsed = json::parse(reply.body, nullptr, false);
    // Text that is not JSON and JSON of the wrong shape raise different errors, so callers can
    // tell them apart.
    if (parsed.is_discarded()) throw AIJsonParseError();
    if (!parsed.is_object()) throw AIRequestError(kClaudeDomain, -2, "Invalid response format");
    const auto content = parsed.find("content");
    // The emptiness test must precede front(), which is undefined on an empty array. Only the
    // first block is read: content of [{"text": "A"}, {"text": "B"}] returns "A".
    if (content == parsed.end() || !content->is_array() || content->empty() || !content->front().is_object())
        throw AIRequestError(kClaudeDomain, -2, "Invalid response format");
    // The value is const, where operator[] on a missing key is undefined, so members are looked up
    // with find.
    const auto text = content->front().find("text");
    if (text == content->front().end() || !text->is_string())
        throw AIRequestError(kClaudeDomain, -2, "Invalid response format");
    co_return text->get<std::string>();
}

// The route for short answers: at most 1024 tokens, 10 seconds before scaling, logged, and with a
// default token that the caller cannot cancel.
Task<std::string> ClaudeService::callClaudeAPI(std::string prompt) {
    auto pending1 = postMessages(std::move(prompt), 1024, 10.0, true);
    auto pending1Result = co_await pending1;
    co_return pending1Result;
}

// Not a coroutine itself: it hands back the task of sendCancellablePrompt, started with a default
// token.
Task<std::string> ClaudeService::sendSimplePrompt(std::string prompt, int maxTokens) {
    return sendCancellablePrompt(std::move(prompt), maxTokens, {});
}

// Allows 60 seconds before scaling, as the caller picks the answer length. Nothing is logged on
// this route, but failures throw as they do in postMessages.
Task<std::string> ClaudeService::sendCancellablePrompt(std::string prompt, int maxTokens,
                                                       platform::CancellationToken cancel) {
    auto pending2 = postMessages(std::move(prompt), maxTokens, 60.0, false, std::move(cancel));
    auto pending2Result = co_await pending2;
    co_return pending2Result;
}

// Uses the same model and URL as real prompts, so a pass covers access to that model and not just
// the key. The reply text is never read; the status alone decides.
Task<KeyValidation> ClaudeService::validateCredentials() {
    // A blank key is answered here without a network call.
    if (apiKey_.empty()) co_return KeyValidation::invalid("Enter your Anthropic API key first.");
    const json body = {{"model", resolver_.effectiveModel(ModelRoles::claudeLightTask())},
                       {"max_tokens", 1},
                       {"messages", json::array({{{"role", "user"}, {"content", "Hi"}}})}};
    auto r = request(apiURL_, 15.0);
    r.method = "POST";
    r.setHeader("Content-Type", "application/json");
    r.body = body.dump();
    auto pending3 = AIHttp::exchange(client_, std::move(r));
    const auto reply = co_await pending3;
    // Kept apart from a refusal, so that a user who is offline is not told that the key is wrong.
    if (reply.transportFailed)
        co_return KeyValidation::invalid(
            "Couldn't reach Anthropic — check your internet connection and try again.");
    if (reply.status == 200) co_return KeyValidation::ok();
    // The result carries why the check did not pass: a 401 gives the rejected-key text, a 429 the
    // rate-limit text.
    co_return KeyValidation::invalid(friendlyAPIError(reply.status, reply.body));
}

// Follows the provider's cursor from page to page, collecting ids in listed order. A failure on a
// later page throws and drops the ids read so far, so a caller does not mistake a partial list for
// the full one.
Task<std::vector<std::string>> ClaudeService::availableModelIDs() {
    std::vector<std::string> ids;
    std::optional<std::string> cursor;
    for (int page = 0; page < kMaxModelPages; ++page) {
        std::string url = modelsURL_ + "?limit=1000";
        // The first request has no cursor. Later ones pass the previous page's last_id, encoded
        // because it comes from the server and goes into a query string.
        if (cursor) url += "&after_id=" + Url::percentEncode(*cursor);
        auto r = request(url, 15.0);
        auto pending4 = AIHttp::exchange(client_, std::move(r));
        const auto reply = co_await pending4;
        if (reply.transportFailed) throw AITransportError(reply.transportMessage);
        if (reply.status != 200)
            throw AIBackendError::modelError("Anthropic /v1/models HTTP " + std::to_string(reply.status));
        const auto parsed = json::parse(reply.body, nullptr, false);
        if (parsed.is_discarded()) throw AIJsonParseError();
        // The contains test guards the operator[] after it, which is undefined for a missing key
        // on a const value. An empty data array is accepted.
        if (!parsed.is_object() || parsed.empty() || !parsed.contains("data") || !parsed["data"].is_array())
            throw AIBackendError::invalidResponse("Anthropic /v1/models: unexpected body");
        for (const auto& element : parsed["data"]) {
            // An element that is not an object rejects the whole list, while an object without a
            // string id is just skipped on the next line.
            if (!element.is_object()) throw AIBackendError::invalidResponse("Anthropic /v1/models: unexpected body");
            if (auto id = element.find("id"); id != element.end() && id->is_string()) ids.push_back(id->get<std::string>());
        }
        const auto more = parsed.find("has_more");
        const auto last = parsed.find("last_id");
        // A missing or non-boolean has_more is read as the last page.
        if (more == parsed.end() || !more->is_boolean() || !more->get<bool>()) co_return ids;
        if (last == parsed.end() || !last->is_string()) co_return ids;
        // A cursor that does not move would fetch the same page again. If the request after "m3"
        // reports last_id "m3" once more, the loop ends here; longer cycles run until the page
        // limit. The ids of a repeated page are already added, so the list can hold duplicates.
        if (cursor && *cursor == last->get<std::string>()) co_return ids;
        cursor = last->get<std::string>();
    }
    // Reached only when the last permitted page still announces more. The ids gathered so far are
    // returned, and the list may be incomplete.
    logLine("🧠 Anthropic model list: stopped after " + std::to_string(kMaxModelPages) + " pages");
    co_return ids;
}

// ---- prompts and replies -------------------------------------------------------------

std::string ClaudeService::analysisPrompt(const Url& url, const std::string& html,
                                          const std::vector<Branch>& existingBranches) {
    // Text is extracted before the cut, so that markup does not use up the 2000 allowed for the
    // preview.
    const std::string preview = AIText::prefix(AIText::extractText(html), 2000);
    std::string topics;
    for (std::size_t i = 0; i < existingBranches.size(); ++i) {
        if (i) topics += "\n";
        // The number is the branch's position in the vector, counted from 0, and
        // parseAnalysisResponse uses it to index the list again. Both must therefore get the same
        // branches in the same order.
        topics += "Branch " + std::to_string(i) + ": " + claudeQuoted(AIText::untrustedTitle(existingBranches[i].name)) +
                  " - contains " + std::to_string(existingBranches[i].siteNodes.size()) + " site nodes";
    }
    // The member names and the 0.7 limit are repeated in parseAnalysisResponse; change them in
    // both places. Page text and branch names sit inside the untrusted wrapper, the instructions
    // outside it.
    return "Analyze this webpage and:\n1. Extract or generate a concise title\n2. Create a 1-2 sentence summary\n3. "
           "Identify the main topic/theme (2-4 words)\n4. Determine if it fits into an existing branch or needs a new "
           "one\n\n" +
           AIText::untrusted("URL: " + AIText::promptAddress(url) + "\nContent preview:\n" + preview) +
           "\n\nExisting branches:\n" + (existingBranches.empty() ? std::string("None yet") : AIText::untrusted(topics)) +
           "\n\nRespond in JSON format:\n{\n  \"title\": \"Page Title\",\n  \"summary\": \"Brief summary\",\n  "
           "\"topic\": \"Topic Name\",\n  \"matchingBranchIndex\": 0 or null if new branch needed,\n  "
           "\"confidence\": 0.0-1.0\n}\n\nOnly match to an existing branch if confidence > 0.7";
}

// Strict about the outer shape, lenient about the members: a reply that is not an object throws,
// while a missing or mistyped member only gets a default.
PageAnalysis ClaudeService::parseAnalysisResponse(const std::string& reply,
                                                  const std::vector<Branch>& existingBranches) {
    std::string kept;
    // Only the size of the kept text is logged, because the reply may repeat page content.
    const json parsed = AIText::lenientJson(reply, &kept);
    if (!parsed.is_object()) {
        logLine("❌ Failed to parse JSON: reply of " + std::to_string(kept.size()) + " bytes is not an object");
        throw AIRequestError(kClaudeDomain, -3, "Invalid JSON response");
    }
    // Checks the type as well as presence, since json's value() throws when a member is there but
    // null, as a model may well write.
    auto str = [&](const char* member, const char* fallback) {
        const auto it = parsed.find(member);
        return it != parsed.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
    };
    PageAnalysis result;
    result.title = str("title", "Untitled");
    result.summary = str("summary", "");
    result.topic = str("topic", "Uncategorized");
    const auto index = parsed.find("matchingBranchIndex");
    const auto confidence = parsed.find("confidence");
    // A null index fails the integer test, which leaves matchingBranchId unset: the page needs a
    // new branch.
    if (index != parsed.end() && index->is_number_integer() && confidence != parsed.end() &&
        confidence->is_number()) {
        // The model can invent an index, so the range is checked before use, in a signed type that
        // lets negatives be rejected. With three branches, index 2 at confidence 0.85 selects the
        // third; index 3, or a confidence of exactly 0.7, selects none.
        const auto i = index->get<long long>();
        if (i >= 0 && i < static_cast<long long>(existingBranches.size()) && confidence->get<double>() > 0.7)
            result.matchingBranchId = existingBranches[static_cast<std::size_t>(i)].id;
    }
    return result;
}

// The branches are held by value across the await, so the index in the reply is resolved against
// the very list the prompt numbered, even if the caller's list changes meanwhile.
Task<PageAnalysis> ClaudeService::analyzePageContent(Url url, std::string htmlContent,
                                                     std::vector<Branch> existingBranches) {
    auto pending5 = callClaudeAPI(analysisPrompt(url, htmlContent, existingBranches));
    const std::string reply = co_await pending5;
    co_return parseAnalysisResponse(reply, existingBranches);
}

// Weighted towards keeping the name: a rename needs one of the listed faults, and a merely more
// specific alternative is ruled out. The JSON members requested here are the ones refineTopicName
// reads.
std::string ClaudeService::topicRefinementPrompt(const std::string& currentName, const std::string& contentSummary,
                                                 const std::vector<std::string>& siblingNames) {
    const std::string a = kClaudePainterA, b = kClaudePainterB;
    const std::vector<std::string> paragraphs = {
        "Respond in JSON format:\n{\n  \"shouldRefine\": true/false,\n  \"suggestedName\": \"New Topic Name\" or "
        "null,\n  \"reason\": \"Brief explanation\",\n  \"semanticKeywords\": \"comma-separated list of related "
        "search terms\"\n}",
        AIText::joined({"A current name is WRONG (rename it) only when at least one of these holds:",
                "- It is MISLEADING about what's inside, or names ONE subject when the content has",
                "  several distinct ones (e.g. \"" + a + " Auctions\" when " + b + " is equally present).",
                "- It EXCLUDES a major theme: with named subtopics (\"[Subtopic Name]: ...\"), the name\n  must be an "
                "umbrella covering ALL of them — a name that fits the dominant cluster\n  but leaves some subtopics "
                "outside it (e.g. a \"…Production\" name over subtopics that\n  also include Philosophy and History) "
                "is WRONG in the too-narrow direction.",
                "- It is a placeholder or junk (\"New Topic\", \"Untitled\", \"Group\", \"Misc\", a raw page\n  title "
                "or domain).",
                "- It DUPLICATES a sibling topic's name.",
                "- It sits at a wildly different abstraction level from the sibling topics (a\n  single-page-specific "
                "name among broad domains, or vice versa)."},
               "\n"),
        "A name is NOT wrong merely because a more specific or more descriptive alternative\nexists. Extra "
        "specificity is NOT an improvement for a broad topic — naming the\nloudest cluster instead of the whole is "
        "exactly the failure to avoid. When the\ncurrent name adequately covers the content at its siblings' "
        "breadth, set\nshouldRefine=false.",
        "If you DO rename: match the breadth of the sibling topics, cover ALL subtopics/themes\ncollectively, and "
        "never duplicate a sibling's name. Never name a multi-subtopic topic\nafter a single prominent page or "
        "quote, even a memorable one.",
        AIText::joined({"Guidelines for topic names:", "- Keep names SHORT and SNAPPY: 2-4 words maximum",
                "- SCAN ALL CONTENT: If you see multiple artists (e.g., \"" + a + "\" and \"" + b +
                    "\"), name must include both or generalize (e.g., \"Art Auctions\" or \"Impressionist & " + b +
                    "\")",
                "- If content has multiple themes, combine them: \"Tennis & Cars\" not just \"Tennis\"",
                "- If content is too diverse to combine, generalize: \"Art Sales\" not \"" + a + " Sales\" when " + b +
                    " is also present",
                "- Avoid dates, full names, or wordy descriptions",
                "- Examples of good names: \"Lamborghini Research\", \"Tennis & Cars\", \"AI Chatbots\", \"Auction "
                "Houses\"",
                "- Examples of bad names: \"" + a + " Auctions\" (when " + b +
                    " is also present), \"Canadian Tennis Players of the Year 2025\""},
               "\n"),
        "Guidelines for semanticKeywords:\n- Provide 15-25 related search terms\n- IMPORTANT: Include keywords for "
        "ALL distinct themes in the content, not just the dominant one\n- If content has cars AND tennis, include "
        "keywords for BOTH: \"car, Lamborghini, supercar, tennis, awards...\"\n- Include domain-specific synonyms "
        "and related terms that experts might use\n- For specialized topics, include terms in other languages if "
        "commonly used (e.g., Japanese terms for Japanese art)\n- Example for netsuke: \"netsuke, sagemono, inro, "
        "ojime, Japanese art, toggles, Edo period, ivory carving...\"\n- Example for cars: \"car, sports car, "
        "supercar, vehicle, automotive, Italian luxury car, racing\"",
    };
    // The topic under review comes before the rules, and the paragraphs follow in vector order
    // with a blank line between them.
    return "You are REVIEWING an existing research topic name against the topic's actual content.\nYour default is "
           "to KEEP the current name. Rename ONLY when the current name is WRONG.\n\n" +
           AIText::topicUnderReview(currentName, siblingNames, contentSummary) + "\n\n" +
           AIText::joined(paragraphs, "\n\n");
}

// A default result means no change. Request failures still throw; only an empty summary or an
// unreadable answer ends quietly.
Task<TopicRefinementResult> ClaudeService::refineTopicName(std::string currentName, std::string contentSummary,
                                                           std::vector<std::string> siblingNames) {
    // Without content there is nothing to judge the name against, so no request is spent.
    if (contentSummary.empty()) co_return TopicRefinementResult{};
    auto pending6 = callClaudeAPI(topicRefinementPrompt(currentName, contentSummary, siblingNames));
    const std::string reply =
        co_await pending6;
    std::string kept;
    const json parsed = AIText::lenientJson(reply, &kept);
    if (!parsed.is_object()) {
        logLine("❌ Failed to parse topic refinement JSON: reply is not an object");
        co_return TopicRefinementResult{};
    }
    TopicRefinementResult result;
    // Read before the rename decision, so that a topic keeping its name still gets its search
    // keywords.
    if (auto k = parsed.find("semanticKeywords"); k != parsed.end() && k->is_string()) result.semanticKeywords = *k;
    const auto should = parsed.find("shouldRefine");
    const auto suggested = parsed.find("suggestedName");
    // A rename needs a real boolean true and a non-empty string. The string "true", or true with a
    // null name, leaves the name as it is.
    if (should != parsed.end() && should->is_boolean() && should->get<bool>() && suggested != parsed.end() &&
        suggested->is_string() && !suggested->get<std::string>().empty()) {
        result.suggestedName = suggested->get<std::string>();
        // Logs a size, capped by the prefix, and neither the new name nor the keywords.
        logLine("📝 Topic name refined (" + std::to_string(AIText::prefix(result.semanticKeywords, 50).size()) +
                " bytes of keywords)");
    } else {
        logLine("📝 Topic name not refined: " + AIText::prefix(claudeReasonOr(parsed, "Current name is good"), 120));
    }
    co_return result;
}

// Leans the other way from the topic prompt: the model must refine when a listed rule applies. Its
// reply has no keywords member.
std::string ClaudeService::subtopicRefinementPrompt(const std::string& currentName,
                                                    const std::string& contentSummary,
                                                    const std::vector<std::string>& siblingNames) {
    std::string siblings;
    // With no siblings the whole section is left out, including the rule that overrides the later
    // guideline, and the shared-subject principle stands alone.
    if (!siblingNames.empty()) {
        std::vector<std::string> lines;
        for (const auto& name : siblingNames) lines.push_back("• " + claudeQuoted(AIText::untrustedTitle(name)));
        siblings =
            "\n\nSIBLING SUBTOPICS (peers under the same parent — your name MUST read as clearly distinct from every "
            "one of these):\n" +
            AIText::untrusted(AIText::joined(lines, "\n")) +
            "\n\nDIFFERENTIATION RULE (this OVERRIDES the \"prefer subject over source\" guideline below whenever "
            "they conflict):\n- Do NOT duplicate or near-duplicate a sibling's name. e.g. if a sibling is "
            "\"Netsuke\", do NOT name this \"Netsuke & Inro\" — they're indistinguishable.\n- If a sibling already "
            "owns the shared subject, name THIS subtopic by what makes it DISTINCT from the siblings — the specific "
            "tool, site, sub-angle, or activity these pages share that the siblings do NOT. e.g. pages about an AI "
            "assistant for netsuke, sibling already \"Netsuke\" → \"Netsuke AI Assistant\" (NOT \"Netsuke & "
            "Inro\").";
    }
    const std::string a = kClaudePainterA;
    const std::vector<std::string> paragraphs = {
        "NAMING PRINCIPLE: The name should capture what the pages have IN COMMON — the shared subject the user is "
        "researching, not incidental context like which website or event they came from.",
        AIText::joined({"CRITICAL RULES - you MUST refine if ANY of these apply:",
                "1. Name is GENERIC/PLURAL but content is about ONE specific thing",
                "   - \"Artist Biographies\" but all content is about " + a + " → refine to \"" + a + " Biography\"",
                "   - \"Car Reviews\" but all content is about Tesla → refine to \"Tesla Reviews\"",
                "2. Name mentions something NOT in the content",
                "3. Name focuses on incidental context (a website, event, or catalogue number) instead of the actual "
                "subject the pages share"},
               "\n"),
        "Respond in JSON format:\n{\n  \"shouldRefine\": true/false,\n  \"suggestedName\": \"New Subtopic Name\" or "
        "null,\n  \"reason\": \"Brief explanation\"\n}",
        AIText::joined({"Guidelines:", "- Identify the COMMON THREAD across pages — what subject ties them together?",
                "- Make names SPECIFIC: \"" + a + " Biography\" not \"Artist Biographies\"",
                "- Keep names SHORT: 2-4 words maximum",
                "- Prefer the subject (person, thing, concept) over the source (website, auction, catalogue)"},
               "\n"),
    };
    // The name and the summary, cut to 1500, share one untrusted wrapper. The sibling section
    // precedes the guidelines because its text refers to the one "below".
    return "You are helping refine a subtopic name based on its actual content.\n\n" +
           AIText::untrusted("Current subtopic name: \"" + AIText::untrustedTitle(currentName) +
                             "\"\n\nContent summary (ALL pages currently in this subtopic, separated by | or ;):\n" +
                             AIText::prefix(contentSummary, 1500)) +
           "\n" + siblings + "\n\n" + AIText::joined(paragraphs, "\n\n");
}

// An empty optional means keep the current name, whether the model chose that, the summary was
// empty or the answer was unreadable. Request failures throw.
Task<std::optional<std::string>> ClaudeService::refineSubtopicName(std::string currentName,
                                                                   std::string contentSummary,
                                                                   std::vector<std::string> siblingNames) {
    if (contentSummary.empty()) co_return std::nullopt;
    auto pending7 = callClaudeAPI(subtopicRefinementPrompt(currentName, contentSummary, siblingNames));
    const std::string reply =
        co_await pending7;
    const json parsed = AIText::lenientJson(reply);
    if (!parsed.is_object()) {
        logLine("❌ Failed to parse subtopic refinement JSON: reply is not an object");
        co_return std::nullopt;
    }
    const auto should = parsed.find("shouldRefine");
    const auto suggested = parsed.find("suggestedName");
    // The same test as in refineTopicName, so a blank suggestion can never replace a name.
    if (should != parsed.end() && should->is_boolean() && should->get<bool>() && suggested != parsed.end() &&
        suggested->is_string() && !suggested->get<std::string>().empty()) {
        logLine("📝 Subtopic name refined");
        co_return suggested->get<std::string>();
    }
    logLine("📝 Subtopic name not refined: " + AIText::prefix(claudeReasonOr(parsed, "Current name is good"), 120));
    co_return std::nullopt;
}

// The reply is plain text, not JSON, so trimming is the only clean-up. An empty title list and a
// blank reply both give "New Subtopic", which means a returned name is never empty; request
// failures throw.
Task<std::string> ClaudeService::generateSubtopicName(std::vector<std::string> pageTitles) {
    if (pageTitles.empty()) co_return "New Subtopic";
    const std::string prompt =
        "Given these page titles grouped together as a subtopic, suggest a concise 2-4 word subtopic name that "
        "captures their common theme:\n\nPage titles:\n" +
        AIText::untrustedTitleList(pageTitles, 10) +
        "\n\nRespond with just the subtopic name, nothing else. Keep it short and descriptive.";
    auto pending8 = callClaudeAPI(prompt);
    const std::string pending8Result = co_await pending8;
    const std::string name = AIText::trimmed(pending8Result);
    // Records how many titles were given, not their text.
    logLine("📝 Generated subtopic name from " + std::to_string(pageTitles.size()) + " titles");
    co_return name.empty() ? std::string("New Subtopic") : name;
}

// The address plays no part: the summary rests on the first 6000 of the body text.
Task<std::string> ClaudeService::summarizePage(Url, std::string bodyText) {
    const std::string prompt =
        "Summarize this webpage in ONE paragraph (3-5 sentences). Be concise and capture the key "
        "information.\n\n" +
        AIText::untrusted("Content:\n" + AIText::prefix(bodyText, 6000)) +
        "\n\nRespond with just the summary paragraph, nothing else.";
    // Takes the unlogged route for its longer time limit, 60 seconds against 10, as there is more
    // text to read. The 300 tokens bound the single paragraph asked for.
    auto pending9 = sendSimplePrompt(prompt, 300);
    auto pending9Result = co_await pending9;
    co_return pending9Result;
}

}  // namespace ombrel
