/*
 * Changes and reads the pages kept inside a site node. Closing a page sets its deletion date and
 * leaves it in the list, which is why lookups test for live pages and `restore` can bring pages
 * back. Pages are told apart by address identity as well as by id: `addPage` refuses a second live
 * page of the same identity, and `updatePage` closes a page that moves onto one. `softDelete` and
 * `restore` work as a pair through the deletion dates they compare.
 */
#include <cstdio>

#include "Platform/NavigationLog.h"
#include "Models/PendingName.h"
#include "Models/SiteNode.h"
#include "Platform/Log.h"

namespace ombrel {

namespace {

std::string snPrefix(const Uuid& id) { return "sn=" + shortId(id); }

}  // namespace

// Returns none, not the existing page, when a live page of the same identity is there; `findPage`
// gives that page. A closed page does not stand in the way, so the list may hold a closed and a
// live page of one address.
std::optional<Page> SiteNode::addPage(const Url& pageURL, const std::string& pageTitle) {
    for (const auto& p : pages) {
        if (!p.isLive() || !p.url.matchesForPageIdentity(pageURL)) continue;
        OMBREL_LOG(LogLevel::info, LogCategory::page,
                   snPrefix(id) + " addPage dedup HIT — returning nil. requested='" + pageURL.redactedForLog() +
                       "' existing='" + p.url.redactedForLog() + "' (matchesForPageIdentity=true)");
        return std::nullopt;
    }
    const Date now = Date::now();
    Page page(pageURL, pageTitle, std::nullopt, now, now);
    // Appending may move the list's storage, so references to pages taken earlier no longer hold.
    // The caller gets a separate copy.
    pages.push_back(page);
    const std::string count = std::to_string(pages.size());
    OMBREL_LOG(LogLevel::debug, LogCategory::page,
               snPrefix(id) + " addPage created page #" + count + " id=" + shortId(page.id) + " url='" +
                   pageURL.redactedForLog() + "'");
    return page;
}

// Returns none for an unknown id; otherwise the id of the page that now stands for the given one,
// and whether that page was folded into another.
std::optional<SiteNode::UpdatePageResult> SiteNode::updatePage(const Uuid& pageId, const std::optional<Url>& newURL,
                                                               const std::optional<std::string>& newTitle,
                                                               const std::optional<std::string>& newDescription,
                                                               bool /*onlyTitleIfBetter*/) {
    std::size_t index = pages.size();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].id == pageId) {
            index = i;
            break;
        }
    }
    if (index == pages.size()) return std::nullopt;

    if (newURL && *newURL != pages[index].url) {
        for (auto& canonical : pages) {
            if (canonical.id == pageId || !canonical.isLive() || !canonical.url.matchesForPageIdentity(*newURL))
                continue;
            Page& redirect = pages[index];
            platform::logLine("📝 SiteNode.updatePage: redirect " + redirect.url.redactedForLog() + " → " +
                              newURL->redactedForLog() + " collides with existing page " + shortId(canonical.id) +
                              " on same SiteNode — soft-deleting redirect page " + shortId(redirect.id) +
                              ", rebinding webview to canonical");
            OMBREL_LOG(LogLevel::warn, LogCategory::page,
                       snPrefix(id) + " updatePage COLLISION redirect=" + shortId(redirect.id) +
                           " was=" + redirect.url.redactedForLog() + " becomes=" + newURL->redactedForLog() +
                           " — collides with canonical=" + shortId(canonical.id) + " at " +
                           canonical.url.redactedForLog() + " → soft-delete redirect, transfer webview");
            redirect.deletedAt = Date::now();
            // The web view moves only if the closing page has one, so the other page's own binding
            // is not wiped. The incoming title and description are not used on this path.
            if (redirect.boundWebViewId) {
                canonical.boundWebViewId = redirect.boundWebViewId;
                redirect.boundWebViewId.reset();
            }
            lastViewedPageId = canonical.id;
            return UpdatePageResult{canonical.id, true};
        }
    }

    Page& page = pages[index];
    // Login details are stripped before the address is compared and stored, so an address that
    // differs from the stored one only by carrying them counts as no change.
    const Url url = newURL ? newURL->withoutUserInfo() : page.url;
    const std::string title =
        (newTitle && !newTitle->empty() && !isPendingName(*newTitle)) ? *newTitle : page.title;
    // The first description stays, and a later one only fills a gap. An incoming title, by
    // contrast, replaces the old one unless it is empty or pending.
    const std::optional<std::string> description = page.description ? page.description : newDescription;
    // Returning here leaves `lastVisitedAt` alone, so a report of the same values does not count
    // as a visit.
    if (url == page.url && title == page.title && description == page.description) return UpdatePageResult{pageId, false};

    const bool urlChanged = url != page.url;
    page.url = url;
    page.title = title;
    page.description = description;
    page.lastVisitedAt = Date::now();
    if (urlChanged) lastViewedPageId = page.id;
    return UpdatePageResult{pageId, false};
}

