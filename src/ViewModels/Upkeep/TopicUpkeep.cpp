// Naming topics from their pages (the reading of a page the map filed as new, the
// naming of a topic from its first page, and the writing of that name into the map),
// and the ways names are asked for: a summary change passing a subtopic, a backend
// appearing (every name the AI never refined, in every map) and the user's command
// (the topic on show and all its subtopics, whatever their state).

#include "Services/TopicSummary/TopicSummaryStore.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/AIText.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Shared/PageNamingText.h"
#include "ViewModels/Shared/SummaryPropagation.h"
#include "ViewModels/Shared/TopicNaming.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/MCP/AgentPageTitles.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using platform::Task;

TopicUpkeep::TopicUpkeep(TopicUpkeepHost& host, UpkeepParts parts, std::unique_ptr<TopicSummaryStore> summaryStore)
    : host_(host),
      parts_(parts),
      refiner_(host, parts, [this](const Uuid& branchId) { queueBranchForRefinement(branchId); },
               [this](const Uuid& subtopicId, const Uuid& branchId) {
                   // Named from what it holds now: its summary is carried up first.
                   propagateSummaryFromSubtopic(subtopicId, branchId, false);
                   subtopics_.requestSubtopicRefinement(subtopicId, branchId, true);
               }),
      subtopics_(host, parts),
      summaries_(host, parts, std::move(summaryStore)),
      tldr_(host, parts),
      formSubmits_(host, [this](const Uuid& siteNodeId, const Uuid& branchId) {
          propagateSummaryFromSiteNode(siteNodeId, branchId, true, true);
      }) {
    queueBranchForRefinement = [this](const Uuid& branchId) { refiner_.requestTopicRefinement(branchId); };
}

MindmapGraph* TopicUpkeep::mindmap() const { return host_.mindmap(); }

std::optional<std::size_t> TopicUpkeep::topicIndex(const Uuid& branchId) const {
    return mindmap() ? mindmap()->branchIndex(branchId) : std::nullopt;
}

TopicUpkeep::~TopicUpkeep() { backendArrivals_.disconnect(); }

void TopicUpkeep::followBackendArrivals() {
    backendArrivals_.disconnect();
    backendArrivals_ = parts_.ai.aiBackendBecameAvailable().connect([this] { queueUnrefinedTopics(); });
}

Task<void> TopicUpkeep::triggerPageAnalysis(platform::WebViewPtr webView, Url url, Uuid siteNodeId,
                                                 Uuid branchId) {
    const auto alive = namingAlive_.token();
    auto reading = readPageNamingText(webView, url);
    PageNamingText page = co_await reading;
    std::string html = std::move(page.html), title = std::move(page.title), description = std::move(page.description);
    if (alive.expired() || !mindmap()) co_return;
    if (topic_naming::isNewTopic(mindmap()->branches(), branchId)) {
        auto naming = nameNewTopic(siteNodeId, branchId, url, html, title, description);
        co_await naming;
        if (alive.expired() || !mindmap()) co_return;
        // The named topic files the page too; the analysis queue answers from the naming's request.
        pageReadyForFiling_.emit(url, html, title, siteNodeId, branchId, description);
        co_return;
    }
    // A later page is analysed and filed as well.
    pageReadyForFiling_.emit(url, html, title, siteNodeId, branchId, description);

    // A later page of an established topic: its record takes the page's title.
    const auto& branches = mindmap()->branches();
    const auto b = mindmap()->branchIndex(branchId);
    const auto n = b ? topic_lookups::siteNodeIndex(branches[*b], siteNodeId) : std::nullopt;
    if (b && n) {
        const auto webViewId = host_.webViewRegistry().getWebViewId(*webView);
        const auto& pages = branches[*b].siteNodes[*n].pages;
        const auto bound = webViewId ? std::find_if(pages.begin(), pages.end(),
                                                    [&](const Page& p) { return p.boundWebViewId == webViewId; })
                                     : pages.end();
        if (bound == pages.end()) {
            logDetailLine("⚠️ Title update: no page found for webview binding — skipping (url: " + url.absoluteString() +
                          ")");
        } else {
            const auto p = static_cast<std::size_t>(bound - pages.begin());
            // A title an agent wrote is kept.
            if (!agent_page_titles::holds(bound->id))
                mindmap()->editBranch(*b, [&](Branch& topic) { topic.siteNodes[*n].pages[p].title = title; });
        }
        if (const auto shown = host_.currentSiteNode(); shown && shown->id == siteNodeId)
            host_.setCurrentSiteNode(mindmap()->getSiteNode(static_cast<long long>(*b), static_cast<long long>(*n)));
        mindmap()->editBranch(*b, [&](Branch& topic) {
            topic.siteNodes[*n].rebuildSummary();
            topic.rebuildSummary();
        });
        mindmap()->save();
    }
    // A local file or one of the program's own pages asks nothing of a backend.
    if (AIText::isAnalysablePage(url)) queueBranchForRefinement(branchId);
}

