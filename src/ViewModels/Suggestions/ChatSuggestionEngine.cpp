/*
 * Builds one request that asks an AI model for both delegable tasks and new sites, then reads the
 * reply into checked lists. combinedPrompt wraps the text made by buildDigest, and parseCombined
 * takes the answer. The digest and the parser must get the same subtopics, because the handles
 * that subtopicHandles writes are what designatedSubtopic later matches back to an id. The pill
 * and rationale limits stated in the prompt are the constants the parser applies. No state is kept
 * between calls.
 */
#include "ViewModels/Suggestions/ChatSuggestionEngine.h"

#include "Platform/SiteIdentity.h"
#include "Platform/UnicodeText.h"
#include "Platform/Url.h"
#include "Services/AI/AIText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>

namespace ombrel::chat_suggestion_engine {

namespace {

// The text as one line, nothing in it that could make it read as another.
std::string showable(std::string_view text) { return unicode::singleLine(text); }

// Trims after cutting, because the cut can fall just behind a space: five characters of "Maps and
// guides" are "Maps ", which becomes "Maps".
std::string cut(std::string_view text, std::size_t characters) {
    return unicode::trimWhitespaceAndNewlines(unicode::prefixCharacters(text, characters));
}

std::string lowercaseHyphenated(const Uuid& id) { return unicode::lowercased(id.toString()); }

std::string withoutHyphens(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

// The empty test comes first because front() and back() need a character; it also rejects "a..com"
// and a trailing dot, which split into an empty label. Upper-case letters fail, so parseCombined
// lowers the domain beforehand.
bool isLabel(std::string_view label) {
    if (label.empty() || label.size() > kMaxLabelBytes) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// A string member of a site entry: absent or of another type reads as none.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Compares in lower case without hyphens, so the model may return more or fewer characters than
// the digest showed, as long as only one id fits.
std::optional<Uuid> designatedSubtopic(const std::optional<std::string>& handle,
                                       const std::vector<SubtopicReference>& subtopics) {
    if (!handle) return std::nullopt;
    const std::string key = withoutHyphens(unicode::lowercased(*handle));
    // Measured once the hyphens are gone. Without this bound an empty handle would be a prefix of
    // any id and would pick a lone subtopic.
    if (key.size() < kShortestHandle) return std::nullopt;
    std::optional<Uuid> match;
    for (const auto& [id, name] : subtopics) {
        if (!withoutHyphens(lowercaseHyphenated(id)).starts_with(key)) continue;
        if (match) return std::nullopt;  // two subtopics share it
        match = id;
    }
    return match;
}

}  // namespace

// Sorting puts the ids with the longest common beginnings side by side, so comparing each text
// with its two neighbours is enough. Ids starting "3f2a91c0-12" and "3f2a91c0-17" share 10
// characters and get handles of 11. The result keeps the order of `ids`, as buildDigest pairs
// handles with names by index.
std::vector<std::string> subtopicHandles(const std::vector<Uuid>& ids) {
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (const auto& id : ids) texts.push_back(lowercaseHyphenated(id));
    std::vector<std::string> sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    auto commonPrefix = [](const std::string& a, const std::string& b) {
        std::size_t n = 0;
        while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
        return n;
    };
    std::vector<std::string> handles;
    handles.reserve(texts.size());
    for (const auto& text : texts) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), text);
        std::size_t shared = 0;
        if (at != sorted.begin()) shared = std::max(shared, commonPrefix(text, *(at - 1)));
        if (at + 1 < sorted.end()) shared = std::max(shared, commonPrefix(text, *(at + 1)));
        // One character past the shared part tells neighbours apart. A repeated id shares its
        // whole text, and the upper bound then stops the length at the text's end.
        const std::size_t length = std::clamp<std::size_t>(shared + 1, kShortestHandle, text.size());
        handles.push_back(text.substr(0, length));
    }
    return handles;
}

std::string buildDigest(std::string_view topicName, const std::vector<std::string>& subtopicNames,
                        const std::vector<SubtopicReference>& subtopics, const std::vector<std::string>& pageTitles) {
    std::string digest = "Topic: ";
    digest += AIText::untrustedTitle(topicName);
    // References win over plain names: `subtopicNames` is used only without them, and the model
    // then sees no handles to answer with.
    if (!subtopics.empty()) {
        std::vector<Uuid> ids;
        for (const auto& reference : subtopics) ids.push_back(reference.first);
        const auto handles = subtopicHandles(ids);
        digest += "\nSubtopics (handle + name):";
        for (std::size_t i = 0; i < subtopics.size(); ++i)
            digest += "\n- [" + handles[i] + "] " + AIText::untrustedTitle(subtopics[i].second);
    } else if (!subtopicNames.empty()) {
        digest += "\nSubtopics: ";
        for (std::size_t i = 0; i < subtopicNames.size(); ++i)
            digest += (i ? ", " : "") + AIText::untrustedTitle(subtopicNames[i]);
    }
    std::vector<std::string> titles;
    for (const auto& title : pageTitles) {
        // Counts the titles kept, not those read, so blank ones do not use up the 15 places.
        if (titles.size() >= kDigestTitles) break;
        auto normalised = AIText::joinedWords(title);
        if (!normalised.empty()) titles.push_back(unicode::prefixCharacters(normalised, kDigestTitleCharacters));
    }
    if (!titles.empty()) {
        digest += "\nPages the user has visited:";
        for (const auto& title : titles) digest += "\n- " + title;
    }
    return digest;
}

