#pragma once

// The first step of an import: every link is fetched once to learn whether its page is
// still there and to take its description. A page the server says is gone is dropped;
// a link whose host does not resolve is kept and listed (dropped only when the user
// chose to drop dead links and some other link reached a server); a link whose fetch
// gave no verdict stays as it was.
//
// Only web addresses of the internet are fetched: http or https with a host, never this
// machine or a private network (a bookmark may hold a router's page). Those links are
// kept as they are, unchecked, and counted.
//
// A site is asked once before its other links are: when its first link reaches no
// server (its name does not resolve, the connection fails or times out), its other links
// take that verdict without a fetch of their own. When the network is down, or the
// first sites asked all reach no server, there is no connection: the run ends there and
// keeps every link without checking it. The fetches run 16 at a time through the
// program's HTTP client (its worker thread, the metadata service's 6 s time-out); the
// run itself, its bookkeeping and the progress reports are on the main thread.

#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Models/ImportedItem.h"
#include "Services/URLMetadataService.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ombrel {

struct ImportEnrichmentOptions {
    /// The wizard's "drop links whose site no longer exists": unresolvable links are
    /// dropped too (still only when some link reached a server).
    bool dropDeadLinks = false;
    /// Lets links on this machine's loopback addresses be fetched (tests with a local
    /// server). Never set by the program.
    bool loopbackAllowed = false;
    /// Fetches in flight at once.
    std::size_t maxInFlight = 16;
    /// Sites that must all reach no server, before any other one answers, for the run
    /// to find that there is no connection.
    std::size_t sitesBeforeNoConnection = 16;
    /// Whether the system has a network at all (GIO's monitor in the program); none:
    /// assumed. Asked once, at the start: without one nothing is fetched.
    std::function<bool()> networkUp;
};

struct ImportEnrichmentResult {
    /// The surviving links, in input order, with the descriptions found.
    std::vector<ImportedItem> items;
    /// The links whose host did not resolve, in input order (kept in `items` unless
    /// they were dropped), for the wizard to list.
    std::vector<ImportedItem> unresolved;
    /// The unresolved links were left out of `items` (the user asked and a server answered).
    bool unresolvedDropped = false;
    /// Links kept without a check because they are on this computer or the local network.
    int local = 0;
    /// No server could be reached: the links were kept without checking.
    bool noConnection = false;
    /// The run was cancelled: links not yet checked were kept as they came.
    bool cancelled = false;
};

/// After each link: links finished, links in all, links dropped so far, and the host of
/// the link just finished ("" when it has none). Main thread.
using ImportEnrichmentProgress = std::function<void(int done, int total, int pruned, const std::string& host)>;
/// Fetches one link for the import (the metadata service's `fetchForImport` in the
/// program). Resumes on the main thread; never throws.
using ImportLinkFetcher = std::function<platform::Task<URLMetadataService::ImportFetchOutcome>(Url)>;

/// Whether an import may fetch the address: http or https with a host that is not this
/// machine or a private network; with `loopbackAllowed`, a loopback host too.
bool isFetchableImportLink(const Url& url, bool loopbackAllowed = false);

/// Checks every link (see above) and returns the survivors. Cancelling `cancel` ends
/// the run at once: no further fetch starts, the answers of fetches under way are
/// dropped, and every link not yet checked is kept. `fetcher` defaults to the program's
/// metadata service, whose transfers the cancel aborts. Main thread; never throws.
platform::Task<ImportEnrichmentResult> enrichImportedItems(std::vector<ImportedItem> items,
                                                           ImportEnrichmentProgress onProgress,
                                                           ImportEnrichmentOptions options = {},
                                                           platform::CancellationToken cancel = {},
                                                           ImportLinkFetcher fetcher = {});

}  // namespace ombrel