Task<void> TopicUpkeep::nameNewTopic(Uuid siteNodeId, Uuid branchId, Url url, std::string html, std::string title,
                                          std::string metaDescription) {
    using namespace topic_naming;
    const auto alive = namingAlive_.token();
    const bool hasBackend = parts_.ai.ensure() != nullptr;
    auto naming = namingWithoutRequest(url, html, title, hasBackend);
    if (!naming) {
        auto queued = parts_.ai.queuedPageAnalysis(url, std::move(html), title, std::move(metaDescription));
        const auto analysis = co_await queued;
        if (alive.expired()) co_return;
        naming = namingFromAnalysis(url, analysis, title);
    }
    switch (naming->ending) {
        case Ending::searchQuery: logLine("🔎 analyzeAndNameBranch: search-results page — naming topic from query"); break;
        case Ending::contentless: logLine("⚠️ analyzeAndNameBranch: contentless page — fallback name, skipping AI"); break;
        case Ending::noBackend: logLine("⚠️ No AI backend — naming topic 'Topic' (placeholder)"); break;
        case Ending::analysed: logLine("✅ AI analysis complete for branch " + branchId.toString()); break;
        case Ending::analysisFailed: logLine("❌ AI analysis failed, using the fallback name"); break;
    }
    updateBranchAndSiteNodeTopic(branchId, siteNodeId, url, naming->name, naming->title, naming->summary);
    if (!mindmap()) co_return;
    // A web page that no AI could name waits for one; a local file never goes to one.
    if (naming->ending == Ending::analysisFailed || (naming->ending == Ending::noBackend && AIText::isAnalysablePage(url)))
        noteNamedWithoutAI(branchId);
    if (naming->stampRefined)
        if (const auto b = mindmap()->branchIndex(branchId))
            mindmap()->editBranch(*b, [](Branch& topic) { topic.nameLastRefined = Date::now(); });
    if (naming->queueRefinement) queueBranchForRefinement(branchId);
}

void TopicUpkeep::updateBranchAndSiteNodeTopic(const Uuid& branchId, const Uuid& siteNodeId, const Url& url,
                                                    const std::string& topic, const std::string& title,
                                                    const std::optional<std::string>& summary) {
    const auto b = topicIndex(branchId);
    if (!b) {
        logLine("⚠️ updateBranchAndSiteNodeTopic: Branch " + branchId.toString() + " not found");
        return;
    }
    const auto name = topic_naming::storedName(topic, url);
    const auto n = topic_lookups::siteNodeIndex(mindmap()->branches()[*b], siteNodeId);
    std::optional<Uuid> namedPage;
    mindmap()->editBranch(*b, [&](Branch& branch) {
        logDetailLine("🔄 Renamed branch: '" + branch.name + "' -> '" + name + "'");
        branch.name = name;
        branch.pendingNaming = false;
        if (n) {
            auto& node = branch.siteNodes[*n];
            node.topic = name;
            if (!node.pages.empty()) {
                if (!agent_page_titles::holds(node.pages.front().id)) node.pages.front().title = title;
                if (summary && !summary->empty()) node.pages.front().description = *summary;
                namedPage = node.pages.front().id;
            }
            node.rebuildSummary();
        }
        branch.rebuildSummary();
    });
    if (namedPage) parts_.capture.pageTextChanged(siteNodeId, *namedPage);
    if (const auto shown = host_.currentSiteNode(); n && shown && shown->id == siteNodeId)
        host_.setCurrentSiteNode(mindmap()->getSiteNode(static_cast<long long>(*b), static_cast<long long>(*n)));
    mindmap()->save();
}

void TopicUpkeep::noteNamedWithoutAI(const Uuid& branchId) {
    if (std::find(namedWithoutAI_.begin(), namedWithoutAI_.end(), branchId) == namedWithoutAI_.end())
        namedWithoutAI_.push_back(branchId);
}

void TopicUpkeep::queueUnrefinedTopics() {
    if (!parts_.ai.current() || !mindmap()) return;
    // The topics that fell back while no AI answered are few and were waiting for it:
    // they are named now, whichever map holds them, not behind every older name.
    std::size_t waiting = 0;
    for (const auto& id : std::exchange(namedWithoutAI_, {})) {
        const auto b = mindmap()->branchIndex(id);
        if (!b) continue;
        const auto& topic = mindmap()->branches()[*b];
        if (!topic.isLive() || topic.nameLastRefined || topic.awaitsName()) continue;
        queueBranchForRefinement(id);
        ++waiting;
    }
    if (waiting > 0)
        logLine("🔁 AI backend became available — naming " + std::to_string(waiting) +
                " topic(s) that got a fallback name while no AI answered");
    // A large map holds thousands of names never refined: they go through the paced
    // sweep, one at a time, not all at once on this turn.
    logLine("🔁 AI backend became available — sweeping the names never refined");
    refiner_.processQueuedRefinements();
}