bool SiteNode::removePage(const Uuid& pageId) {
    for (auto& p : pages) {
        // A page already closed keeps its closing date, and asking to remove it again gives false.
        if (p.id != pageId || !p.isLive()) continue;
        p.deletedAt = Date::now();
        return true;
    }
    platform::logLine("⚠️ removePage: Active page not found for ID: " + pageId.toString());
    return false;
}

std::optional<Page> SiteNode::findPage(const Url& matching) const {
    for (const auto& p : pages)
        if (p.isLive() && p.url.matchesForPageIdentity(matching)) return p;
    return std::nullopt;
}

void SiteNode::softDelete() {
    // One instant for the node and the pages closed with it, so that `restore` can tell
    // them from pages closed earlier; earlier deletion dates stay as they were, so the
    // timeline keeps showing those pages as closed when they were.
    const Date now = Date::now();
    if (!deletedAt) deletedAt = now;
    // Pages take the node's date rather than `now`, so a second call on a closed node gives any
    // page still live the node's first closing time.
    for (auto& p : pages)
        if (!p.deletedAt) p.deletedAt = *deletedAt;
}

void SiteNode::restore() {
    if (deletedAt) {
        const Date closedAt = *deletedAt;
        // A node closed at 10:00 gets back the pages closed at 10:00 or later, while one closed at
        // 9:00 stays closed. For a node that is not closed, no page is touched.
        for (auto& p : pages)
            if (p.deletedAt && *p.deletedAt >= closedAt) p.deletedAt.reset();
    }
    deletedAt.reset();
}

void SiteNode::clearWebViewBindings() {
    // Closed pages are unbound as well.
    for (auto& p : pages) p.boundWebViewId.reset();
}

std::vector<Page> SiteNode::pagesAt(const Date& date) const {
    std::vector<Page> out;
    for (const auto& p : pages)
        if (p.existsAt(date)) out.push_back(p);
    return out;
}

// Overwrites without the checks of `updatePage`: the title is stored as given, a missing
// description clears the old one, and closed pages are reached too. The visit date stays, and an
// unknown id changes nothing.
void SiteNode::updatePageById(const Uuid& pageId, const std::string& newTitle,
                              const std::optional<std::string>& description) {
    for (auto& p : pages) {
        if (p.id != pageId) continue;
        p.title = newTitle;
        p.description = description;
        return;
    }
}

void SiteNode::updatePageDescription(const Uuid& pageId, const std::string& description) {
    for (auto& p : pages) {
        if (p.id != pageId) continue;
        p.description = description;
        return;
    }
}

// The topic is set even if no live page has the address. The title is replaced as given, while an
// empty or missing description leaves the old one in place.
void SiteNode::applyAnalysis(const std::string& newTopic, const Url& pageURL, const std::string& pageTitle,
                             const std::optional<std::string>& pageDescription) {
    topic = newTopic;
    for (auto& p : pages) {
        if (!p.isLive() || !p.url.matchesForPageIdentity(pageURL)) continue;
        p.title = pageTitle;
        if (pageDescription && !pageDescription->empty()) p.description = pageDescription;
        return;
    }
}

}  // namespace ombrel
