/*
 * Talks to a language model server on this machine and tracks whether it can be used. The status
 * object is filled by refresh, which asks the server for its model ids; the backend then reads the
 * model name from it for every request. Naming and analysis calls go through structured, which
 * asks for JSON matching a schema, and plain text goes through sendCancellablePrompt. When either
 * of them meets a transport error it marks the status as not running, and the backend stays
 * unavailable until a later refresh finds a model. The backend holds the status by reference, so
 * the status must outlive it.
 */
#include "Services/AI/OnDeviceModelBackend.h"

#include "Models/Branch.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIHttp.h"
#include "Services/AI/AIText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel {

using platform::logLine;
using platform::Task;
using nlohmann::json;

namespace {

}  // namespace

// ---- status --------------------------------------------------------------------------

OnDeviceModelStatus& OnDeviceModelStatus::shared() {
    // Constructed on the first call, which the language makes safe across threads. Backends built
    // without an explicit status share this one.
    static OnDeviceModelStatus status;
    return status;
}

OnDeviceModelStatus::State OnDeviceModelStatus::state() const {
    std::lock_guard guard(mutex_);
    return state_;
}

std::string OnDeviceModelStatus::model() const {
    std::lock_guard guard(mutex_);
    return model_;
}

std::optional<std::string> OnDeviceModelStatus::unavailabilityReason() const {
    // One lock covers both state_ and base_, so the sentence can't pair the state from one refresh
    // with the address from another.
    std::lock_guard guard(mutex_);
    switch (state_) {
        case State::available: return std::nullopt;
        case State::unknown: return "The on-device model has not been checked yet.";
        case State::notRunning:
            // base_ stays empty until a refresh has completed, yet markNotRunning can set this
            // state earlier; the generic wording covers that case.
            return "The on-device model server is not running: nothing answers at " +
                   (base_.empty() ? std::string("its address") : base_) + ".";
        case State::notReady: return "The on-device model server is running but not ready: it lists no model yet.";
    }
    // Reached only if state_ holds a value outside the enumerators handled above.
    return "The on-device model is unavailable.";
}

// Sets the fields silently: neither onChange nor the changed signal fires, and base_ keeps its
// value.
void OnDeviceModelStatus::setForTesting(State state, std::string model) {
    std::lock_guard guard(mutex_);
    state_ = state;
    model_ = std::move(model);
}

void OnDeviceModelStatus::markNotRunning() {
    bool changed = false;
    {
        std::lock_guard guard(mutex_);
        // Only the transition is reported, so a run of failing requests notifies listeners once.
        // model_ and base_ keep what the last refresh stored.
        changed = state_ != State::notRunning;
        state_ = State::notRunning;
    }
    // Listeners run after the lock is released because they may call state() or model(), which
    // lock the same non-recursive mutex.
    if (changed && onChange) onChange(State::notRunning);
    if (changed) changed_.emit();
}

// The address is taken by value so the coroutine frame owns it across the suspension. The client
// is only referenced and must live until the task finishes. The mutex is taken after the await, so
// other threads can read the previous status while the request is in flight.
Task<OnDeviceModelStatus::State> OnDeviceModelStatus::refresh(std::string base, platform::HttpClient& client,
                                                              double timeoutScale) {
    ChatCompletionsClient chat("On-device model", base, "", timeoutScale, client);
    State found = State::notRunning;
    std::string model;
    try {
        auto pending0 = chat.modelIDs();
        const auto ids = co_await pending0;
        if (ids.empty()) {
            // A reply with an empty list proves that the server runs, but there is no model to
            // name in a request.
            found = State::notReady;
        } else {
            found = State::available;
            model = ids.front();
        }
    } catch (const AITransportError&) {
        // Handlers are tried in order, so the transport case has to stand before the general one,
        // which would report a server that is up but not ready.
        found = State::notRunning;
    } catch (const std::exception&) {
        // Something answers, but not with a model list.
        found = State::notReady;
    }
    bool changed = false;
    bool moved = false;
    {
        std::lock_guard guard(mutex_);
        changed = state_ != found;
        // Tracks changes that leave the state alone. If the server stays available but its first
        // model goes from "a" to "b", changed is false and moved is true: onChange is not called,
        // but the signal is still emitted.
        moved = base_ != base || model_ != model;
        state_ = found;
        // model is filled only when the list had an entry, so any other outcome clears the name of
        // the earlier model.
        model_ = model;
        base_ = base;
    }
    if (changed && onChange) onChange(found);
    if (changed || moved) changed_.emit();
    co_return found;
}

