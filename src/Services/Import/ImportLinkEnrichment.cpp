#include "Services/Import/ImportLinkEnrichment.h"

#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/UnicodeText.h"
#include "Services/HeroImageRules.h"
#include "Services/LocalHost.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

namespace ombrel {

namespace {

using Outcome = URLMetadataService::ImportOutcome;
using Fetched = URLMetadataService::ImportFetchOutcome;

constexpr std::size_t kNotFetched = SIZE_MAX;
constexpr std::size_t kUnknownSite = SIZE_MAX - 1;
/// Main-thread time one turn of the run's bookkeeping may take.
constexpr auto kPumpSlice = std::chrono::milliseconds(4);

/// What the run knows of one site (one host): asked yet or not, and what its first link
/// answered, which its other links take when it reached no server.
struct EnrichmentSite {
    enum class Kind { unasked, asking, answered, unreachable };
    Kind kind = Kind::unasked;
    Fetched verdict;
    /// Its links that wait for the first one's answer, in input order.
    std::vector<std::size_t> waiting;
};

/// One run's state, shared by the run and its fetches; touched on the main thread only.
struct EnrichmentRun {
    /// The links, given their descriptions in place as answers come.
    std::vector<ImportedItem> items;
    std::vector<char> dropped;
    std::vector<char> deadHost;
    std::vector<char> settled;
    /// Each link's site, or `kNotFetched` for a link on this machine or the local network;
    /// found when the run reaches the link.
    std::vector<std::size_t> siteOf;
    std::unordered_map<std::string, std::size_t> siteIndex;
    std::vector<EnrichmentSite> sites;
    /// Links of sites that answered, waiting for a free fetch.
    std::deque<std::size_t> ready;
    ImportEnrichmentProgress onProgress;
    ImportLinkFetcher fetcher;
    ImportEnrichmentOptions options;
    std::size_t next = 0;
    std::size_t inFlight = 0;
    std::size_t sitesAsked = 0;
    std::size_t sitesUnreachable = 0;
    int finished = 0;
    int droppedCount = 0;
    int local = 0;
    bool serverAnswered = false;
    bool ended = false;
    bool cancelled = false;
    bool noConnection = false;
    /// A later turn of the main loop goes on where this one stopped.
    bool pumpQueued = false;
    /// A link settled since the last progress report, and its host.
    bool progressDue = false;
    std::string lastHost;
    std::function<void(int)> complete;
    ImportEnrichmentResult result;
};

std::string siteKey(const Url& url) { return unicode::lowercased(url.host().value_or("")); }

/// A web address that is not fetched for being on this machine or the local network.
bool isLocalWebAddress(const Url& url) {
    const auto host = url.host();
    return url.isHttpOrHttps() && host && !host->empty();
}

void reportProgress(EnrichmentRun& run) {
    if (!run.progressDue || !run.onProgress) return;
    run.progressDue = false;
    run.onProgress(run.finished, static_cast<int>(run.items.size()), run.droppedCount, run.lastHost);
}

/// The link's verdict, counted: a description taken, or the link dropped.
void settle(EnrichmentRun& run, std::size_t index, const Fetched& fetched) {
    if (run.settled[index]) return;
    ImportedItem& item = run.items[index];
    run.settled[index] = 1;
    ++run.finished;
    switch (fetched.outcome) {
        case Outcome::ok:
            if (fetched.metadata && fetched.metadata->description && !fetched.metadata->description->empty())
                item.description = fetched.metadata->description;
            break;
        case Outcome::gone:
            run.dropped[index] = 1;
            ++run.droppedCount;
            break;
        case Outcome::deadHost:
            run.deadHost[index] = 1;
            if (run.options.dropDeadLinks) ++run.droppedCount;
            break;
        case Outcome::unavailable: break;
    }
    run.progressDue = true;
    run.lastHost = item.url.host().value_or("");
}

void finish(EnrichmentRun& run) {
    if (run.ended) return;
    run.ended = true;
    reportProgress(run);
    // With no server reached at all the lookups say nothing about the links: the
    // network is down. Otherwise unresolvable links go only when the user asked.
    if (!run.serverAnswered && run.sitesUnreachable > 0) run.noConnection = true;
    const bool dropUnresolved = run.options.dropDeadLinks && run.serverAnswered && !run.noConnection;
    std::size_t unresolved = 0;
    std::size_t unchecked = 0;
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        unchecked += !run.settled[i] || run.deadHost[i];
        if (!run.deadHost[i]) continue;
        ++unresolved;
        if (!run.noConnection) run.result.unresolved.push_back(run.items[i]);
    }
    if (run.noConnection) {
        platform::logLine("⚠️ import enrichment: no connection — kept " + std::to_string(unchecked) +
                          " link(s) without checking them");
    } else if (unresolved > 0) {
        platform::logLine(std::string("⚠️ import enrichment: ") + (dropUnresolved ? "dropped " : "kept ") +
                          std::to_string(unresolved) + " link(s) whose host did not resolve");
    }
    // Links not checked before a cancel, or before there was found to be no connection,
    // stay as they came.
    run.result.items.reserve(run.items.size());
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        if (run.dropped[i] || (run.deadHost[i] && dropUnresolved)) continue;
        run.result.items.push_back(std::move(run.items[i]));
    }
    run.items = {};
    run.result.unresolvedDropped = dropUnresolved && unresolved > 0;
    run.result.local = run.local;
    run.result.cancelled = run.cancelled;
    run.result.noConnection = run.noConnection;
    if (run.complete) run.complete(0);
}

