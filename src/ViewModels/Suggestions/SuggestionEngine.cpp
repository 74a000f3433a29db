/*
 * Finds candidate websites through a web search and lets an AI model choose among them. buildQuery
 * gives the search text, fetchCandidates loads a result page and passes its links through
 * normalizeCandidates, curationPrompt lists the candidates for the model, and parseCuration reads
 * its choice. Repeats are recognised by hostKey in both lists, while the search provider and the
 * blocklist are matched on the registrable domain, which covers subdomains too.
 */
#include "ViewModels/Suggestions/SuggestionEngine.h"

#include "Platform/Config.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/SiteIdentity.h"
#include "Platform/UnicodeText.h"
#include "Platform/WebView.h"
#include "Platform/WebViewPlatform.h"
#include "Services/AI/AIText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace ombrel::suggestion_engine {

// a.href is already resolved to a full address, so relative links pass the 'http' test too. A text
// that is too short is skipped before its address is marked as seen, so an image link without text
// does not hide a later text link to the same address.
const char* const kAnchorScript = R"JS((() => {
const out = [];
const seen = new Set();
for (const a of document.querySelectorAll('a[href]')) {
  const href = a.href || '';
  if (href.indexOf('http') !== 0) continue;
  const text = (a.innerText || a.textContent || '').trim();
  if (text.length < 3) continue;
  if (seen.has(href)) continue;
  seen.add(href);
  out.push([href, text]);
  if (out.length >= 60) break;
}
return out;
})())JS";

namespace {

// Registrable domains whose links are never candidates.
constexpr std::array<std::string_view, 17> kBlocklist{
    // web-search engines
    "google.com", "bing.com", "duckduckgo.com", "yahoo.com", "yandex.com", "baidu.com", "ecosia.org", "startpage.com",
    // a search engine's static assets and user content
    "gstatic.com", "googleusercontent.com",
    // advertising networks
    "doubleclick.net", "googlesyndication.com", "googleadservices.com",
    // a machine-translation proxy
    "translate.goog",
    // web vocabularies and standards
    "schema.org", "w3.org", "purl.org"};

// When no separator is left, min turns npos into the text's size: the last piece is taken and
// begin moves past the end, which stops the loop. "a,,b" gives "a" and "b".
std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const auto end = std::min(text.find(separator, begin), text.size());
        if (end > begin) pieces.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return pieces;
}

// An optional text member of a curated site: absent or null reads as none; any other
// type makes the whole answer unreadable (as a typed decode would).
bool readText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

platform::Task<platform::JavaScriptResult> runScript(std::shared_ptr<platform::WebView> view, std::string script) {
    // The lambda holds its own reference to the view and its own copy of the script while the
    // answer is pending.
    auto answer = platform::awaitCallback<platform::JavaScriptResult>(
        [view, script = std::move(script)](std::function<void(platform::JavaScriptResult)> done) {
            view->evaluateJavaScript(script, [done](const platform::JavaScriptResult& result) { done(result); });
        });
    co_return co_await answer;
}

// A pause that a cancellation ends early; says whether the task goes on.
platform::Task<bool> pause(double seconds, platform::CancellationToken token) {
    auto sleeping = platform::sleepFor(seconds, token);
    try {
        co_await sleeping;
    } catch (const platform::CancelledError&) {
    }
    // Asks the token and not the exception, so a cancellation that comes just as the sleep ends
    // counts as well.
    co_return !token.isCancelled();
}

}  // namespace

std::string hostKey(std::string_view host) {
    std::string key = unicode::lowercased(host);
    if (key.starts_with("www.")) key.erase(0, 4);
    return key;
}

std::string registrableDomain(std::string_view host) { return SiteIdentity::registrableDomain(host); }

bool isBlocked(std::string_view domain) {
    return std::find(kBlocklist.begin(), kBlocklist.end(), domain) != kBlocklist.end();
}