// ---- backend -------------------------------------------------------------------------

OnDeviceModelBackend::OnDeviceModelBackend(AIEndpoints endpoints, platform::HttpClient& client,
                                           OnDeviceModelStatus& status)
    : endpoints_(endpoints),
      chat_("On-device model", endpoints.localModelBase, "", endpoints.timeoutScale, client),
      status_(status) {}

void OnDeviceModelBackend::prewarm() {}

std::string OnDeviceModelBackend::contextBudgeted(const std::string& text, int contextSize) {
    // Six tenths of the context window goes to the text, with a floor of 256 tokens, and the rest
    // is left for instructions and reply. The default 4096 gives 24576 / 10 = 2457 tokens. Sizes
    // up to 426 take the floor, since 426 * 6 = 2556 is below 2560. The arithmetic is done in long
    // long so that a large contextSize can't overflow int.
    const long long tokenBudget = static_cast<long long>(contextSize) * 6 < 2560
                                      ? 256
                                      : std::max(256LL, static_cast<long long>(contextSize) * 6 / 10);
    // Counts three characters per token: 2457 tokens allow 7371 characters, and the floor of 256
    // allows 768.
    const std::size_t characterBudget = static_cast<std::size_t>(std::max(768LL, tokenBudget * 3));
    if (unicode::characterCount(text) > characterBudget) return AIText::prefix(text, characterBudget);
    return text;
}

// Picks the fields by schema name and builds a strict object schema from them. The descriptions
// are instructions to the model as well, so a naming rule changed in a prompt may need the same
// change here. The field names must match the keys the callers read from the reply.
json OnDeviceModelBackend::schema(const std::string& name) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (name == "AppleAIPageAnalysis") {
        fields = {{"title", "Page title — concise, 2–8 words, sentence case"},
                  {"summary", "1–2 sentence summary of what the page covers"},
                  {"topic",
                   "Topic name — 2–4 words capturing the research AREA, not the site. NEVER copy a raw page title "
                   "(no ' | ', ' - ', or ' :: '). Examples: 'Crypto Investing', 'Edo Netsuke', 'Tennis Players'."}};
    } else if (name == "AppleAITopicRefinement") {
        fields = {{"suggestedName",
                   "A 2–4 word topic name derived STRICTLY from the page content provided. Single subject → name it "
                   "directly. Two subjects → combine with '&'. Three+ subjects → pick a real higher-level category "
                   "that covers them. Never chain four or more subjects with '&'. Never copy a raw page <title>; no "
                   "' | ', ' - ', or ' :: ' separators. Never use hedge words like 'Mixed Research', 'General "
                   "Research', 'Various Topics'. Placeholder names like 'New Subtopic', 'New Topic', 'Topic', "
                   "'Untitled', 'Loading...' MUST always be refined — never keep them. Empty string ONLY if the "
                   "current name is non-placeholder, follows these rules AND accurately reflects the content."},
                  {"semanticKeywords",
                   "Comma-separated keywords that capture this topic's themes for search matching"}};
    } else {
        // Any name not matched above lands here, including "AppleAISubtopicName", which both
        // subtopic calls pass. A misspelt schema name therefore yields this one-field schema and
        // no error.
        fields = {{"name",
                   "Subtopic name (1–3 words) capturing the common theme of these pages, or empty string to keep "
                   "current"}};
    }
    json properties = json::object();
    json required = json::array();
    for (const auto& [field, description] : fields) {
        // nlohmann::json turns a list of pairs that each start with a string into an object. It
        // also sorts object keys, so properties come out alphabetically, while the required array
        // keeps the order of fields.
        properties[field] = {{"type", "string"}, {"description", description}};
        required.push_back(field);
    }
    // Every field is required and no others are admitted, so a model with nothing to suggest has
    // to send an empty string instead of leaving the key out.
    return {{"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", false}};
}

