#pragma once

#include "Platform/SerialWorker.h"
#include "Platform/Uuid.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ombrel {

/// The saved state of pages for hot restore: per page a folder holding the web
/// view's back/forward state ("state.bin") and a still image ("snapshot.png").
/// Reads are synchronous; writes and deletions run in order on the cache's own
/// worker. The folders are the user's only (mode 0700).
class PageStateCache {
public:
    struct Entry {
        std::optional<std::string> interactionState;
        /// PNG bytes.
        std::optional<std::string> snapshot;
    };

    static PageStateCache& shared();
    /// Makes `cache` the shared one (tests); nullptr goes back to the real one.
    static void setSharedForTesting(PageStateCache* cache);
    /// A cache over `folder` (tests).
    explicit PageStateCache(std::filesystem::path folder);

    Entry load(const Uuid& pageId);
    /// Stores nothing when both are absent.
    void save(const Uuid& pageId, std::optional<std::string> interactionState, std::optional<std::string> snapshot);
    void remove(const Uuid& pageId);
    /// Removes the states of every page not in the set.
    void reconcile(const std::unordered_set<Uuid>& activePageIds);
    /// Waits for queued writes (tests and tools only).
    void waitUntilIdle() { worker_.waitUntilIdle(); }

private:
    std::filesystem::path folderFor(const Uuid& pageId) const { return folder_ / pageId.toString(); }

    std::filesystem::path folder_;
    std::mutex mutex_;
    /// Snapshots written this run, kept until their write has landed.
    std::unordered_map<Uuid, Entry> pending_;
    platform::SerialWorker worker_{"page-state"};
};

}  // namespace ombrel
