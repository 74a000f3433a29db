// Naming topics from their pages: the reading of a page the map filed as new, the
// naming of a topic from its first page, and the writing of that name into the map.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "ViewModels/PageNamingText.h"
#include "ViewModels/ProbeDestination.h"
#include "ViewModels/TopicNaming.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using platform::Task;

namespace {

// Returns a position rather than a pointer, because edits go through editBranch, which takes an
// index. An empty result means the topic has gone.
std::optional<std::size_t> indexOfBranch(const std::vector<Branch>& branches, const Uuid& id) {
    for (std::size_t i = 0; i < branches.size(); ++i)
        if (branches[i].id == id) return i;
    return std::nullopt;
}

// The position is used inside an edit on the topic handed to it, so no reference into the
// read-only list has to be carried over.
std::optional<std::size_t> indexOfSiteNode(const Branch& branch, const Uuid& id) {
    for (std::size_t i = 0; i < branch.siteNodes.size(); ++i)
        if (branch.siteNodes[i].id == id) return i;
    return std::nullopt;
}

}  // namespace

// Reads the page once and then takes one of two ways. For a new topic it waits for the naming and
// only then starts the page analysis. For an established one it starts the analysis at once,
// updates the title and summaries, and queues the topic for refinement. All arguments are held by
// value, as they are needed after the waits.
Task<void> BrowserViewModel::triggerPageAnalysis(platform::WebViewPtr webView, Url url, Uuid siteNodeId,
                                                 Uuid branchId) {
    const auto alive = namingAlive_.token();
    auto reading = readPageNamingText(webView, url);
    PageNamingText page = co_await reading;
    std::string html = std::move(page.html), title = std::move(page.title), description = std::move(page.description);
    // The token is tested first: if the view model is gone, the short circuit keeps mindmap_ from
    // being read.
    if (alive.expired() || !mindmap_) co_return;
    if (topic_naming::isNewTopic(mindmap_->branches(), branchId)) {
        logLine("🏷️ Triggering topic naming for NEW branch " + branchId.toString());
        // The texts are passed as copies here because they are needed once more below, where the
        // last use moves them.
        auto naming = nameNewTopic(siteNodeId, branchId, url, html, title, description);
        co_await naming;
        if (alive.expired() || !mindmap_) co_return;
        // The named topic files the page too; the analysis queue answers from the naming's request.
        platform::spawn(analyzePage(std::move(url), std::move(html), std::move(title), siteNodeId, branchId,
                                    std::move(description)));
        co_return;
    }
    // A later page is analysed and filed as well.
    platform::spawn(analyzePage(url, html, title, siteNodeId, branchId, description));

    // A later page of an established topic: its record takes the page's title.
    logLine("🏷️ Page added to existing branch " + branchId.toString() + ", triggering refinement");
    // Topic and node are located only now, after the reading, since positions found before the
    // wait could belong to other entries.
    const auto& branches = mindmap_->branches();
    const auto b = indexOfBranch(branches, branchId);
    const auto n = b ? indexOfSiteNode(branches[*b], siteNodeId) : std::nullopt;
    if (b && n) {
        // A node can hold several pages, so the one to retitle is found by the web view it is
        // bound to. Without a web view id nothing is searched and the end iterator stands for "no
        // page".
        const auto webViewId = webViewRegistry().getWebViewId(*webView);
        const auto& pages = branches[*b].siteNodes[*n].pages;
        const auto bound = webViewId ? std::find_if(pages.begin(), pages.end(),
                                                    [&](const Page& p) { return p.boundWebViewId == webViewId; })
                                     : pages.end();
        if (bound == pages.end()) {
            logDetailLine("⚠️ Title update: no page found for webview binding — skipping (url: " + url.absoluteString() +
                          ")");
        } else {
            // The iterator belongs to the read-only list, so it is turned into an offset that also
            // fits the topic passed to the edit.
            const auto p = static_cast<std::size_t>(bound - pages.begin());
            mindmap_->editBranch(*b, [&](Branch& topic) { topic.siteNodes[*n].pages[p].title = title; });
        }
        if (currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId)
            currentSiteNode.set(mindmap_->getSiteNode(static_cast<long long>(*b), static_cast<long long>(*n)));
        // Node first, then topic, so the topic's summary is never rebuilt ahead of that of the
        // node it contains. This runs even if no bound page was found.
        mindmap_->editBranch(*b, [&](Branch& topic) {
            topic.siteNodes[*n].rebuildSummary();
            topic.rebuildSummary();
        });
        mindmap_->save();
    }
    // Queued even when the node or its page was not found, since the topic may still have gained
    // content.
    queueBranchForRefinement(branchId);
}