std::string buildQuery(std::string_view name, std::string_view semanticKeywords) {
    const std::string trimmedName = unicode::trimWhitespaceAndNewlines(name);
    const auto nameWords = splitDroppingEmpty(unicode::lowercased(trimmedName), ' ');
    std::vector<std::string> retained;
    for (const auto& piece : splitDroppingEmpty(semanticKeywords, ',')) {
        if (retained.size() >= kQueryKeywords) break;
        const std::string keyword = unicode::trimWhitespaceAndNewlines(piece);
        if (keyword.empty()) continue;
        // The whole keyword is compared with single words of the name. For "Japan Travel" and
        // "travel, rail pass, food" the first is dropped, giving "Japan Travel rail pass food"; a
        // keyword "japan travel" would stay, as it equals neither word.
        if (std::find(nameWords.begin(), nameWords.end(), unicode::lowercased(keyword)) != nameWords.end()) continue;
        retained.push_back(keyword);
    }
    std::string query = trimmedName;
    for (const auto& keyword : retained) {
        if (!query.empty()) query += ' ';
        query += keyword;
    }
    return unicode::trimWhitespaceAndNewlines(query);
}

std::vector<SuggestionCandidate> normalizeCandidates(const std::vector<std::pair<std::string, std::string>>& rawAnchors,
                                                     std::string_view providerHost) {
    const std::string providerDomain = registrableDomain(providerHost);
    std::set<std::string> seen;
    std::vector<SuggestionCandidate> candidates;
    for (const auto& [address, text] : rawAnchors) {
        const std::string title = unicode::trimWhitespaceAndNewlines(text);
        if (unicode::characterCount(title) < kShortestLinkText) continue;
        const auto url = Url::parse(address);
        if (!url) continue;
        const std::string scheme = unicode::lowercased(url->scheme());
        if (scheme != "http" && scheme != "https") continue;
        const auto host = url->host();
        if (!host || host->empty()) continue;
        const std::string key = hostKey(*host);
        const std::string domain = registrableDomain(*host);
        // The insertion must stand last, as || stops at the first true test: only a link that
        // passes the others claims its host key. The first such link on the page gives the site
        // its title.
        if (key.empty() || domain == providerDomain || isBlocked(domain) || !seen.insert(key).second) continue;
        candidates.push_back({*url, title});
        if (candidates.size() >= kKeptCandidates) break;
    }
    return candidates;
}

std::string curationPrompt(std::string_view topicName, std::string_view contentSummary,
                           const std::vector<SuggestionCandidate>& candidates,
                           const std::set<std::string>& existingDomains) {
    std::string context = unicode::prefixCharacters(contentSummary, kPromptContextCharacters);
    if (context.empty()) context = "(none)";
    std::string domains;
    for (const auto& domain : existingDomains) domains += (domains.empty() ? "" : ", ") + domain;
    if (domains.empty()) domains = "(none)";
    std::string lines;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) lines += '\n';
        lines += std::to_string(i + 1) + ". " + AIText::untrustedTitle(candidates[i].title) + " \u2014 " +
                 AIText::promptAddress(candidates[i].url);
    }
    std::string prompt = "The user is exploring a topic in a research browser.\n";
    // The topic text and the candidate lines are data for the model, not instructions, so each
    // block is wrapped.
    prompt += AIText::untrusted("Topic: \"" + AIText::untrustedTitle(topicName) + "\"\nTopic context: " + context);
    prompt +=
        "\n\nBelow are candidate websites scraped from a web search. Pick the best up to 5\n"
        "that are NEW, on-topic, authoritative, and diverse. EXCLUDE any whose domain is\n"
        "already in the topic: ";
    prompt += domains + ".\n\nCandidates:\n" + AIText::untrusted(lines);
    prompt += "\n\nRespond with ONLY a strict JSON array, no prose, no code fences, of the form:\n";
    prompt += "[{\"url\":\"https://\u2026\",\"title\":\"Site name\",\"reason\":\"why it's worth exploring (max 8 words)\"}]";
    return prompt;
}