void pump(const std::shared_ptr<EnrichmentRun>& run);

platform::Task<void> fetchOne(std::shared_ptr<EnrichmentRun> run, std::size_t index) {
    Fetched fetched;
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
    if (fetched.reachedServer) run->serverAnswered = true;
    settle(*run, index, fetched);
    EnrichmentSite& site = run->sites[run->siteOf[index]];
    if (site.kind == EnrichmentSite::Kind::asking) {
        if (fetched.reachedServer) {
            site.kind = EnrichmentSite::Kind::answered;
            for (const std::size_t waiting : site.waiting) run->ready.push_back(waiting);
        } else {
            // The site is not there for now: its other links need not ask again.
            site.kind = EnrichmentSite::Kind::unreachable;
            site.verdict = fetched;
            site.verdict.metadata.reset();
            ++run->sitesUnreachable;
            for (const std::size_t waiting : site.waiting) settle(*run, waiting, site.verdict);
        }
        site.waiting.clear();
    }
    if (!run->serverAnswered && run->sitesUnreachable >= run->options.sitesBeforeNoConnection) {
        run->noConnection = true;
        finish(*run);
        co_return;
    }
    pump(run);
}

void startFetch(const std::shared_ptr<EnrichmentRun>& run, std::size_t index) {
    ++run->inFlight;
    platform::spawn(fetchOne(run, index));
}

/// The site of the link at `index` (`kNotFetched` for one that is not fetched), found
/// the first time it is asked.
std::size_t siteOfLink(EnrichmentRun& run, std::size_t index) {
    if (run.siteOf[index] != kUnknownSite) return run.siteOf[index];
    const Url& url = run.items[index].url;
    if (!isFetchableImportLink(url, run.options.loopbackAllowed)) return run.siteOf[index] = kNotFetched;
    auto [slot, made] = run.siteIndex.emplace(siteKey(url), run.sites.size());
    if (made) run.sites.emplace_back();
    return run.siteOf[index] = slot->second;
}

