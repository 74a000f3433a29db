#include "Services/Import/ImportLinkEnrichment.h"

#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/LocalHost.h"

#include <memory>
#include <optional>

namespace ombrel {

namespace {

using Outcome = URLMetadataService::ImportOutcome;

/// One run's state, shared by the run and its fetches; touched on the main thread only.
struct EnrichmentRun {
    std::vector<ImportedItem> items;
    std::vector<std::optional<ImportedItem>> slots;
    std::vector<char> deadHost;
    std::vector<char> checked;
    ImportEnrichmentProgress onProgress;
    ImportLinkFetcher fetcher;
    ImportEnrichmentOptions options;
    std::size_t next = 0;
    std::size_t inFlight = 0;
    int finished = 0;
    int dropped = 0;
    int refused = 0;
    bool serverAnswered = false;
    bool ended = false;
    bool cancelled = false;
    std::function<void(int)> complete;
    ImportEnrichmentResult result;
};

void record(EnrichmentRun& run, std::size_t index, const URLMetadataService::ImportFetchOutcome& fetched) {
    const ImportedItem& item = run.items[index];
    ++run.finished;
    run.checked[index] = 1;
    switch (fetched.outcome) {
        case Outcome::ok: {
            ImportedItem copy = item;
            if (fetched.metadata && fetched.metadata->description && !fetched.metadata->description->empty()) {
                copy.description = fetched.metadata->description;
            }
            run.slots[index] = std::move(copy);
            run.serverAnswered = true;
            break;
        }
        case Outcome::gone:
            ++run.dropped;
            run.serverAnswered = true;
            break;
        case Outcome::deadHost:
            run.deadHost[index] = 1;
            run.slots[index] = item;
            if (run.options.dropDeadLinks) ++run.dropped;
            break;
        case Outcome::unavailable:
            run.slots[index] = item;
            break;
    }
    if (run.onProgress) {
        run.onProgress(run.finished, static_cast<int>(run.items.size()), run.dropped, item.url.host().value_or(""));
    }
}

void finish(EnrichmentRun& run) {
    if (run.ended) return;
    run.ended = true;
    int unresolved = 0;
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        if (!run.deadHost[i]) continue;
        ++unresolved;
        run.result.unresolved.push_back(run.items[i]);
    }
    // With no server reached at all the lookups say nothing about the links: the
    // network is down. Otherwise unresolvable links go only when the user asked.
    const bool dropUnresolved = run.options.dropDeadLinks && run.serverAnswered;
    if (unresolved > 0 && !run.serverAnswered) {
        platform::logLine("⚠️ import enrichment: no working network detected — kept " + std::to_string(unresolved) +
                          " unresolvable link(s)");
    } else if (unresolved > 0) {
        platform::logLine(std::string("⚠️ import enrichment: ") + (dropUnresolved ? "dropped " : "kept ") +
                          std::to_string(unresolved) + " link(s) whose host did not resolve");
    }
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        if (run.deadHost[i] && dropUnresolved) continue;
        if (!run.checked[i]) run.slots[i] = run.items[i];  // not checked before the cancel
        if (run.slots[i]) run.result.items.push_back(std::move(*run.slots[i]));
    }
    run.result.unresolvedDropped = dropUnresolved && unresolved > 0;
    run.result.refused = run.refused;
    run.result.cancelled = run.cancelled;
    if (run.complete) run.complete(0);
}

void startMore(const std::shared_ptr<EnrichmentRun>& run);

platform::Task<void> fetchOne(std::shared_ptr<EnrichmentRun> run, std::size_t index) {
    URLMetadataService::ImportFetchOutcome fetched;
    try {
        auto fetching = run->fetcher(run->items[index].url);
        fetched = co_await fetching;
    } catch (...) {
        fetched = {};  // no verdict
    }
    // Back through the main loop even when the fetch ended at once, so the next fetch
    // never starts inside this one's stack (a long run of quick answers stays flat).
    auto hop = platform::awaitCallback<int>([](std::function<void(int)> resume) { resume(0); });
    co_await hop;
    --run->inFlight;
    if (run->ended) co_return;
    record(*run, index, fetched);
    startMore(run);
}

void startMore(const std::shared_ptr<EnrichmentRun>& run) {
    const std::size_t n = run->items.size();
    while (!run->ended && run->next < n && run->inFlight < run->options.maxInFlight) {
        const std::size_t index = run->next++;
        if (!isFetchableImportLink(run->items[index].url, run->options.loopbackAllowed)) {
            ++run->refused;
            record(*run, index, {});
            continue;
        }
        ++run->inFlight;
        platform::spawn(fetchOne(run, index));
    }
    if (!run->ended && run->finished == static_cast<int>(n)) finish(*run);
}

}  // namespace

bool isFetchableImportLink(const Url& url, bool loopbackAllowed) {
    if (!url.isHttpOrHttps()) return false;
    const auto host = url.host();
    if (!host || host->empty()) return false;
    if (LocalHost::isLoopback(*host)) return loopbackAllowed;
    if (LocalHost::isLocal(*host)) return false;
    return importableUrl(url.absoluteString()).has_value();
}

platform::Task<ImportEnrichmentResult> enrichImportedItems(std::vector<ImportedItem> items,
                                                           ImportEnrichmentProgress onProgress,
                                                           ImportEnrichmentOptions options,
                                                           platform::CancellationToken cancel,
                                                           ImportLinkFetcher fetcher) {
    if (items.empty()) co_return ImportEnrichmentResult{};
    if (cancel.isCancelled()) co_return ImportEnrichmentResult{std::move(items), {}, 0, true};
    auto run = std::make_shared<EnrichmentRun>();
    run->slots.resize(items.size());
    run->deadHost.assign(items.size(), 0);
    run->checked.assign(items.size(), 0);
    run->items = std::move(items);
    run->onProgress = std::move(onProgress);
    run->options = options;
    if (run->options.maxInFlight == 0) run->options.maxInFlight = 1;
    run->fetcher = fetcher ? std::move(fetcher) : ImportLinkFetcher([cancel](Url url) {
        return URLMetadataService::shared().fetchForImport(std::move(url), cancel);
    });
    const std::weak_ptr<EnrichmentRun> weak = run;
    const std::size_t cancelId = cancel.onCancel([weak] {
        auto* mainScheduler = platform::Scheduler::mainIfAny();
        if (!mainScheduler) return;
        mainScheduler->post([weak] {
            auto alive = weak.lock();
            if (!alive || alive->ended) return;
            alive->cancelled = true;
            finish(*alive);
        });
    });
    auto done = platform::awaitCallback<int>([run](std::function<void(int)> complete) {
        run->complete = std::move(complete);
        startMore(run);
    });
    co_await done;
    cancel.removeCallback(cancelId);
    co_return std::move(run->result);
}

}  // namespace ombrel