// Takes a name from the address and page text if they settle it, and otherwise waits for the
// queued analysis. Either way it ends with one naming record, whose flags decide whether the topic
// is stamped as refined and whether it is queued for refinement.
Task<void> BrowserViewModel::nameNewTopic(Uuid siteNodeId, Uuid branchId, Url url, std::string html, std::string title,
                                          std::string metaDescription) {
    using namespace topic_naming;
    const auto alive = namingAlive_.token();
    logLine("🏷️ analyzeAndNameBranch: siteNode=" + siteNodeId.toString() + ", branch=" + branchId.toString());
    // Asked before the decision, because the lack of a backend is itself one of the cases settled
    // without a request.
    const bool hasBackend = ensureAIBackend() != nullptr;
    auto naming = namingWithoutRequest(url, html, title, hasBackend);
    if (!naming) {
        logLine("🤖 Calling the AI backend to analyze and name branch " + branchId.toString());
        // The page text is given away, as nothing below reads it; the title is copied because
        // namingFromAnalysis needs it after the wait.
        auto queued = queuedPageAnalysis(url, std::move(html), title, std::move(metaDescription));
        const auto analysis = co_await queued;
        if (alive.expired()) co_return;
        naming = namingFromAnalysis(url, analysis, title);
    }
    // Only the log differs by ending; the name, title and summary were already settled above.
    switch (naming->ending) {
        case Ending::searchQuery: logLine("🔎 analyzeAndNameBranch: search-results page — naming topic from query"); break;
        case Ending::contentless: logLine("⚠️ analyzeAndNameBranch: contentless page — fallback name, skipping AI"); break;
        case Ending::noBackend: logLine("⚠️ No AI backend — naming topic 'Topic' (placeholder)"); break;
        case Ending::analysed: logLine("✅ AI analysis complete for branch " + branchId.toString()); break;
        case Ending::analysisFailed: logLine("❌ AI analysis failed, using the fallback name"); break;
    }
    // The name is written before the topic is queued, since the refinement reads the topic's
    // current name when it starts and compares against it afterwards.
    updateBranchAndSiteNodeTopic(branchId, siteNodeId, url, naming->name, naming->title, naming->summary);
    if (!mindmap_) co_return;
    // The topic is looked up again by id, and if it was not found the stamp is left out.
    if (naming->stampRefined)
        if (const auto b = indexOfBranch(mindmap_->branches(), branchId))
            mindmap_->editBranch(*b, [](Branch& topic) { topic.nameLastRefined = Date::now(); });
    if (naming->queueRefinement) queueBranchForRefinement(branchId);
}

// Writes one naming result to the topic, the node and the node's first page. A missing topic ends
// the call with a log line; a missing node does not, so the topic is then renamed and summarised
// on its own.
void BrowserViewModel::updateBranchAndSiteNodeTopic(const Uuid& branchId, const Uuid& siteNodeId, const Url& url,
                                                    const std::string& topic, const std::string& title,
                                                    const std::optional<std::string>& summary) {
    if (!mindmap_) return;
    const auto b = indexOfBranch(mindmap_->branches(), branchId);
    if (!b) {
        logLine("⚠️ updateBranchAndSiteNodeTopic: Branch " + branchId.toString() + " not found");
        return;
    }
    // What is stored may differ from the proposed text, so topic and node both take this one
    // value. Refinement later renames only those nodes whose topic equals the topic's name.
    const auto name = topic_naming::storedName(topic, url);
    const auto n = indexOfSiteNode(mindmap_->branches()[*b], siteNodeId);
    mindmap_->editBranch(*b, [&](Branch& branch) {
        logDetailLine("🔄 Renamed branch: '" + branch.name + "' -> '" + name + "'");
        branch.name = name;
        if (n) {
            auto& node = branch.siteNodes[*n];
            node.topic = name;
            if (!node.pages.empty()) {
                node.pages.front().title = title;
                // A missing or empty summary leaves an existing description as it is.
                if (summary && !summary->empty()) node.pages.front().description = *summary;
            }
            node.rebuildSummary();
        }
        branch.rebuildSummary();
    });
    // Set again after the edit, and only if the renamed node is the one on show, so the viewer
    // gets the new name and title.
    if (n && currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId)
        currentSiteNode.set(mindmap_->getSiteNode(static_cast<long long>(*b), static_cast<long long>(*n)));
    mindmap_->save();
}

}  // namespace ombrel
