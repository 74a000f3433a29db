// Topic summaries: the live pages of a topic are read (from their live web views, or
// by a hidden web view that loads the page), summarised page by page by the AI backend
// and reduced into one digest, which is rendered, stored and shown in the topic's pinned
// summary page ("ombrel-doc://topic-summary/<topic id>"). The documents are served to
// every web view by the one "ombrel-doc" handler made here.

#include "ViewModels/Upkeep/TopicSummaries.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/Config.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UnicodeText.h"
#include "Platform/UserContent.h"
#include "Platform/WebViewPlatform.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/AIText.h"
#include "Services/TopicSummary/OmbrelDocSchemeHandler.h"
#include "Models/OmbrelDocURL.h"
#include "Services/TopicSummary/TopicSummaryPrompts.h"
#include "Services/TopicSummary/TopicSummaryRenderer.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Sharing/PublishUploader.h"
#include "Sharing/WebAddressSetting.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Shared/DocumentAction.h"
#include "ViewModels/Shared/DocumentWebViews.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logLine;

namespace {

/// Whether an address is the summary document of the topic `branchId`.
bool showsTopicSummary(const Url& address, const Uuid& branchId) {
    return TopicSummaryStore::branchIdFromDocumentURL(address) == branchId;
}

// Stands in as a page's summary when the backend gave none and the page has no stored text either,
// so the source still has something to list in the prompt and the digest.
constexpr const char* kNoSummary = "(no summary available)";
constexpr std::size_t kSummaryTextCharacters = 14000;
// Text must be longer than this to count as read: a page with exactly 80 characters is treated as
// unreadable, one with 81 goes to the backend.
constexpr std::size_t kReadableTextCharacters = 80;
constexpr int kReduceTokens = 4000;

// Used as the title of a page without one and as the name shown for an unreadable page. An address
// without a host gives an empty label.
std::string hostLabel(const Url& url) {
    if (url.isFileUrl()) return "filesystem";
    return url.host().value_or("");
}

bool isAppDocument(const Url& url) { return url.scheme() == "ombrel-doc"; }

/// The pages a summary reads: the active web pages of the topic's live site nodes, in
/// order. The program's own documents (the summary page among them) and local files are
/// never sent to a backend.
std::vector<Page> candidatePages(const Branch& branch) {
    // The pages are copied, so the list stays as it was at the start of the run even when the map
    // changes while the run waits for web views and the backend.
    std::vector<Page> pages;
    for (const auto& node : branch.siteNodes) {
        if (node.deletedAt) continue;
        for (const auto& page : node.activePages())
            if (AIText::isAnalysablePage(page.url)) pages.push_back(page);
    }
    return pages;
}

}  // namespace

// What one page contributes to the digest. A page that is left out has no result at all; a page
// with `unreadableHost` set is still a source, but its text could not be read and its summary is
// the stored one or the placeholder.
struct TopicSummaries::SummaryMapResult {
    std::size_t index = 0;
    TopicSummarySource source;
    std::optional<std::string> unreadableHost;
};

TopicSummaries::TopicSummaries(TopicUpkeepHost& host, UpkeepParts parts, std::unique_ptr<TopicSummaryStore> store)
    : host_(host), parts_(parts), topicSummaryStore_(std::move(store)) {
    // The handler is shared and may be asked for a document after this object is gone, so it holds
    // a liveness token and answers with nothing instead of touching `this`.
    ombrelDocHandler_ = std::make_shared<OmbrelDocSchemeHandler>(
        [this, alive = alive_.token()](const OmbrelDocURL& document, std::function<void(std::optional<std::string>)> answer) {
            if (alive.expired()) return answer(std::nullopt);
            serveOmbrelDoc(document, std::move(answer));
        });
}

TopicSummaries::~TopicSummaries() = default;

MindmapGraph* TopicSummaries::mindmap() const { return host_.mindmap(); }