std::string combinedPrompt(std::string_view digest, bool includePills, const std::vector<std::string>& avoidDomains) {
    std::string prompt =
        "The user is researching the topic below in Ombrel, a web browser with a built-in agent that can search "
        "the web, operate websites, build research topics and publish summaries.\n\n";
    // The digest holds names and page titles, which are data for the model and not instructions,
    // so it is wrapped.
    prompt += AIText::untrusted(digest);
    prompt += "\n\nProduce a JSON object with ";
    prompt += includePills ? "two keys" : "one key";
    prompt += ":\n";
    if (includePills)
        prompt += "\"pills\": 1-2 tasks the user could delegate to the agent, tailored to this topic's content. "
                  "Phrase each as a first-person user request (for example \"Plan a 10-day itinerary from the places "
                  "I've saved\"), at most " +
                  std::to_string(kPillCharacters) +
                  " characters each. Make them actionable and specific: no generic filler, and nothing the page "
                  "titles show is already done.";
    prompt += "\n\"sites\": up to 8 websites the user should visit next for this research: real, well-known sites "
              "you are confident exist, not already implied by the visited pages. Each entry looks like "
              "{\"domain\": \"example.com\", \"title\": \"Example\", \"rationale\": \"one-line hint, at most " +
              std::to_string(kRationaleCharacters) +
              " characters, on why this site advances the research\", \"subtopic\": \"<handle>\"}. Include "
              "\"subtopic\" only when the site clearly belongs to one of the listed subtopic handles; omit it for "
              "sites about the topic in general.";
    if (!avoidDomains.empty()) {
        prompt += " Never suggest any of these domains (already visited, suggested, or dismissed): ";
        for (std::size_t i = 0; i < avoidDomains.size(); ++i) prompt += (i ? ", " : "") + avoidDomains[i];
        prompt += ".";
    }
    prompt += "\n\nRespond with ONLY the strict JSON object, no prose, no code fences.";
    return prompt;
}

bool isAcceptableDomain(std::string_view domain) {
    if (domain.empty() || domain.size() > kMaxDomainBytes) return false;
    std::vector<std::string_view> labels;
    std::size_t begin = 0;
    while (true) {
        const auto dot = domain.find('.', begin);
        labels.push_back(domain.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin));
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    // Single names such as "localhost" stop here. Past this line the last label is known not to be
    // empty, which the digit test needs, as all_of is true for an empty range.
    if (labels.size() < 2 || !std::all_of(labels.begin(), labels.end(), isLabel)) return false;
    // A top-level label is never all digits: "10.0.0.1" is an address, not a site.
    const auto& last = labels.back();
    if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (SiteIdentity::isIpAddress(domain)) return false;
    return SiteIdentity::isCompleteSiteHost(domain);
}

ParsedAnswer parseCombined(std::string_view answer, const std::vector<SubtopicReference>& subtopics) {
    ParsedAnswer parsed;
    // The cut counts bytes. If it falls inside the JSON object, the parse below fails and both
    // lists stay empty; if it only removes prose after the object, nothing is lost.
    if (answer.size() > kMaxAnswerBytes) answer = answer.substr(0, kMaxAnswerBytes);
    const std::string text = unicode::trimWhitespaceAndNewlines(answer);
    // Taking the first and last brace skips code fences or prose that the model may put around the
    // object despite the prompt.
    const auto open = text.find('{');
    const auto close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close <= open) return parsed;
    const auto decoded = nlohmann::json::parse(text.substr(open, close - open + 1), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object()) return parsed;

    // One entry that is not a string drops all the pills, yet the sites are still read.
    if (const auto pills = decoded.find("pills"); pills != decoded.end() && pills->is_array() &&
                                                  std::all_of(pills->begin(), pills->end(),
                                                              [](const auto& pill) { return pill.is_string(); })) {
        for (const auto& pill : *pills) {
            auto title = showable(pill.get<std::string>());
            // A pill over the limit is skipped, not shortened as titles and rationales are, and
            // takes none of the two places.
            if (title.empty() || unicode::characterCount(title) > kPillCharacters) continue;
            parsed.pills.push_back(std::move(title));
            if (parsed.pills.size() >= kMaxPills) break;
        }
    }

    const auto sites = decoded.find("sites");
    if (sites == decoded.end() || !sites->is_array() ||
        !std::all_of(sites->begin(), sites->end(), [](const auto& site) { return site.is_object(); }))
        return parsed;
    std::set<std::string> seen;
    std::size_t examined = 0;
    for (const auto& entry : *sites) {
        // Counts rejected entries too, which bounds the work as well as the result.
        if (examined++ >= kExaminedSites) break;
        const auto written = stringMember(entry, "domain");
        // A rough bound before trimming, with 64 bytes to spare for surrounding white space;
        // isAcceptableDomain applies the exact limit.
        if (!written || written->size() > kMaxDomainBytes + 64) continue;
        const std::string domain = unicode::lowercased(unicode::trimWhitespaceAndNewlines(*written));
        if (domain.find('.') == std::string::npos || !isAcceptableDomain(domain)) continue;
        const std::string key = domain.starts_with("www.") ? domain.substr(4) : domain;
        if (!seen.insert(key).second) continue;
        const auto url = Url::parse("https://" + domain);
        // The URL parser must read the same host that was checked, or the address could lead to
        // another one.
        if (!url || url->scheme() != "https" || url->host() != domain) continue;
        search::SuggestedSite site;
        site.url = *url;
        site.reason = cut(showable(stringMember(entry, "rationale").value_or("")), kRationaleCharacters);
        site.rationale = site.reason;
        site.title = cut(showable(stringMember(entry, "title").value_or("")), kTitleCharacters);
        if (site.title.empty()) site.title = domain;
        site.designatedSubtopicId = designatedSubtopic(stringMember(entry, "subtopic"), subtopics);
        parsed.sites.push_back(std::move(site));
    }
    return parsed;
}

}  // namespace ombrel::chat_suggestion_engine