/// Starts what may start: links of sites that answered first, then the next links in
/// input order (settled at once when they need no fetch). Until some server answers, no
/// more sites are asked than it takes to find there is no connection. A turn of the
/// main loop does a few milliseconds of this; a later one goes on.
void pump(const std::shared_ptr<EnrichmentRun>& run) {
    const std::size_t n = run->items.size();
    const auto deadline = std::chrono::steady_clock::now() + kPumpSlice;
    std::size_t steps = 0;
    while (!run->ended) {
        if (++steps % 256 == 0 && std::chrono::steady_clock::now() >= deadline) {
            if (!run->pumpQueued) {
                run->pumpQueued = true;
                platform::Scheduler::main().post([run] {
                    run->pumpQueued = false;
                    pump(run);
                });
            }
            reportProgress(*run);
            return;
        }
        const bool slotFree = run->inFlight < run->options.maxInFlight;
        if (slotFree && !run->ready.empty()) {
            const std::size_t index = run->ready.front();
            run->ready.pop_front();
            startFetch(run, index);
            continue;
        }
        if (run->next >= n) break;
        const std::size_t index = run->next;
        const std::size_t siteAt = siteOfLink(*run, index);
        if (siteAt == kNotFetched) {
            ++run->next;
            if (isLocalWebAddress(run->items[index].url)) ++run->local;
            settle(*run, index, {});
            continue;
        }
        EnrichmentSite& site = run->sites[siteAt];
        switch (site.kind) {
            case EnrichmentSite::Kind::asking:
                ++run->next;
                site.waiting.push_back(index);
                continue;
            case EnrichmentSite::Kind::unreachable:
                ++run->next;
                settle(*run, index, site.verdict);
                continue;
            case EnrichmentSite::Kind::unasked:
            case EnrichmentSite::Kind::answered: break;
        }
        if (!slotFree) break;
        if (site.kind == EnrichmentSite::Kind::unasked) {
            // Until a server answers, the first sites asked are all there is: when none
            // of them reaches one there is no connection.
            if (!run->serverAnswered && run->sitesAsked >= run->options.sitesBeforeNoConnection) break;
            site.kind = EnrichmentSite::Kind::asking;
            ++run->sitesAsked;
        }
        ++run->next;
        startFetch(run, index);
    }
    reportProgress(*run);
    if (!run->ended && run->finished == static_cast<int>(n)) finish(*run);
}

}  // namespace

bool isFetchableImportLink(const Url& url, bool loopbackAllowed) {
    if (!url.isHttpOrHttps()) return false;
    const auto host = url.host();
    if (!host || host->empty()) return false;
    if (LocalHost::isLoopback(*host)) return loopbackAllowed;
    // A name of the local network, or a numeric address elsewhere than the public internet.
    return hero_image::isFetchableAddress(url);
}

platform::Task<ImportEnrichmentResult> enrichImportedItems(std::vector<ImportedItem> items,
                                                           ImportEnrichmentProgress onProgress,
                                                           ImportEnrichmentOptions options,
                                                           platform::CancellationToken cancel,
                                                           ImportLinkFetcher fetcher) {
    if (items.empty()) co_return ImportEnrichmentResult{};
    if (cancel.isCancelled()) {
        ImportEnrichmentResult untouched;
        untouched.items = std::move(items);
        untouched.cancelled = true;
        co_return untouched;
    }
    auto run = std::make_shared<EnrichmentRun>();
    const std::size_t n = items.size();
    run->dropped.assign(n, 0);
    run->deadHost.assign(n, 0);
    run->settled.assign(n, 0);
    run->siteOf.assign(n, kUnknownSite);
    run->items = std::move(items);
    run->onProgress = std::move(onProgress);
    run->options = std::move(options);
    if (run->options.maxInFlight == 0) run->options.maxInFlight = 1;
    if (run->options.sitesBeforeNoConnection == 0) run->options.sitesBeforeNoConnection = 1;
    run->fetcher = fetcher ? std::move(fetcher) : ImportLinkFetcher([cancel](Url url) {
        return URLMetadataService::shared().fetchForImport(std::move(url), cancel);
    });
    if (run->options.networkUp && !run->options.networkUp()) {
        // No network at all: nothing is asked, every link is kept as it came.
        run->noConnection = true;
        finish(*run);
        co_return std::move(run->result);
    }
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
        pump(run);
    });
    co_await done;
    cancel.removeCallback(cancelId);
    co_return std::move(run->result);
}

}  // namespace ombrel
