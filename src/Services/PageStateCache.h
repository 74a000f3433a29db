#pragma once

#include "Platform/SerialWorker.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ombrel {

namespace platform {
class WebViewImage;
}

/// What is needed to bring a page back at once after its web view was released or
/// the program restarted: per page a folder named by the page id holding the web
/// view's back/forward list ("state.bin": its addresses and positions, never form
/// values or POST bodies),
/// a JPEG snapshot of the page as last shown ("snapshot.jpg"), where the page was
/// scrolled to when its view was released ("scroll.json") and "meta.json"
/// ({"version":2,"accessed":<seconds since 1970>,"pageId":"<UUID>"}). At most 100
/// folders and 500 MiB are kept; past either, the folders accessed longest ago go.
/// The entries an earlier version kept (version 1, whose "state.bin" held what was
/// typed into forms) are cleaned as the cache opens.
///
/// Main thread API. Reads are synchronous; every write, deletion, JPEG encoding and
/// eviction runs in order on the cache's own worker, each file written to a
/// temporary name and renamed. Up to 50 snapshots are also kept in memory. The
/// folders are the user's only (mode 0700), the files too (0600).
class PageStateCache {
public:
    /// Where the page was scrolled to, in CSS pixels.
    struct ScrollPosition {
        double x = 0;
        double y = 0;
        bool operator==(const ScrollPosition&) const = default;
    };
    struct Entry {
        std::optional<std::string> interactionState;
        /// JPEG bytes.
        std::optional<std::string> snapshot;
        /// The engine keeps the scroll position of pages left by a navigation only; a
        /// page whose view was released keeps its own here ("scroll.json").
        std::optional<ScrollPosition> scroll;
    };

    static constexpr std::size_t kMaxEntries = 100;
    static constexpr std::uintmax_t kMaxBytesOnDisk = 524'288'000;
    static constexpr int kSnapshotJpegQuality = 70;
    static constexpr std::size_t kMemorySnapshotLimit = 50;

    static PageStateCache& shared();
    /// Makes `cache` the shared one (tests); nullptr goes back to the real one.
    static void setSharedForTesting(PageStateCache* cache);
    /// How much the disk may hold.
    struct Limits {
        std::size_t maxEntries = kMaxEntries;
        std::uintmax_t maxBytesOnDisk = kMaxBytesOnDisk;
    };
    /// A cache over `folder`.
    explicit PageStateCache(std::filesystem::path folder);
    PageStateCache(std::filesystem::path folder, Limits limits);
    ~PageStateCache();
    PageStateCache(const PageStateCache&) = delete;
    PageStateCache& operator=(const PageStateCache&) = delete;

    /// The page's saved state and snapshot; a load that finds either refreshes the
    /// page's access time.
    Entry load(const Uuid& pageId);
    /// Stores nothing when both are absent. A save never removes a file: a state
    /// alone keeps the earlier snapshot and the other way round. The snapshot's
    /// pixels are taken now; it is encoded as JPEG on the worker.
    void save(const Uuid& pageId, std::optional<std::string> interactionState,
              const std::shared_ptr<platform::WebViewImage>& snapshot);
    /// Keeps where the page is scrolled to, beside its state.
    void saveScrollPosition(const Uuid& pageId, ScrollPosition position);
    /// Gives `copyId` the state and scroll position of the first of `sources` that has
    /// either (a page copied under a new id shows again as its original was left). The
    /// files are read and written on the worker; until that has landed, `load(copyId)`
    /// reads them from the sources itself.
    void carry(std::vector<Uuid> sources, const Uuid& copyId);
    /// Removes the page's folder and its snapshot in memory.
    void remove(const Uuid& pageId);
    /// Removes every UUID-named entry whose page is not in the set.
    void reconcile(const std::unordered_set<Uuid>& activePageIds);
    /// Waits for queued writes (tests and tools only).
    void waitUntilIdle() { worker_.waitUntilIdle(); }

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folderFor(const Uuid& pageId) const { return folder_ / pageId.toString(); }
    void rememberSnapshot(const Uuid& pageId, std::string jpeg);
    void writeMeta(const Uuid& pageId, double accessed) const;
    void evictIfNeeded();
    /// Strips the form values and POST bodies from the states an earlier version kept.
    void cleanEarlierEntries();
    /// The state and scroll position of the page, pending or on disk (no access noted).
    Entry readStateAndScroll(const Uuid& pageId);

    std::filesystem::path folder_;
    Limits limits_;
    std::mutex mutex_;
    /// States saved this run, kept until their write has landed.
    std::unordered_map<Uuid, std::string> pendingStates_;
    std::unordered_map<Uuid, ScrollPosition> pendingScrolls_;
    /// Copies whose carried state has not landed yet, with the pages it comes from.
    std::unordered_map<Uuid, std::vector<Uuid>> pendingCarries_;
    /// Encoded snapshots in memory, oldest stored first.
    std::unordered_map<Uuid, std::string> memorySnapshots_;
    std::list<Uuid> memorySnapshotOrder_;
    platform::SerialWorker worker_{"page-state"};
};

}  // namespace ombrel