Task<json> OnDeviceModelBackend::structured(std::string prompt, std::string schemaName) {
    try {
        // The model name is read for each request, so a refresh between two calls takes effect at
        // once. schemaName appears twice in this call and argument evaluation order is
        // unspecified, so it must not be moved here.
        auto pending1 = chat_.callJSON(std::move(prompt), status_.model(), schemaName, schema(schemaName));
        auto pending1Result = co_await pending1;
        co_return pending1Result;
    } catch (const AITransportError&) {
        // Only a transport error changes the status. Other exceptions pass through untouched,
        // among them AIContextWindowExceeded, which structuredWithRetry depends on.
        status_.markNotRunning();
        throw;
    }
}

Task<json> OnDeviceModelBackend::structuredWithRetry(std::function<std::string(const std::string&)> buildPrompt,
                                                     std::string content, std::string schemaName) {
    int retries = 0;
    while (true) {
        bool overflowed = false;
        try {
            // The prompt is rebuilt from the shortened content on each attempt. Cutting the
            // finished prompt instead would lose the instructions that follow the content.
            auto pending2 = structured(buildPrompt(content), schemaName);
            auto pending2Result = co_await pending2;
            co_return pending2Result;
        } catch (const AIContextWindowExceeded&) {
            // Allows three requests at most: content of 7371 characters is retried with 3685, then
            // 1842, and a further overflow reaches the caller. Content of 64 characters or fewer
            // is not halved, as the overflow must then come mainly from the rest of the prompt.
            if (retries >= 2 || unicode::characterCount(content) <= 64) throw;
            overflowed = true;
        }
        if (overflowed) {
            ++retries;
            content = AIText::prefix(content, unicode::characterCount(content) / 2);
            logLine("⚠️ On-device model context overflow — retrying with " +
                    std::to_string(unicode::characterCount(content)) + " chars");
        }
    }
}

// The instructions stay outside the block given to AIText::untrusted, while the address and page
// text, which come from the web, go inside it. The 1800 limit applies to the extracted text and
// not to the raw HTML, so markup does not use it up.
std::string OnDeviceModelBackend::pageAnalysisPrompt(const Url& url, const std::string& html) {
    return "Analyse this webpage for a personal research browser.\n\nReturn:\n- title: a clean 2–8 word page title "
           "(sentence case).\n- summary: 1–2 sentences on what the page covers.\n- topic: a 2–4 word research topic "
           "name. This must be the THEME the user is researching, not the website's brand or the raw page title. "
           "NEVER include separators like \" | \", \" - \", or \" :: \". NEVER end with a brand suffix. Examples of "
           "good topics: \"Crypto Investing\", \"Edo Netsuke\", \"Tennis Players\", \"AI Chatbots\".\n\n" +
           AIText::untrusted("URL: " + AIText::promptAddress(url) + "\n\nContent:\n" +
                             AIText::prefix(AIText::extractPlainText(html), 1800));
}

// The existing branches are ignored: the topic is proposed from the page alone.
Task<PageAnalysis> OnDeviceModelBackend::analyzePageContent(Url url, std::string htmlContent,
                                                            std::vector<Branch>) {
    // Goes to structured without the halving retry, as the prompt builder already caps the page
    // text at 1800; an overflow here reaches the caller.
    auto pending3 = structured(pageAnalysisPrompt(url, htmlContent), "AppleAIPageAnalysis");
    const json reply = co_await pending3;
    PageAnalysis result;
    // Only the topic is normalized as a topic name; title and summary are just trimmed.
    result.topic = TopicNameFormatter::normalize(AIText::trimmedString(reply, "topic"));
    result.title = AIText::trimmedString(reply, "title");
    result.summary = AIText::trimmedString(reply, "summary");
    co_return result;
}

