// Analysis of the pages the user visits and their filing into the map: a page is
// analysed once its navigation settled, and the answer updates its site node where
// it stands, names a topic still waiting for its name, or files the page afresh in
// the topic the analysis chose. A site node that leaves its topic is closed there
// (its pages stay in the timeline) and the page goes on under a new id.

#include "ViewModels/Filing/PageFiler.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Filing/PageFilerHost.h"
#include "ViewModels/MCP/AgentPageTitles.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Shared/ProbeDestination.h"
#include "ViewModels/Shared/TopicNaming.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using platform::Task;

namespace {

/// The title the analysis gives the node's page at `url`: its own, unless an agent wrote
/// the page's title, which is kept.
std::string analysedPageTitle(const SiteNode& node, const Url& url, const std::string& title) {
    for (const auto& page : node.pages)
        if (page.isLive() && page.url.matchesForPageIdentity(url))
            return agent_page_titles::holds(page.id) ? page.title : title;
    return title;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

struct NodePlace {
    std::size_t branch;
    std::size_t node;
};

std::optional<NodePlace> placeOfNode(const std::vector<Branch>& branches, const Uuid& siteNodeId,
                                     std::optional<Uuid> inBranch = std::nullopt) {
    const auto at = topic_lookups::findSiteNodeAt(branches, siteNodeId, false, [&](const Branch& topic) {
        return !inBranch || topic.id == *inBranch;
    });
    if (!at) return std::nullopt;
    return NodePlace{at->branch, at->node};
}

}  // namespace

PageFiler::PageFiler(PageFilerHost& host, Parts parts) : host_(host), parts_(parts) {}

Task<PageAnalysisQueue::Answer> PageFiler::queuedPageAnalysis(Url url, std::string html, std::string title,
                                                              std::string metaDescription) {
    return parts_.ai.queuedPageAnalysis(std::move(url), std::move(html), std::move(title), std::move(metaDescription));
}

PageFiler::~PageFiler() { pagesReady_.disconnect(); }

void PageFiler::followPagesReadyForFiling() {
    pagesReady_.disconnect();
    pagesReady_ = parts_.upkeep.pageReadyForFiling().connect(
        [this](const Url& url, const std::string& html, const std::string& title, const Uuid& siteNodeId,
               const Uuid& branchId, const std::string& description) {
            platform::spawn(analyzePage(url, html, title, siteNodeId, branchId, description));
        });
}

Task<void> PageFiler::analyzePage(Url url, std::string html, std::string title,
                                         std::optional<Uuid> existingPageId, std::optional<Uuid> existingBranchId,
                                         std::string metaDescription) {
    using page_filing::RecentAnalyses;
    const auto alive = namingAlive_.token();
    if (!host_.mindmap()) co_return;
    const auto decision = recentlyAnalyzedURLs_.admit(url, platform::Scheduler::main().monotonicNow());
    if (decision.verdict == RecentAnalyses::Verdict::sameAddress) {
        logLine("⏭️  Skipping duplicate analysis for: " + url.redactedForLog() + " (analyzed " +
                secondsText(decision.elapsed) + "s ago)");
        co_return;
    }
    if (decision.verdict == RecentAnalyses::Verdict::sameHost) {
        logLine("⏭️  Skipping duplicate analysis for host: " + url.host().value_or("") + " (analyzed " +
                secondsText(decision.elapsed) + "s ago)");
        co_return;
    }
    if (probe::isRedirectPage(url, title)) {
        logLine("⏭️  Skipping redirect page: " + url.redactedForLog());
        co_return;
    }
    const page_filing::TrackedIds ids{existingPageId, existingBranchId,
                                      page_filing::parentOf(host_.mindmap()->branches(), existingPageId)};
    const std::string fallback = topic_naming::fallbackName(url);

    // Only a web page goes to a backend: a local file, a "data:" address or one of the
    // program's own pages is filed as with no backend.
    if (!AIText::isAnalysablePage(url) || !parts_.ai.ensure()) {
        logDetailLine("⚠️  No AI backend (or not a web page), using search term as topic: " + fallback);
        const auto chosen = page_filing::topicWithoutAnalysis(host_.mindmap()->branches(), ids);
        const auto holder = updatePageInMindmap(url, title, fallback, ids.parentId, existingPageId, existingBranchId,
                                                chosen, std::nullopt);
        // A web page filed while no AI answered: its topic is named once one does.
        if (holder && AIText::isAnalysablePage(url)) parts_.upkeep.noteNamedWithoutAI(*holder);
        notePageTextChanged(holder, url);
        co_return;
    }

    auto asking = queuedPageAnalysis(url, std::move(html), title, std::move(metaDescription));
    const auto analysis = co_await asking;
    // The map may have changed meanwhile: everything below is looked up again by id.
    if (alive.expired() || !host_.mindmap()) co_return;

    if (!analysis) {
        logLine("❌ Error analyzing page " + url.redactedForLog() + ": using the fallback topic");
        const auto chosen = page_filing::topicWithoutAnalysis(host_.mindmap()->branches(), ids);
        const auto holder = updatePageInMindmap(url, title, fallback, ids.parentId, existingPageId, existingBranchId,
                                                chosen, std::nullopt);
        if (holder) {
            parts_.upkeep.queueBranchForRefinement(*holder);
            parts_.upkeep.noteNamedWithoutAI(*holder);
        }
        notePageTextChanged(holder, url);
        co_return;
    }

    logDetailLine("✅ AI analysis complete: topic '" + analysis->topic + "', matching branch: " +
                  (analysis->matchingBranchId ? "YES" : "NO (new branch)"));
    const auto chosen = page_filing::topicAfterAnalysis(host_.mindmap()->branches(), ids, analysis->matchingBranchId);
    // The page keeps its own title: the reply names its topic and describes it.
    const auto holder = updatePageInMindmap(url, title, analysis->topic, ids.parentId, existingPageId,
                                            existingBranchId, chosen, topic_naming::replySummary(*analysis));
    if (holder && existingPageId) parts_.upkeep.propagateSummaryFromSiteNode(*existingPageId, *holder, true, true);
    notePageTextChanged(holder, url);
}

void PageFiler::notePageTextChanged(const std::optional<Uuid>& topicId, const Url& url) {
    if (!topicId || !host_.mindmap()) return;
    const auto b = host_.mindmap()->branchIndex(*topicId);
    if (!b) return;
    std::vector<std::pair<Uuid, Uuid>> changed;  // site node, page: the host may change the map
    for (const auto& node : host_.mindmap()->branches()[*b].siteNodes) {
        if (!node.isLive()) continue;
        for (const auto& page : node.pages)
            if (page.isLive() && page.url.matchesForPageIdentity(url)) changed.emplace_back(node.id, page.id);
    }
    for (const auto& [siteNodeId, pageId] : changed) parts_.capture.pageTextChanged(siteNodeId, pageId);
}

std::optional<Uuid> PageFiler::updatePageInMindmap(const Url& url, const std::string& title,
                                                          const std::string& topic, const std::optional<Uuid>& parentId,
                                                          const std::optional<Uuid>& existingPageId,
                                                          const std::optional<Uuid>& existingBranchId,
                                                          const std::optional<Uuid>& targetBranchId,
                                                          const std::optional<std::string>& description) {
    if (!host_.mindmap()) return std::nullopt;
    auto& graph = *host_.mindmap();
    // A blank topic text never names anything: the address's fallback does.
    const std::string name = topic_naming::storedName(topic, url);

    // 1. The site node was closed while the page was analysed.
    if (existingPageId && !placeOfNode(graph.branches(), *existingPageId)) {
        logLine("⚠️ updatePageInMindmap: Page " + existingPageId->toString() + " was deleted (stale analysis), aborting");
        return std::nullopt;
    }

    // 2. A topic still waiting for its name takes the analysed one and keeps the page.
    if (!parentId && existingBranchId) {
        if (const auto b = graph.branchIndex(*existingBranchId);
            b && graph.branches()[*b].awaitsName()) {
            const auto held = existingPageId ? placeOfNode(graph.branches(), *existingPageId, existingBranchId)
                                             : std::nullopt;
            std::optional<Uuid> freshId;
            graph.editBranch(*b, [&](Branch& branch) {
                branch.name = name;
                branch.pendingNaming = false;
                if (held) {
                    auto& node = branch.siteNodes[held->node];
                    node.applyAnalysis(name, url, analysedPageTitle(node, url, title), description);
                } else {
                    auto fresh = page_filing::freshSiteNode(graph.branches(), url, title, name, std::nullopt,
                                                            existingPageId, std::nullopt);
                    freshId = fresh.id;
                    branch.siteNodes.insert(branch.siteNodes.begin(), std::move(fresh));
                }
            });
            logDetailLine("🔄 Renamed branch from 'Loading...' to: " + name);
            if (freshId) graph.persistSiteNodeOrder(*existingBranchId);
            if (existingPageId) {
                const auto current = host_.currentSiteNode();
                if (current && current->id == *existingPageId)
                    if (const auto now = placeOfNode(graph.branches(), *existingPageId, existingBranchId))
                        host_.setCurrentSiteNode(graph.getSiteNode(static_cast<long long>(now->branch),
                                                              static_cast<long long>(now->node)));
                parts_.upkeep.propagateSummaryFromSiteNode(*existingPageId, *existingBranchId, true, false);
            }
            graph.save();
            return existingBranchId;
        }
    }

    // 3. Without both ids the page is placed afresh.
    if (!existingPageId || !existingBranchId)
        logLine("⚠️ Could not find existing page by ID - branch tracking may be inconsistent");

    // 4. The analysis keeps the page in its topic: updated where it stands.
    if (existingPageId && existingBranchId && targetBranchId == existingBranchId) {
        if (const auto at = placeOfNode(graph.branches(), *existingPageId, existingBranchId)) {
            graph.editBranch(at->branch, [&](Branch& branch) {
                auto& node = branch.siteNodes[at->node];
                node.applyAnalysis(name, url, analysedPageTitle(node, url, title), description);
            });
            const auto current = host_.currentSiteNode();
            if (current && current->id == *existingPageId)
                host_.setCurrentSiteNode(
                    graph.getSiteNode(static_cast<long long>(at->branch), static_cast<long long>(at->node)));
            graph.save();
            return existingBranchId;
        }
    }

    // 5. The page leaves its topic: the old site node is closed there (the timeline keeps
    // it and its pages); a topic left with nothing but the placeholder name is closed too.
    std::optional<MovedBinding> moved;
    if (existingBranchId && existingPageId) {
        if (const auto b = graph.branchIndex(*existingBranchId)) {
            graph.editBranch(*b, [&](Branch& branch) {
                for (auto& node : branch.siteNodes) {
                    if (node.id != *existingPageId || !node.isLive()) continue;
                    for (const auto& page : node.pages)
                        if (page.isLive() && page.url.matchesForPageIdentity(url)) {
                            moved = MovedBinding{node.id, page.id, page.boundWebViewId};
                            break;
                        }
                    if (!moved) moved = MovedBinding{node.id, std::nullopt, std::nullopt};
                    node.softDelete();
                    node.clearWebViewBindings();
                }
                logDetailLine("🗑️  Closed old temporary page in branch: " + branch.name);
                if (branch.awaitsName() && branch.activeSiteNodes().empty() && branch.isLive()) {
                    branch.deletedAt = Date::now();
                    logLine("🗑️  Closed empty 'Loading...' branch");
                }
            });
        }
    }
    return placeAnalysedPage(url, title, name, parentId, existingPageId, existingBranchId, targetBranchId,
                             description, moved);
}

std::optional<Uuid> PageFiler::placeAnalysedPage(const Url& url, const std::string& title,
                                                        const std::string& topic, const std::optional<Uuid>& parentId,
                                                        const std::optional<Uuid>& existingPageId,
                                                        const std::optional<Uuid>& existingBranchId,
                                                        const std::optional<Uuid>& targetBranchId,
                                                        const std::optional<std::string>& description,
                                                        const std::optional<MovedBinding>& moved) {
    auto& graph = *host_.mindmap();
    auto fresh = page_filing::freshSiteNode(graph.branches(), url, title, topic, parentId, existingPageId, description);
    const Uuid freshId = fresh.id;
    const bool currentWasAnalysed = [&] {
        const auto current = host_.currentSiteNode();
        return current ? std::optional<Uuid>(current->id) == existingPageId : !existingPageId.has_value();
    }();
    std::optional<Uuid> result;
    std::optional<Uuid> landedIn;  // the site node that now holds the page

    // A parent link stays inside one topic: a parent the landing topic lacks is none.
    auto keepParentIn = [&](const std::optional<Uuid>& topicId) {
        if (fresh.parentId && (!topicId || !placeOfNode(graph.branches(), *fresh.parentId, topicId)))
            fresh.parentId.reset();
    };
    if (const auto target = targetBranchId ? graph.branchIndex(*targetBranchId) : std::nullopt) {
        keepParentIn(targetBranchId);
        graph.addSiteNodeToBranch(*targetBranchId, std::move(fresh));
        result = targetBranchId;
        landedIn = freshId;
    } else if (const auto box = existingBranchId
                                    ? site_node_lookups::findPageByDomainInBranchExcluding(graph, url, *existingBranchId,
                                                                                     existingPageId)
                                    : std::nullopt) {
        logLine("🔄 RACE FIX: Domain box already exists for " +
                (url.isFileUrl() ? std::string("filesystem") : url.host().value_or("")) +
                " in same branch, merging instead of creating duplicate");
        if (!box->findPage(url)) {
            if (const auto at = placeOfNode(graph.branches(), box->id, existingBranchId)) {
                graph.editBranch(at->branch, [&](Branch& branch) { (void)branch.siteNodes[at->node].addPage(url, title); });
                logLine("📝 Added URL to existing domain box: " + url.redactedForLog());
                parts_.upkeep.propagateSummaryFromSiteNode(box->id, *existingBranchId, true, false);
            }
        }
        if (currentWasAnalysed)
            if (const auto at = placeOfNode(graph.branches(), box->id, existingBranchId))
                host_.setCurrentSiteNode(
                    graph.getSiteNode(static_cast<long long>(at->branch), static_cast<long long>(at->node)));
        host_.recomputePageFlow();
        result = existingBranchId;
        landedIn = box->id;
    } else {
        keepParentIn(page_filing::liveTopicNamed(graph.branches(), topic, graph.currentMapId.get()));
        addPageToMindmap(std::move(fresh), topic);
        // The topic of that name in the map the page was filed into.
        result = page_filing::liveTopicNamed(graph.branches(), topic, graph.currentMapId.get());
        landedIn = freshId;
    }

    if (moved && landedIn) keepWebViewOnRefiledPage(*moved, *landedIn, url);
    if (existingPageId && currentWasAnalysed && landedIn) {
        if (const auto at = placeOfNode(graph.branches(), *landedIn))
            host_.setCurrentSiteNode(graph.getSiteNode(static_cast<long long>(at->branch), static_cast<long long>(at->node)));
    }
    graph.save();
    return result;
}

void PageFiler::keepWebViewOnRefiledPage(const MovedBinding& moved, const Uuid& siteNodeId, const Url& url) {
    auto& graph = *host_.mindmap();
    const auto at = placeOfNode(graph.branches(), siteNodeId);
    if (!at) return;
    std::optional<Uuid> pageId;
    graph.editBranch(at->branch, [&](Branch& branch) {
        for (auto& page : branch.siteNodes[at->node].pages)
            if (page.isLive() && page.url.matchesForPageIdentity(url)) {
                if (moved.boundWebViewId) page.boundWebViewId = moved.boundWebViewId;
                pageId = page.id;
                break;
            }
    });
    if (moved.siteNodeId == siteNodeId) return;
    // Back and Forward, and the web view showing the page, follow it to its new place.
    std::unordered_map<Uuid, Uuid> pages;
    if (moved.pageId && pageId) pages[*moved.pageId] = *pageId;
    pagesRefiled_.emit({{moved.siteNodeId, siteNodeId}}, pages);
}

Task<void> PageFiler::refreshPageSummary(std::string content, Url url, Uuid siteNodeId, Uuid pageId) {
    const auto alive = namingAlive_.token();
    if (!AIText::isAnalysablePage(url) || !parts_.ai.ensure() || !host_.mindmap()) co_return;
    // What the record holds stands for the page when the user limits what the AI sees.
    std::string title, description;
    if (const auto at = placeOfNode(host_.mindmap()->branches(), siteNodeId))
        for (const auto& page : host_.mindmap()->branches()[at->branch].siteNodes[at->node].pages)
            if (page.id == pageId) {
                title = page.title;
                description = page.description.value_or("");
                break;
            }
    // A reload asks again: the answer to an earlier analysis of the page is not reused.
    // The markup is cut between characters: the request is JSON, which takes only whole UTF-8.
    auto asking = parts_.ai.requestPageAnalysis(url, AIText::boundedUtf8(content, kMaxAnalysedMarkupBytes),
                                            std::move(title), std::move(description));
    const auto analysis = co_await asking;
    if (alive.expired() || !host_.mindmap()) co_return;
    if (!analysis) {
        logLine("❌ refreshPageSummary failed for " + url.redactedForLog());
        co_return;
    }
    const auto summary = topic_naming::replySummary(*analysis);
    if (!summary) {
        logLine("⚠️ refreshPageSummary: the backend returned an empty summary");
        co_return;
    }
    logDetailLine("✅ refreshPageSummary: Got summary: " + unicode::prefixCharacters(*summary, 80));
    const auto at = placeOfNode(host_.mindmap()->branches(), siteNodeId);
    if (!at) {
        logLine("⚠️ refreshPageSummary: SiteNode " + siteNodeId.toString() + " not found");
        co_return;
    }
    const Uuid branchId = host_.mindmap()->branches()[at->branch].id;
    host_.mindmap()->editBranch(at->branch,
                         [&](Branch& topic) { topic.siteNodes[at->node].updatePageDescription(pageId, *summary); });
    parts_.upkeep.propagateSummaryFromSiteNode(siteNodeId, branchId, true, true);
    parts_.capture.pageTextChanged(siteNodeId, pageId);
    host_.mindmap()->save();
}

void PageFiler::addPageToMindmap(SiteNode siteNode, const std::string& branchName) {
    if (!host_.mindmap()) return;
    auto shown = siteNode;
    host_.mindmap()->addSiteNodeToBranchByName(branchName, std::move(siteNode));
    host_.setCurrentSiteNode(std::move(shown));
    host_.mindmap()->save();
}

}  // namespace ombrel