void TopicUpkeep::reanalyzeCurrentTopicNaming() {
    if (!parts_.ai.current() || !mindmap()) return;
    const auto shown = host_.currentSiteNode();
    if (!shown) return;
    // The live topic holding the node on show, in stored order.
    const auto& branches = mindmap()->branches();
    const auto holder = std::find_if(branches.begin(), branches.end(), [&](const Branch& branch) {
        return !branch.deletedAt && std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(),
                                                [&](const SiteNode& node) { return node.id == shown->id; });
    });
    if (holder == branches.end()) return;
    const auto b = static_cast<std::size_t>(holder - branches.begin());
    mindmap()->editBranch(b, [](Branch& topic) { topic.rebuildSummary(); });
    const Branch& topic = mindmap()->branches()[b];
    const Uuid branchId = topic.id;
    const std::string name = topic.name;
    std::vector<Uuid> subtopicIds;
    for (const auto& sub : topic.activeSubtopics()) subtopicIds.push_back(sub.id);
    queueBranchForRefinement(branchId);
    for (const auto& id : subtopicIds) propagateSummaryFromSubtopic(id, branchId, true, true);
    logLine("🔁 Re-analyzing the topic on show (" + std::to_string(subtopicIds.size()) + " subtopic(s))");
    logDetailLine("🔁 Re-analyzing topic '" + name + "' (" + std::to_string(subtopicIds.size()) + " subtopic(s))");
}

void TopicUpkeep::propagateSummaryFromSubtopic(const Uuid& subtopicId, const Uuid& branchId,
                                                    bool triggerRefinement, bool forceRefinement) {
    const auto b = topicIndex(branchId);
    if (!b) return;
    const auto& subtopics = mindmap()->branches()[*b].subtopics;
    if (std::none_of(subtopics.begin(), subtopics.end(), [&](const Subtopic& sub) { return sub.id == subtopicId; }))
        return;
    logLine(std::string("🔍 [Propagate] Propagating summary from Subtopic ") + subtopicId.toString() +
            (forceRefinement ? " (force refinement)" : ""));
    summary_propagation::Outcome outcome;
    mindmap()->editBranch(*b, [&](Branch& topic) {
        outcome = summary_propagation::fromSubtopic(topic, subtopicId);
        if (!outcome.reachedTopic) topic.rebuildSummary();
    });
    mindmap()->save();
    finishPropagation(outcome, branchId, triggerRefinement, forceRefinement);
}

void TopicUpkeep::propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId,
                                                    bool triggerRefinement, bool scheduleRefresh) {
    const auto b = topicIndex(branchId);
    if (!b) return;
    const auto& nodes = mindmap()->branches()[*b].siteNodes;
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const SiteNode& n) { return n.id == siteNodeId; });
    if (node == nodes.end()) return;
    // The node with its children, its ancestors, its subtopics and the topic, in turn.
    summary_propagation::Outcome outcome;
    mindmap()->editBranch(*b, [&](Branch& topic) {
        logDetailLine("🔍 [Propagate] Propagating summary from SiteNode '" + node->url().effectiveHost() +
                      "' (branch: " + topic.name + ")");
        outcome = summary_propagation::fromSiteNode(topic, siteNodeId);
    });
    finishPropagation(outcome, branchId, triggerRefinement, false);
    if (!scheduleRefresh) return;
    // Only a node still live asks for fresh suggestions: its topic's, and its subtopic's.
    const auto again = mindmap()->branchIndex(branchId);
    if (!again) return;
    const auto& live = mindmap()->branches()[*again].siteNodes;
    const auto held = std::find_if(live.begin(), live.end(), [&](const SiteNode& n) { return n.id == siteNodeId; });
    if (held == live.end() || !held->isLive()) return;
    const auto subtopicId = held->subtopicId;
    parts_.suggestions.scheduleSuggestionRefresh(branchId, std::nullopt, false);
    if (subtopicId) parts_.suggestions.scheduleSuggestionRefresh(branchId, subtopicId, false);
    parts_.suggestions.scheduleChatSuggestionRefresh(branchId, false, TopicSuggestions::kChatSuggestionDebounceSeconds);
}

void TopicUpkeep::finishPropagation(const summary_propagation::Outcome& outcome, const Uuid& branchId,
                                         bool triggerRefinement, bool forceFirst) {
    if (!triggerRefinement) return;
    // Each subtopic passed is named again from what it now holds; a parent that names
    // itself anew has an older name than its own content.
    bool force = forceFirst;
    for (const auto& id : outcome.subtopics) {
        subtopics_.requestSubtopicRefinement(id, branchId, force);
        force = false;
    }
    queueBranchForRefinement(branchId);
}

}  // namespace ombrel