// Puts the current name, the sibling names and the page content first and the rules after them. An
// empty name in the reply means that the current one should be kept.
std::string OnDeviceModelBackend::topicRefinementPrompt(const std::string& currentName, const std::string& content,
                                                        const std::vector<std::string>& siblingNames) {
    std::vector<std::string> peers;
    for (const auto& name : siblingNames) peers.push_back("- " + AIText::untrustedTitle(name));
    // Commas separate the paragraphs, and adjacent literals without a comma join into one. A
    // dropped comma would silently merge two paragraphs and lose the blank line between them.
    const std::vector<std::string> paragraphs = {
        "KEEP THE CURRENT NAME (return \"\") unless it is clearly wrong. Wrong means: it is a\nplaceholder, it "
        "misleads about the content, it misses a big part of the content\n(for example, a name about production "
        "when some subtopics are about philosophy or\nhistory), or it copies another topic's name. Do NOT rename "
        "just to be more specific\n— a more specific name is NOT better.",
        "PLACEHOLDER NAMES — these MUST always be refined, never kept: \"New Subtopic\", \"New Topic\", \"Topic\", "
        "\"Subtopic\", \"Untitled\", \"Untitled Subtopic\", \"Loading...\", \"Untitled Topic\", \"Group\", "
        "\"Misc\". They convey nothing about the content. If the current name is any of these (or similar empty "
        "placeholders), you MUST return a content-derived refined name — never the empty string. A single-word name "
        "that only names ONE PART of the content (the import tool creates these) should also be improved to a "
        "short name covering all the content.",
        "STEP 1 — READ THE PAGE SUMMARIES above carefully. Identify only subjects that LITERALLY APPEAR in those "
        "summaries. Do not invent subjects. Do not borrow subject names from this prompt's instructions or "
        "examples.",
        "The content may be organised into named subtopics, shown as \"[Subtopic Name]: ...\".\nWhen named "
        "subtopics are present, the topic name MUST be an UMBRELLA that reflects\nthose subtopics' themes "
        "COLLECTIVELY (e.g. subtopics \"Literature & Ideas\", \"Wellbeing\n& Psychology\", \"History & "
        "Documentary\" → a topic like \"Ideas & Wellbeing\", NOT the name\nof one page or subject inside them). "
        "Never name a multi-subtopic topic after a single\nprominent page or quote, even a memorable one. If the "
        "current name is already a good\numbrella for the subtopics, that counts as \"accurately reflects\" in the "
        "Decide step\nbelow — keep it.",
        "STEP 2 — PICK A NAME in 2 to 4 words, derived strictly from the content above:\n- Single dominant subject "
        "→ name it directly (e.g. a page about invoice payment becomes \"Invoice Payment\").\n- Two roughly-equal "
        "subjects that ACTUALLY appear → combine them with \"&\".\n- Three+ unrelated subjects that ACTUALLY "
        "appear → pick a real higher-level category that covers them all. Do NOT chain four or more subjects with "
        "\"&\". A name like \"A & B & C & D & E\" is always WRONG.\n- Named subtopics present → pick the umbrella "
        "category from STEP 1, not one subtopic's loudest page.\n- Never use vague hedge names like \"Mixed "
        "Research\", \"General Research\", \"Various Topics\".",
        "STEP 3 — FORMAT RULES:\n- 2 to 4 words. Hard cap. Names longer than 4 words are WRONG.\n- Plain Title "
        "Case. No separators like \" | \", \" - \", \" :: \", or \" — \".\n- No site branding suffixes.\n- Never "
        "copy a raw page title verbatim.",
        "CRITICAL — DO NOT REGURGITATE: any subject names appearing inside *this prompt's instructions* (the words "
        "in the steps and rules above) are illustrative grammar, not content for your answer. Only use subject "
        "names that appear in the \"Pages in this topic\" section earlier.",
        "Format-only example structure (substitute your own content-derived words): two-subject name → "
        "\"[SubjectA] & [SubjectB]\"; single-subject name → \"[Subject] [Activity]\"; generalisation → a real "
        "higher-level word that genuinely covers the actual subjects you found.",
        "Decide:\n- If the current name is 2–4 words, follows the format rules, AND accurately reflects what's in "
        "the page summaries above, return \"\" (empty string).\n- Otherwise, return a refined name derived from the "
        "actual content above.",
        "Always return semantic keywords (15–25 comma-separated related search terms covering ALL themes in the "
        "content).",
    };
    // The order matters because the rules refer to the summaries "above" and to the "Pages in this
    // topic" section by its heading. Moving the block or renaming that heading means changing
    // those paragraphs too.
    return "You are CHECKING an existing research topic name for a personal browser. Keep the current name unless it "
           "is clearly wrong. The topic name must encapsulate EVERYTHING below it, even when the pages cover several "
           "different subjects.\n\n" +
           AIText::untrusted(
               "Current topic name: \"" + AIText::untrustedTitle(currentName) +
               "\"\n\nThe other topics in the same map (do NOT copy their names; keep a similar breadth):\n" +
               (peers.empty() ? std::string("(none)") : AIText::joined(peers, "\n")) + "\n\nPages in this topic:\n" +
               content) +
           "\n\n" + AIText::joined(paragraphs, "\n\n");
}