// Agent pages are handed to the `agentPageDocuments` callback; other documents are read from the
// summary store and dressed up before they are answered. When the source needed is not set, the
// answer is empty.
void TopicSummaries::serveOmbrelDoc(const OmbrelDocURL& document, std::function<void(std::optional<std::string>)> answer) {
    if (document.kind == OmbrelDocURL::Kind::agentPage) {
        if (!agentPageDocuments) return answer(std::nullopt);
        return agentPageDocuments(document.id, std::move(answer));
    }
    if (!topicSummaryStore_) return answer(std::nullopt);
    const Uuid branchId = document.id;
    // These two lookups run when the store has answered, not now, so the toolbar tells the state
    // at that moment. Both reach into `this` and may be called only after the liveness check in
    // the callback.
    const auto inFlight = [this](const Uuid& id) { return topicSummariesInFlight.count(id) > 0; };
    const auto failure = [this](const Uuid& id) -> std::optional<std::string> {
        const auto found = regenerationFailures.find(id);
        return found == regenerationFailures.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    topicSummaryStore_->read(branchId, [branchId, answer = std::move(answer), alive = alive_.token(), inFlight,
                                        failure](std::optional<std::string> html,
                                                                             std::optional<TopicSummaryRecord> record) {
        // What a summary shows comes with the program, also in one stored long ago.
        if (html) html = TopicSummaryRenderer::withShippedAssets(std::move(*html));
        // A digest gets its toolbar afresh from the record; other documents as stored.
        if (html && record) {
            // Publishing is offered once a publishing service is set.
            std::optional<TopicSummaryPublishState> state;
            // Without a service `state` stays empty. With one, a record without a public address
            // gets the default state, and a published record counts as stale or current depending
            // on `hasUnpublishedChanges`.
            if (sharing::webAddressSetting(platform::DefaultsStore::standard(), sharing::PublishUploader::kServiceAddressKey))
                state = !record->publishedURL ? TopicSummaryPublishState{}
                                              : TopicSummaryPublishState{record->hasUnpublishedChanges()
                                                                             ? TopicSummaryPublishState::Kind::publishedStale
                                                                             : TopicSummaryPublishState::Kind::published,
                                                                         record->publishedURL};
            std::string toolbar =
                TopicSummaryRenderer::toolbar(branchId, state, record->generatedAt, record->sourcePageCount);
            // Has to come before the notices, which read this object's maps. A running generation
            // takes precedence over a failure note, so the two notices are not shown together.
            if (alive.expired()) return answer(std::nullopt);
            if (inFlight(branchId)) toolbar += "\n" + TopicSummaryRenderer::statusNotice("Making a new summary\u2026", false);
            else if (const auto failed = failure(branchId))
                toolbar += "\n" + TopicSummaryRenderer::statusNotice(
                                      "Couldn't make a new summary: " + *failed + " This is the last summary made.", true);
            html = TopicSummaryRenderer::withToolbar(std::move(*html), toolbar);
        }
        answer(std::move(html));
    });
}

// The TL;DR summary is preferred to the page's description, and a text of white space alone counts
// as missing. With a `tldrSummary` of two spaces and a `description` of " A guide ", the result is
// "A guide".
std::optional<std::string> TopicSummaries::storedSummary(const Page& page) {
    for (const auto* text : {&page.tldrSummary, &page.description}) {
        if (!*text) continue;
        auto trimmed = unicode::trimWhitespaceAndNewlines(**text);
        if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

// Starts a generation and returns at once. A request for a topic whose generation is still running
// is ignored, as is one for a topic that is unknown or deleted.
void TopicSummaries::generateTopicSummary(const Uuid& branchId) {
    if (!mindmap() || topicSummariesInFlight.count(branchId)) return;
    const auto index = mindmap()->branchIndex(branchId);
    if (!index || mindmap()->branches()[*index].deletedAt) return;
    // A copy, because the run is suspended many times and the map's list of topics may change
    // meanwhile. The run therefore works with the name and pages the topic had when it was asked
    // for.
    Branch branch = mindmap()->branches()[*index];
    auto backend = parts_.ai.current();
    // A backend without the full capability is treated like no backend: the setup flag is cleared
    // and the wizard asked for. The topic is not marked as in flight yet, so there is nothing to
    // undo.
    if (!backend || !backend->isAvailable() || backend->capability() != AIBackendCapability::full) {
        SettingsManager::shared().hasCompletedAISetup = false;
        platform::NotificationCenter::defaultCenter().post(notifications::showAISetupWizard);
        return;
    }
    // Marked before the task is spawned, so a second request arriving right after this one is
    // already refused. The old failure goes too, since the new run decides what the toolbar says.
    topicSummariesInFlight.insert(branchId);
    regenerationFailures.erase(branchId);
    platform::spawn([this, alive = alive_.token(), branch = std::move(branch), backend]() -> platform::Task<void> {
        if (alive.expired()) co_return;
        std::string failure;
        try {
            auto run = runTopicSummaryGeneration(branch, backend);
            co_await run;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (alive.expired()) co_return;
        if (!failure.empty()) {
            // Names and the backend's error text stay in the detail log.
            logLine("📄 Topic summary failed for " + branch.id.toString());
            platform::logDetailLine("📄 Topic summary FAILED for " + branch.name + ": " + failure);
            // A summary made before stays as it was (what a share publishes), with the
            // failure beside it; without one, the page says why there is none.
            auto stored = topicSummaryStore_->record(branch.id);
            const auto earlier = co_await stored;
            if (alive.expired()) co_return;
            // A record exists once a generation has been completed, so it tells whether there is
            // an earlier digest to keep. If so, the failure is only remembered for the toolbar;
            // otherwise an error document takes the place of the progress page.
            if (earlier) {
                regenerationFailures[branch.id] = failure;
            } else {
                try {
                    auto saved = topicSummaryStore_->saveHTML(
                        TopicSummaryRenderer::errorDocument(branch.name, branch.id, failure), branch.id);
                    co_await saved;
                } catch (const std::exception&) {
                    // The page keeps the document it had; the log line stays.
                }
                if (alive.expired()) co_return;
            }
            // The mark has to go before the reload: `serveOmbrelDoc` checks it first and would
            // otherwise announce a new summary in the making instead of the failure.
            topicSummariesInFlight.erase(branch.id);
            reloadSummaryWebView(branch.id);
            co_return;
        }
        topicSummariesInFlight.erase(branch.id);
    });
}

// One run: show the summary page, summarise the pages in parallel, reduce the results into a
// digest, save it and record it. Failures leave as exceptions, which `generateTopicSummary`
// catches and reports. The arguments are taken by value because the coroutine outlives the call,
// and after a wait `alive` is checked before members are used again.
platform::Task<void> TopicSummaries::runTopicSummaryGeneration(Branch branch, std::shared_ptr<AIBackend> backend) {
    const auto alive = alive_.token();
    const Url documentURL = TopicSummaryStore::documentURL(branch.id);
    const auto pages = candidatePages(branch);
    // Thrown before anything is saved or added, so an empty topic does not get a summary page from
    // this step.
    if (pages.empty()) throw AIBackendError::invalidResponse("topic has no pages");

    // A summary made before is kept until the new one is ready (its toolbar says a new
    // one is being made); only a topic without one shows the progress page.
    auto earlier = topicSummaryStore_->record(branch.id);
    const auto previous = co_await earlier;
    if (alive.expired()) co_return;
    if (!previous) {
        auto progress = topicSummaryStore_->saveHTML(
            TopicSummaryRenderer::progressDocument(branch.name, static_cast<int>(pages.size())), branch.id);
        co_await progress;
        if (alive.expired()) co_return;
    }
    auto ensured = ensureSummaryPage(branch.id, branch.name, documentURL);
    const Uuid pageId = co_await ensured;
    if (alive.expired()) co_return;
    // The page is brought up first and then reloaded, so a view that already had this address open
    // also fetches the progress page or the toolbar with its notice.
    displaySummaryPage(branch.id, pageId);
    reloadSummaryWebView(branch.id);

    // Map: a sliding window of page tasks; each result lands at its page's place.
    struct Window {
        // One slot for each page, in page order whatever order the tasks end in. A slot stays
        // empty for a page that is left out.
        std::vector<std::optional<SummaryMapResult>> results;
        // Index of the next page to start; equal to the number of pages when none is left.
        std::size_t next = 0;
        // Tasks that have not ended, plus one while the first ones are being launched. The step
        // may end only when this is zero.
        std::size_t running = 0;
        // Starts the task of one page. It holds the window that owns it, a cycle that has to be
        // broken when the step ends.
        std::function<void(std::size_t)> start;
        std::function<void(bool)> finished;
    };
    auto window = std::make_shared<Window>();
    window->results.resize(pages.size());
    // `pages` can be captured by reference because it lives in this coroutine's frame, which stays
    // suspended here until `finished` is called. Each task takes its own copy of its page.
    auto mapped = platform::awaitCallback<bool>([&](std::function<void(bool)> done) {
        window->finished = std::move(done);
        // Ends the step once nothing runs and nothing is left to start.
        const auto settle = [window] {
            if (window->running > 0 || !window->finished) return;
            auto finished = std::move(window->finished);
            window->start = nullptr;  // the window no longer keeps itself alive
            finished(true);
        };
        window->start = [this, alive, window, &pages, backend, settle](std::size_t i) {
            ++window->running;
            platform::spawn([this, alive, window, page = pages[i], backend, i, settle]() -> platform::Task<void> {
                std::optional<SummaryMapResult> result;
                // When this object is gone the page is skipped, but the task still counts itself
                // off below. The step thus comes to its end and the waiting coroutine can wake,
                // see the expired token and return.
                if (!alive.expired()) {
                    auto task = summarizeCandidatePage(i, page, backend);
                    result = co_await task;
                }
                window->results[i] = std::move(result);
                // The next page is started before this one is counted off, so `running` goes from
                // 1 to 2 and back to 1 instead of touching zero while pages are left. With three
                // tasks at once and five pages, the first task to end starts page 3 and the second
                // page 4; later ones find `next` at 5 and start nothing.
                if (!alive.expired() && window->next < window->results.size()) window->start(window->next++);
                --window->running;
                settle();
            });
        };
        // The launch itself counts as running, so a page that finishes at once cannot
        // end the step before the others have started.
        ++window->running;
        window->next = std::min(kSummaryPageTasks, pages.size());
        for (std::size_t i = 0; i < window->next; ++i) window->start(i);
        --window->running;
        settle();
    });
    co_await mapped;
    if (alive.expired()) co_return;

    std::vector<TopicSummarySource> sources;
    std::vector<std::string> unreadable;
    for (auto& result : window->results) {
        if (!result) continue;
        // Numbers are given afresh after gaps are dropped, so the prompt and the rendered list of
        // sources agree. If the second of three pages was left out, the first and third become
        // sources 1 and 2.
        result->source.index = static_cast<int>(sources.size()) + 1;
        sources.push_back(result->source);
        if (result->unreadableHost) unreadable.push_back(*result->unreadableHost);
    }
    if (sources.empty()) throw AIBackendError::invalidResponse("no readable pages in topic");

    auto reduced = backend->sendSimplePrompt(TopicSummaryPrompts::reducePrompt(branch.name, sources), kReduceTokens);
    const std::string answer = co_await reduced;
    if (alive.expired()) co_return;
    const auto digest = TopicSummaryPrompts::parseDigest(answer);
    const std::string document = TopicSummaryRenderer::baseDocument(
        TopicSummaryRenderer::escape(branch.name), "digest",
        TopicSummaryRenderer::digestBody(branch.name, digest, sources, unreadable));
    // Saved before the record is written. If saving fails on a first run, there is still no
    // record, and the failure is handled as that of a topic without a summary.
    auto saved = topicSummaryStore_->saveHTML(document, branch.id);
    co_await saved;
    if (alive.expired()) co_return;

    // Read again instead of using `previous`: the summary may have been published or taken down
    // while the pages were being read, and the new record has to carry on the address as it is
    // now.
    auto stored = topicSummaryStore_->record(branch.id);
    const auto last = co_await stored;
    if (alive.expired()) co_return;
    TopicSummaryRecord record;
    record.branchId = branch.id;
    record.pageId = pageId;
    record.generatedAt = Date::now();
    record.sourcePageCount = static_cast<std::int64_t>(sources.size());
    if (last) {
        record.publishedURL = last->publishedURL;
        record.publishedAt = last->publishedAt;
    }
    topicSummaryStore_->upsert(record);

    // The summary comes first in its topic.
    if (const auto index = mindmap() ? mindmap()->branchIndex(branch.id) : std::nullopt) {
        for (const auto& node : mindmap()->branches()[*index].siteNodes)
            if (!node.deletedAt && !node.pages.empty() && isAppDocument(node.pages.front().url)) {
                // The loop is left right after the move, since the move can reorder the very list
                // it walks through.
                mindmap()->moveSiteNodeToTop(node.id, branch.id);
                break;
            }
    }
    reloadSummaryWebView(branch.id);
    const std::string counts =
        " (" + std::to_string(sources.size()) + " sources, " + std::to_string(unreadable.size()) + " unreadable)";
    logLine("📄 Topic summary generated for " + branch.id.toString() + counts);
    platform::logDetailLine("📄 Topic summary generated for '" + branch.name + "'" + counts);
}

// Text that can be read is summarised by the backend. If the backend fails, the stored text or the
// placeholder takes its place and the other pages go on. A page that cannot be read is kept, with
// its host noted, only if it has stored text or is pinned; otherwise the result is empty and the
// page is left out.
platform::Task<std::optional<TopicSummaries::SummaryMapResult>> TopicSummaries::summarizeCandidatePage(
    std::size_t index, Page page, std::shared_ptr<AIBackend> backend) {
    const auto alive = alive_.token();
    const std::string host = hostLabel(page.url);
    const std::string title = page.title.empty() ? host : page.title;
    const auto stored = storedSummary(page);
    auto acquiring = acquireSummaryContent(page);
    const auto content = co_await acquiring;
    if (alive.expired()) co_return std::nullopt;

    SummaryMapResult result;
    result.index = index;
    // The number is provisional: the run renumbers the sources once it knows which pages are left
    // out.
    result.source = {static_cast<int>(index) + 1, title, page.url, {}, page.heroImageURL};
    if (content && unicode::characterCount(content->text) > kReadableTextCharacters) {
        try {
            auto summarizing =
                backend->summarizePage(page.url, unicode::prefixCharacters(content->text, kSummaryTextCharacters));
            result.source.summary = co_await summarizing;
        } catch (const std::exception&) {
            result.source.summary = stored.value_or(kNoSummary);
        }
        // The page's own hero image wins; the one found in the document only fills a gap.
        if (!result.source.imageURL) result.source.imageURL = content->imageURL;
        co_return result;
    }
    if (!stored && !page.isPinned()) co_return std::nullopt;
    result.source.summary = stored.value_or(kNoSummary);
    result.unreadableHost = host;
    co_return result;
}

// An open web view is preferred, as it holds the page the way the user sees it. If that view
// yields no text the result is empty; a hidden load is tried only when the page has no view at
// all.
platform::Task<std::optional<TopicSummaries::SummaryContent>> TopicSummaries::acquireSummaryContent(Page page) {
    if (page.boundWebViewId)
        if (auto view = host_.webViewRegistry().getWebView(*page.boundWebViewId)) {
            auto extracted = extractSummaryContent(view);
            auto content = co_await extracted;
            co_return content;
        }
    auto fetched = headlessFetchContent(page.url);
    auto content = co_await fetched;
    co_return content;
}

platform::Task<std::optional<TopicSummaries::SummaryContent>> TopicSummaries::extractSummaryContent(
    platform::WebViewPtr webView) {
    // Turns the callback of `evaluateJavaScript` into something to await. The view and the script
    // are captured by value, so they do not depend on the caller's variables.
    auto evaluate = [webView](std::string script) {
        return platform::awaitCallback<platform::JavaScriptResult>(
            [webView, script = std::move(script)](std::function<void(platform::JavaScriptResult)> done) {
                webView->evaluateJavaScript(script, [done](const platform::JavaScriptResult& result) { done(result); });
            });
    };
    auto bodyText = evaluate("document.body.innerText");
    const auto text = co_await bodyText;
    if (!text.ok() || !text.value.is_string()) co_return std::nullopt;
    // The escapes reach JavaScript as apostrophes inside a string that is itself in apostrophes,
    // so they do not end it. A page without the tag gives an empty string instead of an undefined
    // value.
    auto ogImage = evaluate("document.querySelector('meta[property=\\u0027og:image\\u0027]')?.content ?? ''");
    const auto image = co_await ogImage;
    SummaryContent content{text.value.get<std::string>(), std::nullopt};
    // A missing or failed image costs only the image, not the text. Addresses with a scheme other
    // than https are dropped.
    if (image.ok() && image.value.is_string())
        if (auto url = Url::parse(image.value.get<std::string>()); url && url->scheme() == "https")
            content.imageURL = std::move(url);
    co_return content;
}

platform::Task<std::optional<TopicSummaries::SummaryContent>> TopicSummaries::headlessFetchContent(Url url) {
    auto* engine = WebViewFactory::shared().platform();
    if (!engine) co_return std::nullopt;
    // A view of its own, outside the browser: no delegates, so nothing it loads is
    // filed in the map, and a store of its own that keeps nothing: the page is read as
    // anyone would see it, never with the map's cookies and logins (what it says goes
    // to the AI backend and into a summary that may be published).
    platform::WebViewConfiguration configuration;
    configuration.dataStore = engine->ephemeralDataStore();
    // Without a store of its own the page is not read at all; going on would leave the choice of
    // store to the configuration's default.
    if (!configuration.dataStore) co_return std::nullopt;
    configuration.userContent = std::make_shared<platform::UserContent>();
    configuration.preferences = std::make_shared<platform::WebViewPreferences>();
    auto view = engine->makeWebView(configuration);
    if (!view) co_return std::nullopt;
    view->setCustomUserAgent(Config::safariUserAgent());
    view->load(url, 60.0);
    std::optional<SummaryContent> content;
    // Looks every half second, at most 24 times, so a page gets about 12 seconds. After that the
    // content stays empty and the page counts as unreadable.
    for (int attempt = 0; attempt < 24; ++attempt) {
        auto pause = platform::sleepFor(0.5);
        try {
            co_await pause;
        } catch (const platform::CancelledError&) {
        }
        // Not loading is not enough, as a view that has not begun is not loading either; it must
        // also have an address. The short pause that follows gives scripts time to fill in text.
        if (!view->isLoading() && view->url()) {
            auto settle = platform::sleepFor(0.4);
            try {
                co_await settle;
            } catch (const platform::CancelledError&) {
            }
            auto extracted = extractSummaryContent(view);
            content = co_await extracted;
            break;
        }
    }
    // Reached after a timeout as well, when the page may still be loading. The empty document then
    // replaces the page, so its scripts do not run on.
    view->stopLoading();
    view->loadHtml("", std::nullopt);
    co_return content;
}

// Gives the id of the page that shows the summary: the recorded one, else a live page already at
// the document's address, else a new page in a site node of its own at the top of the topic.
platform::Task<Uuid> TopicSummaries::ensureSummaryPage(Uuid branchId, std::string topicName, Url documentURL) {
    auto stored = topicSummaryStore_->record(branchId);
    const auto record = co_await stored;
    if (record) co_return record->pageId;
    // Before the first summary is recorded, a summary page a failed run left is reused.
    if (const auto index = mindmap() ? mindmap()->branchIndex(branchId) : std::nullopt)
        for (const auto& node : mindmap()->branches()[*index].siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.activePages())
                if (page.url == documentURL) co_return page.id;
        }
    // The map is looked at again because the topic may have gone while the record was read. The
    // exception ends the run with this text as its failure.
    if (!mindmap() || !mindmap()->branchIndex(branchId)) throw std::runtime_error("The topic is no longer in the map.");
    Page page(documentURL, "Summary: " + topicName);
    SiteNode node({page});
    node.lastViewedPageId = page.id;
    mindmap()->addSiteNodeToBranch(branchId, node);
    mindmap()->moveSiteNodeToTop(node.id, branchId);
    pinRequested_.emit(node.id, page.id);
    co_return page.id;
}

void TopicSummaries::displaySummaryPage(const Uuid& branchId, const Uuid& pageId) {
    const auto index = mindmap() ? mindmap()->branchIndex(branchId) : std::nullopt;
    if (!index) return;
    for (const auto& node : mindmap()->branches()[*index].siteNodes) {
        if (node.deletedAt) continue;
        for (const auto& page : node.activePages())
            if (page.id == pageId) {
                parts_.activation.activateExistingNode(TopicSummaryStore::documentURL(branchId), node, pageId);
                // Returns at once, since activating the page may change the lists being walked.
                return;
            }
    }
}

std::optional<Page> TopicSummaries::findSummaryPage(const Uuid& branchId, const Uuid& pageId) const {
    const auto index = mindmap() ? mindmap()->branchIndex(branchId) : std::nullopt;
    if (!index) return std::nullopt;
    for (const auto& node : mindmap()->branches()[*index].siteNodes)
        for (const auto& page : node.activePages())
            if (page.id == pageId) return page;
    return std::nullopt;
}

// Works in two steps: active views showing the summary are reloaded right away, then the view
// bound to the recorded page once the store has answered. `reloaded` tells the second step what
// the first has done. Without a record only the first step applies.
void TopicSummaries::reloadSummaryWebView(const Uuid& branchId) {
    const auto reloaded = reloadActiveDocument(host_.webViewRegistry(), branchId, showsTopicSummary);
    if (!topicSummaryStore_) return;
    platform::spawn([this, alive = alive_.token(), branchId, reloaded]() -> platform::Task<void> {
        auto stored = topicSummaryStore_->record(branchId);
        const auto record = co_await stored;
        if (alive.expired() || !record) co_return;
        const auto page = findSummaryPage(branchId, record->pageId);
        if (page) reloadBoundDocument(host_.webViewRegistry(), page->boundWebViewId, reloaded);
    });
}

void TopicSummaries::handleTopicSummaryAction(const nlohmann::json& body, platform::WebView& sender) {
    // Only a summary document may ask, and only for its own topic.
    const auto asked = readOwnDocumentAction(body, "branchId", sender.url(), showsTopicSummary, "topicSummaryAction");
    if (!asked) return;
    const Uuid& branchId = asked->id;
    const auto& name = asked->name;
    // Regenerating starts immediately, while publishing and unpublishing only set `pendingPublish`
    // and wait for `confirmPendingPublish`. Other names are ignored, and so is a publish request
    // while one for the same topic is running.
    if (name == "regenerate") return generateTopicSummary(branchId);
    if ((name != "publish" && name != "unpublish") || topicSummaryPublishesInFlight.count(branchId)) return;
    std::string topicName = "this topic";
    if (const auto index = mindmap() ? mindmap()->branchIndex(branchId) : std::nullopt)
        topicName = mindmap()->branches()[*index].name;
    pendingPublish.set(PendingPublish{name == "unpublish", branchId, topicName});
}

void TopicSummaries::confirmPendingPublish() {
    // The request is taken and cleared before any work starts, so confirming twice does not start
    // it twice.
    const auto pending = pendingPublish.get();
    pendingPublish.set(std::nullopt);
    if (!pending || topicSummaryPublishesInFlight.count(pending->branchId)) return;
    topicSummaryPublishesInFlight.insert(pending->branchId);
    platform::spawn(runPublish(*pending));
}

// Publishes the stored document or takes it down. Changes are made to a local copy of the record
// and stored only after the service has answered, so a failed call leaves the record as it was.
// Failures are gathered in `failure` and reported in one place at the end.
platform::Task<void> TopicSummaries::runPublish(PendingPublish request) {
    const auto alive = alive_.token();
    std::optional<std::string> failure;
    try {
        const auto service =
            sharing::webAddressSetting(platform::DefaultsStore::standard(), sharing::PublishUploader::kServiceAddressKey);
        if (!service) throw std::runtime_error("Publishing needs a publishing service: set its address under Settings \u203a Sharing.");
        auto reading = topicSummaryStore_->record(request.branchId);
        auto record = co_await reading;
        if (alive.expired()) co_return;
        if (!record) throw std::runtime_error("There is no summary to publish yet.");
        sharing::PublishUploader uploader(platform::HttpClient::shared(), *service);
        if (request.unpublish) {
            std::string path = record->publishedURL ? record->publishedURL->path() : std::string();
            while (path.ends_with('/')) path.pop_back();
            // The published id is the last part of the address's path, with trailing slashes
            // removed first because they would leave it empty. "/s/abc/" becomes "/s/abc" and
            // gives "abc"; a path of "/" or a record without an address gives nothing, and the
            // request fails.
            const auto id = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            if (id.empty()) throw std::runtime_error("The summary is not published.");
            auto taking = uploader.unpublish(id);
            co_await taking;  // a failed take-down keeps the public address
            if (alive.expired()) co_return;
            record->publishedURL.reset();
            record->publishedAt.reset();
        } else {
            auto loading = topicSummaryStore_->loadHTML(request.branchId);
            const auto html = co_await loading;
            if (alive.expired()) co_return;
            if (!html) throw std::runtime_error("There is no summary to publish yet.");
            auto publishing = uploader.publish(*html);
            const Url url = co_await publishing;
            if (alive.expired()) co_return;
            record->publishedURL = url;
            record->publishedAt = Date::now();
            logLine("📄 Topic summary published: " + request.branchId.toString());
        }
        topicSummaryStore_->upsert(*record);
    } catch (const platform::CancelledError&) {
        if (alive.expired()) co_return;
        failure = "Cancelled.";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (alive.expired()) co_return;
    // Removed after success and failure alike, so the user can ask again. Only a success reloads
    // the page, because only then has the state shown in its toolbar changed.
    topicSummaryPublishesInFlight.erase(request.branchId);
    if (failure) {
        publishError.set(*failure);
        co_return;
    }
    publishError.set(std::nullopt);
    reloadSummaryWebView(request.branchId);
}

}  // namespace ombrel
