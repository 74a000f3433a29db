// TL;DR: a short AI summary of the page on screen, generated from its visible text on
// request and kept on the page's record, so asking again shows it at once.

#include "ViewModels/Upkeep/TLDRCardModel.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicLookups.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/AIText.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"
#include "ViewModels/Upkeep/TLDRSetupMarker.h"

namespace ombrel {

using platform::logLine;

namespace {

// The page's visible text, read in the program's own script world (the page's scripts
// cannot stand in for it) and bounded there.
constexpr const char* kTLDRBodyScript = "(document.body ? String(document.body.innerText) : '').slice(0, 20000)";

constexpr const char* kTLDRWebPagesOnlyText = "A TL;DR is made of web pages only: this page stays on your computer.";
constexpr const char* kTLDRSetupText =
    "TL;DR summaries are AI-powered. Set up an OpenAI or Anthropic account to use this feature.";

}  // namespace

TLDRCardModel::TLDRCardModel(TopicUpkeepHost& host, UpkeepParts parts) : host_(host), parts_(parts) {}

std::optional<Url> TLDRCardModel::tldrPageURL() const {
    const auto view = host_.pageOnScreen();
    return view ? view->url() : std::nullopt;
}

void TLDRCardModel::toggleTLDR() {
    if (isTLDRVisible.get()) {
        isTLDRVisible = false;
        return;
    }
    const auto url = tldrPageURL();
    if (!url) return;
    if (const auto& node = host_.currentSiteNode())
        if (const auto page = node->findPage(*url); page && page->tldrSummary) {
            currentTLDRSummary = page->tldrSummary;
            currentTLDRURL = url;
            isTLDRVisible = true;
            return;
        }
    generateTLDR(url);
}

void TLDRCardModel::generateTLDR(std::optional<Url> url) {
    if (!url) url = tldrPageURL();
    if (!url) return;
    // A local file or one of the program's own pages is never sent to a backend.
    if (!AIText::isAnalysablePage(*url)) {
        currentTLDRSummary = std::string(kTLDRWebPagesOnlyText);
        currentTLDRURL = url;
        isTLDRVisible = true;
        return;
    }
    const auto backend = parts_.ai.current();
    if (!backend) {
        currentTLDRSummary = std::string(chrome::tldr_card::kSetupMarker) + kTLDRSetupText;
        isTLDRVisible = true;
        return;
    }
    // The page the summary belongs to is fixed now: it is stored there even when the
    // user has gone on to another page by the time it arrives.
    TLDRTarget target{*url, std::nullopt, std::nullopt};
    if (const auto& node = host_.currentSiteNode())
        if (const auto page = node->findPage(*url)) {
            target.siteNodeId = node->id;
            target.pageId = page->id;
        }
    currentTLDRSummary = std::nullopt;
    isGeneratingTLDR = true;
    isTLDRVisible = true;
    currentTLDRURL = url;
    platform::spawn(runTLDRGeneration(backend, std::move(target), ++tldrGeneration_));
}

platform::Task<void> TLDRCardModel::runTLDRGeneration(std::shared_ptr<AIBackend> backend, TLDRTarget target,
                                                         std::uint64_t generation) {
    const auto alive = tldrAlive_.token();
    std::optional<std::string> summary;
    std::string failure;
    const auto view = host_.pageOnScreen();
    if (!view) {
        failure = "No page is on screen";
    } else {
        auto reading = platform::awaitCallback<platform::JavaScriptResult>(
            [view](std::function<void(platform::JavaScriptResult)> done) {
                view->evaluateJavaScript(kTLDRBodyScript, std::string(PageScriptMessageRouter::kIsolatedWorld),
                                         std::move(done));
            });
        const platform::JavaScriptResult body = co_await reading;
        if (alive.expired()) co_return;
        if (!body.ok()) {
            failure = *body.error;
        } else {
            const std::string text = body.value.is_string()
                                         ? unicode::boundedPrefix(body.value.get<std::string>(), kMaxTLDRBodyCharacters,
                                                                  4 * kMaxTLDRBodyCharacters)
                                         : std::string();
            std::exception_ptr error;
            try {
                auto summarizing = backend->summarizePage(target.url, text);
                summary = co_await summarizing;
            } catch (...) {
                error = std::current_exception();
            }
            if (alive.expired()) co_return;
            if (error) failure = platform::errorDescription(error);
        }
    }
    // A newer request took the card over: this answer is dropped.
    if (generation != tldrGeneration_) co_return;
    isGeneratingTLDR = false;
    if (summary) {
        currentTLDRSummary = *summary;
        cacheTLDRSummary(*summary, target);
    } else {
        currentTLDRSummary = "Failed to generate summary: " + failure;
        logLine("📝 TL;DR: failed to generate");
        platform::logDetailLine("📝 TL;DR: generation failure: " + failure);
    }
}

void TLDRCardModel::cacheTLDRSummary(const std::string& summary, const TLDRTarget& target) {
    auto* const graph = host_.mindmap();
    if (!graph) return;
    // The page asked about, else (nothing was on record then) the page of the site
    // node on screen now with the same identity.
    std::optional<Uuid> siteNodeId = target.siteNodeId;
    if (!siteNodeId)
        if (const auto& node = host_.currentSiteNode()) siteNodeId = node->id;
    if (!siteNodeId) return;
    const auto at = topic_lookups::findSiteNodeAt(graph->branches(), *siteNodeId);
    if (!at) return;
    const auto& pages = topic_lookups::siteNodeAt(graph->branches(), *at).pages;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const bool isTarget =
            target.pageId ? pages[p].id == *target.pageId : pages[p].url.matchesForPageIdentity(target.url);
        if (!isTarget) continue;
        const Uuid pageId = pages[p].id;
        graph->updatePage(static_cast<long long>(at->branch), static_cast<long long>(at->node),
                          static_cast<long long>(p), [&](Page& page) { page.tldrSummary = summary; });
        parts_.capture.pageTextChanged(*siteNodeId, pageId);
        graph->save();
        return;
    }
}

void TLDRCardModel::refreshTLDR() {
    const auto url = currentTLDRURL.get();
    if (!url) return;
    currentTLDRSummary = std::nullopt;
    generateTLDR(url);
}

void TLDRCardModel::hideTLDRIfDifferentURL(const Url& url) {
    const auto shown = currentTLDRURL.get();
    if (!isTLDRVisible.get() || !shown || shown->matchesForPageIdentity(url)) return;
    isTLDRVisible = false;
    currentTLDRSummary = std::nullopt;
    currentTLDRURL = std::nullopt;
}

}  // namespace ombrel
