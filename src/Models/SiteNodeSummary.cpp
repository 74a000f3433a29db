/*
 * Builds two condensed views of a site node: a text summary of its pages and a short deck of
 * chosen ones. The summary takes the live pages in stored order, drops those whose host or title
 * marks them as not content, and joins one label for each page that remains. The label is the
 * title where that reads like one, else words from the path, else the host.
 */
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "Models/PendingName.h"
#include "Models/SiteNode.h"
#include "Platform/UnicodeText.h"

namespace ombrel {

namespace {

// Hosts of pages a browsing flow files but that are not content: tag managers, ad
// networks, CAPTCHA and consent services, sign-in pages, script SDKs.
const std::unordered_set<std::string>& excludedHosts() {
    // Matched whole against a lower-cased host, so entries must be lower case and each subdomain
    // needs its own.
    static const std::unordered_set<std::string> hosts = {
        "googletagmanager.com",   "www.googletagmanager.com",
        "doubleclick.net",        "googleads.g.doubleclick.net",
        "adtrafficquality.google", "ep1.adtrafficquality.google",
        "recaptcha.net",          "www.recaptcha.net",
        "hcaptcha.com",           "www.hcaptcha.com",
        "googlesyndication.com",  "pagead2.googlesyndication.com",
        "googleadservices.com",   "www.googleadservices.com",
        "connect.facebook.net",   "www.google-analytics.com",
        "safebrowsing.googleapis.com", "accounts.google.com",
        "consent.google.com",
    };
    return hosts;
}

// Looked for anywhere in the host: `ad.doubleclick.net` is not in the set above but is caught by
// the first piece.
constexpr std::string_view kExcludedHostPieces[] = {"doubleclick", "adservice"};

bool isExcludedTitle(const std::string& title) {
    return title == "SafeFrame Container" || title == "about:blank" || title.empty();
}

std::string summaryHost(const Url& url) { return unicode::lowercased(url.effectiveHost()); }

// Keeps the longer words of a path: `/blog/how-to-bake_bread.html` gives `blog bake`, since `how`
// and `to` have fewer than 4 characters and `bread.html` has a dot.
std::string pathWords(const std::string& path) {
    std::string out;
    std::string piece;
    auto flush = [&] {
        if (unicode::characterCount(piece) >= 4 && piece.find('.') == std::string::npos) {
            if (!out.empty()) out += ' ';
            out += piece;
        }
        piece.clear();
    };
    for (const char c : path) {
        if (c == '/' || c == '-' || c == '_')
            flush();
        else
            piece.push_back(c);
    }
    // The last piece has no separator after it and would be lost without this call.
    flush();
    return out;
}

std::string pageLine(const Page& page) {
    const std::string& t = page.title;
    // A dot without any space reads as an address, not a title: `example.com` is refused, `Node.js
    // guide` passes.
    const bool titleUsable = !t.empty() && !isPendingName(t) && t.rfind("www.", 0) != 0 &&
                             (t.find('.') == std::string::npos || t.find(' ') != std::string::npos);
    std::string label;
    if (titleUsable) {
        label = t;
    } else {
        label = pathWords(page.url.decodedPath());
        if (label.empty()) {
            const std::string host = page.url.effectiveHost();
            label = !host.empty() ? host : t;
        }
    }
    if (page.description && !page.description->empty())
        return label + ": " + unicode::prefixCharacters(*page.description, 100);
    return label;
}

}  // namespace

void SiteNode::rebuildSummary() {
    std::string summary;
    for (const auto& page : pages) {
        if (!page.isLive()) continue;
        const std::string host = summaryHost(page.url);
        if (host.empty() || excludedHosts().count(host)) continue;
        if (std::any_of(std::begin(kExcludedHostPieces), std::end(kExcludedHostPieces),
                        [&](std::string_view piece) { return host.find(piece) != std::string::npos; }))
            continue;
        if (isExcludedTitle(page.title)) continue;
        const std::string line = pageLine(page);
        if (line.empty()) continue;
        if (!summary.empty()) summary += "; ";
        summary += line;
    }
    // Assigned even when no page qualified, so an earlier summary does not linger.
    contentSummary = std::move(summary);
}

// Picks pinned pages and the last viewed one, newest visit first. With pages visited at 1, 2 and
// 3, the first pinned and the second last viewed, the deck is 2, 1; with neither mark on any page
// it is just 3.
std::vector<Page> SiteNode::deckPages() const {
    std::vector<Page> sorted = activePages();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Page& a, const Page& b) { return a.lastVisitedAt > b.lastVisitedAt; });
    std::vector<Page> deck;
    for (const auto& p : sorted)
        if (p.isPinned() || (lastViewedPageId && p.id == *lastViewedPageId)) deck.push_back(p);
    if (deck.empty() && !sorted.empty()) deck.push_back(sorted.front());
    return deck;
}

}  // namespace ombrel