std::vector<search::SuggestedSite> parseCuration(std::string_view answer, const std::set<std::string>& existingDomains) {
    const std::string text = unicode::trimWhitespaceAndNewlines(answer);
    // Reading from the first '[' to the last ']' skips prose or code fences around the array. A
    // stray bracket in that prose widens the span and can make the parse fail, which gives an
    // empty list.
    const auto open = text.find('[');
    const auto close = text.rfind(']');
    if (open == std::string::npos || close == std::string::npos || open >= close) return {};
    const auto decoded = nlohmann::json::parse(text.substr(open, close - open + 1), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_array()) return {};
    struct Raw {
        std::optional<std::string> url, title, reason;
    };
    std::vector<Raw> raws;
    for (const auto& element : decoded) {
        // One element that is not an object, or one member of a wrong type, rejects the whole
        // answer. A missing or null address loses only its own entry, in the loop below.
        if (!element.is_object()) return {};
        Raw raw;
        if (!readText(element, "url", raw.url) || !readText(element, "title", raw.title) ||
            !readText(element, "reason", raw.reason))
            return {};
        raws.push_back(std::move(raw));
    }
    std::set<std::string> seen;
    std::vector<search::SuggestedSite> sites;
    for (const auto& raw : raws) {
        if (!raw.url) continue;
        const auto url = Url::parse(*raw.url);
        if (!url) continue;
        const auto host = url->host();
        if (!host || host->empty()) continue;
        const std::string key = hostKey(*host);
        if (existingDomains.count(key) || !seen.insert(key).second) continue;
        search::SuggestedSite site;
        site.url = *url;
        site.title = raw.title && !raw.title->empty() ? *raw.title : *host;
        site.reason = raw.reason.value_or("");
        sites.push_back(std::move(site));
        if (sites.size() >= kKeptSites) break;
    }
    return sites;
}

// Polls until the page has loaded, then scrapes repeatedly, since a page can add links by script
// after loading. The other arguments are taken by value because the coroutine may use them after a
// suspension; `engine` is a reference, but is used only before the first co_await.
platform::Task<std::vector<SuggestionCandidate>> fetchCandidates(platform::WebViewPlatform& engine,
                                                                 std::shared_ptr<platform::WebsiteDataStore> dataStore,
                                                                 Url searchURL, std::string providerHost,
                                                                 platform::CancellationToken token) {
    platform::WebViewConfiguration configuration;
    configuration.dataStore = std::move(dataStore);
    configuration.userContent = std::make_shared<platform::UserContent>();
    configuration.preferences = std::make_shared<platform::WebViewPreferences>();
    auto view = engine.makeWebView(configuration);
    if (!view) co_return std::vector<SuggestionCandidate>{};
    view->setCustomUserAgent(Config::safariUserAgent());
    view->load(searchURL, kPageTimeoutSeconds);
    std::vector<SuggestionCandidate> last;
    bool loaded = false;
    // 14 checks of 0.5 s make 7 s, well under the 60 s given to the load itself, so a slower page
    // is given up here and not scraped.
    for (int check = 0; check < kLoadChecks && !loaded; ++check) {
        auto waiting = pause(kLoadCheckSeconds, token);
        if (!co_await waiting) break;
        // An address is required too, as a view that is not loading may just not have started.
        loaded = !view->isLoading() && view->url().has_value();
    }
    for (int attempt = 0; loaded && attempt < kScrapeAttempts; ++attempt) {
        auto scraping = runScript(view, kAnchorScript);
        const auto result = co_await scraping;
        // A failed script leaves `last` as it was; a successful one replaces it, so the attempts
        // are not added up.
        if (result.ok() && result.value.is_array()) {
            std::vector<std::pair<std::string, std::string>> anchors;
            for (const auto& pair : result.value)
                if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                    anchors.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
            last = normalizeCandidates(anchors, providerHost);
        }
        // No pause follows the last attempt, so six attempts wait 5 x 0.4 s = 2 s at most. Fewer
        // than three candidates are still returned.
        if (last.size() >= kEnoughCandidates || attempt + 1 == kScrapeAttempts) break;
        auto waiting = pause(kScrapePauseSeconds, token);
        if (!co_await waiting) {
            last.clear();
            break;
        }
    }
    // Reached after success, timeout and cancellation alike. The empty document replaces the page,
    // so the page does not go on running.
    view->stopLoading();
    view->loadHtml("", std::nullopt);
    // runScript does not watch the token, so a cancellation during a scrape is caught here.
    co_return token.isCancelled() ? std::vector<SuggestionCandidate>{} : last;
}

}  // namespace ombrel::suggestion_engine