Task<TopicRefinementResult> OnDeviceModelBackend::refineTopicName(std::string currentName,
                                                                  std::string contentSummary,
                                                                  std::vector<std::string> siblingNames) {
    // Without content there is nothing to judge the name by, so an empty result is returned and no
    // request is sent.
    if (contentSummary.empty()) co_return TopicRefinementResult{};
    // The lambda captures copies, so the prompt builder stays valid on its own across retries.
    // Only the content is budgeted and halved; the names and rules are repeated in full on each
    // attempt.
    auto pending4 = structuredWithRetry(
        [currentName, siblingNames](const std::string& content) {
            return topicRefinementPrompt(currentName, content, siblingNames);
        },
        contextBudgeted(contentSummary), "AppleAITopicRefinement");
    const json reply = co_await pending4;
    co_return AIText::topicRefinementOf(reply, TopicNameFormatter::normalize);
}

// The closing sentence sets up the convention that refineSubtopicName relies on: an empty string
// is an answer, meaning no change.
std::string OnDeviceModelBackend::subtopicRefinementPrompt(const std::string& currentName,
                                                           const std::string& content,
                                                           const std::vector<std::string>& siblingNames) {
    return AIText::subtopicUnderReview(currentName, content, siblingNames) +
           "\n\nIf the current name fits well, return an empty string.";
}

Task<std::optional<std::string>> OnDeviceModelBackend::refineSubtopicName(std::string currentName,
                                                                          std::string contentSummary,
                                                                          std::vector<std::string> siblingNames) {
    // No value means "keep the current name", both here for missing content and below for an empty
    // reply, so callers can't tell the two apart.
    if (contentSummary.empty()) co_return std::nullopt;
    auto pending5 = structuredWithRetry(
        [currentName, siblingNames](const std::string& content) {
            return subtopicRefinementPrompt(currentName, content, siblingNames);
        },
        contextBudgeted(contentSummary), "AppleAISubtopicName");
    const json reply = co_await pending5;
    auto name = AIText::trimmedString(reply, "name");
    if (name.empty()) co_return std::nullopt;
    co_return name;
}

// Shares its schema with refineSubtopicName, whose description allows an empty string. Here that
// string is returned as it is, so callers must be ready for an empty name.
Task<std::string> OnDeviceModelBackend::generateSubtopicName(std::vector<std::string> pageTitles) {
    auto pending6 = structured(AIText::subtopicNameRequest(pageTitles), "AppleAISubtopicName");
    const json reply = co_await pending6;
    co_return AIText::trimmedString(reply, "name");
}

Task<std::string> OnDeviceModelBackend::summarizePage(Url, std::string bodyText) {
    const std::string prompt = AIText::summaryPrompt(bodyText);
    // The address is not used, and the 0 has no effect because sendCancellablePrompt ignores its
    // token limit.
    auto pending7 = sendSimplePrompt(prompt, 0);
    const std::string pending7Result = co_await pending7;
    co_return AIText::trimmed(pending7Result);
}

// Not a coroutine itself: it hands back the task of sendCancellablePrompt with a
// default-constructed cancellation token, so errors and status changes are handled there.
Task<std::string> OnDeviceModelBackend::sendSimplePrompt(std::string prompt, int maxTokens) {
    return sendCancellablePrompt(std::move(prompt), maxTokens, {});
}

// The token limit is left unnamed and unused; callText receives 0 whatever the caller passed.
// Overflow is not retried here, since a finished prompt can't be split into instructions and
// content.
Task<std::string> OnDeviceModelBackend::sendCancellablePrompt(std::string prompt, int,
                                                              platform::CancellationToken cancel) {
    try {
        auto pending8 = chat_.callText(std::move(prompt), status_.model(), 0, std::move(cancel));
        auto pending8Result = co_await pending8;
        co_return pending8Result;
    } catch (const AITransportError&) {
        // Mirrors structured, so a server that has stopped is noticed through plain text requests
        // too. The error is rethrown because the caller still has no reply.
        status_.markNotRunning();
        throw;
    }
}

}  // namespace ombrel
