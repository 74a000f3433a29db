/*
 * Builds the prompt that asks the AI for a digest and reads the digest out of the answer. The link
 * between the two is the JSON shape spelled out in the prompt, whose keys decodeDigest looks up by
 * name. Sources carry their own numbers into the prompt, and the notes come back keyed by those
 * numbers as text.
 */
#include "Services/TopicSummary/TopicSummaryPrompts.h"

#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"

#include <nlohmann/json.hpp>

namespace ombrel {

TopicSummaryPromptError::TopicSummaryPromptError(Kind kind, std::string payload)
    : std::runtime_error("The operation couldn't be completed."), kind_(kind), payload_(std::move(payload)) {}

namespace TopicSummaryPrompts {

namespace {

// The key names here must stay in step with decodeDigest: an answer that lacks "overview" or
// "themes" is rejected as a whole.
constexpr std::string_view kReduceInstructions =
    " from the per-page summaries below (the topic's name comes first). Respond with ONLY a JSON object, no markdown fences, matching exactly "
    "this shape:\n"
    "{\"overview\": \"2-3 paragraph overview as a single string\",\n"
    " \"themes\": [{\"title\": \"theme name\", \"points\": [\"specific point\", ...]}],\n"
    " \"sourceNotes\": {\"1\": \"one-line note on what source [1] contributes\", ...}}\n"
    "Themes should synthesize ACROSS sources; points should be specific, not generic.\n"
    "Include a sourceNotes entry for every source index.\n\nSources:\n";

// Strict about the overview and the themes: a missing key or a wrong type in them throws, and
// parseDigest turns that into `undecodable`. An empty list of themes or points is accepted, and
// unknown keys are ignored.
TopicSummaryDigest decodeDigest(const nlohmann::json& object) {
    if (!object.is_object()) throw std::invalid_argument("not an object");
    const auto overview = object.find("overview");
    const auto themes = object.find("themes");
    if (overview == object.end() || !overview->is_string()) throw std::invalid_argument("overview");
    if (themes == object.end() || !themes->is_array()) throw std::invalid_argument("themes");
    TopicSummaryDigest digest;
    digest.overview = overview->get<std::string>();
    for (const auto& theme : *themes) {
        if (!theme.is_object()) throw std::invalid_argument("theme");
        const auto title = theme.find("title");
        const auto points = theme.find("points");
        if (title == theme.end() || !title->is_string()) throw std::invalid_argument("theme title");
        if (points == theme.end() || !points->is_array()) throw std::invalid_argument("theme points");
        TopicSummaryDigest::Theme decoded{title->get<std::string>(), {}};
        for (const auto& point : *points) {
            if (!point.is_string()) throw std::invalid_argument("theme point");
            decoded.points.push_back(point.get<std::string>());
        }
        digest.themes.push_back(std::move(decoded));
    }
    // Lenient: notes that are missing or of the wrong shape leave the digest without notes.
    if (const auto notes = object.find("sourceNotes"); notes != object.end() && notes->is_object()) {
        // Read into a separate map so that the notes are taken whole or not at all: {"1": "text",
        // "2": 5} leaves the digest without notes, not with half of them.
        std::map<std::string, std::string> read;
        bool allText = true;
        for (const auto& [key, value] : notes->items()) {
            if (!value.is_string()) {
                allText = false;
                break;
            }
            read.emplace(key, value.get<std::string>());
        }
        if (allText) digest.sourceNotes = std::move(read);
    }
    return digest;
}

}  // namespace

std::string reducePrompt(std::string_view topicName, const std::vector<TopicSummarySource>& sources) {
    std::string prompt = "You are writing a research digest for a topic";
    prompt += kReduceInstructions;
    std::string blocks = "Topic: \"" + AIText::untrustedTitle(topicName) + "\"\n\n";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& source = sources[i];
        if (i > 0) blocks += "\n\n";
        // The number is the source's own `index`, not its place in the list, because the notes are
        // later looked up by that index.
        blocks += "[" + std::to_string(source.index) + "] " + AIText::untrustedTitle(source.title) + " — " +
                  AIText::promptAddress(source.url) + "\n" + source.summary;
    }
    // The topic's name and everything that comes from pages goes through AIText::untrusted as one
    // block, while the instructions stay outside it.
    return prompt + AIText::untrusted(blocks);
}

// Cuts out the JSON before parsing, so a sentence or a code fence around it does no harm: from
// "Here it is: {...} Done" only the braces and what lies between them are parsed.
TopicSummaryDigest parseDigest(std::string_view answer) {
    const auto open = answer.find('{');
    const auto close = answer.rfind('}');
    // The last test covers an answer such as "} {", where both braces exist but enclose nothing.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        throw TopicSummaryPromptError(TopicSummaryPromptError::Kind::noJSONObject, {});
    const std::string_view span = answer.substr(open, close - open + 1);
    try {
        return decodeDigest(nlohmann::json::parse(span));
    } catch (const std::exception&) {
        throw TopicSummaryPromptError(TopicSummaryPromptError::Kind::undecodable, unicode::prefixCharacters(span, 200));
    }
}

}  // namespace TopicSummaryPrompts

}  // namespace ombrel
