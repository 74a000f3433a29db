/*
 * Keeps each page's session state, snapshot and scroll position in a folder of its own, with maps
 * in memory in front of the files. Saving puts a state or scroll position in a pending map and
 * queues the disk work on worker_; the queued task takes the entry out again when it is done.
 * Loading looks in the maps first and in the files after, so a page saved a moment ago reads back
 * before its write has run. mutex_ guards the maps, which callers and worker share, while the
 * order of file changes rests on the worker running its tasks one after another.
 */
#include "Services/PageStateCache.h"

#include "Models/SiteNode.h"
#include "Platform/DataFolders.h"
#include "Platform/Date.h"
#include "Platform/Log.h"
#include "Platform/WebSessionState.h"
#include "Platform/WebViewTypes.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

constexpr const char* kStateFile = "state.bin";
constexpr const char* kSnapshotFile = "snapshot.jpg";
constexpr const char* kMetaFile = "meta.json";
constexpr const char* kScrollFile = "scroll.json";
/// 2: "state.bin" holds the list and positions only (`platform::scrubbedSessionState`);
/// an earlier version kept the engine's bytes whole, form values and POST bodies too.
constexpr int kMetaVersion = 2;

std::optional<PageStateCache::ScrollPosition> readScroll(const fs::path& file);

// Not owned: a cache set here has to stay alive until another one or nullptr takes its place.
PageStateCache* testingCache = nullptr;

/// Writes through a temporary name and a rename, so a reader sees the old file or the
/// new one, never half of one. Empty on success, else why it failed.
std::string writeAtomically(const fs::path& file, const std::string& bytes) {
    try {
        // The platform call reports failure by throwing; as text, a failed write lets the worker's
        // task go on with its other files.
        platform::writeFileAtomically(file, bytes);
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Adds up the allocated sizes of the folder's direct entries, without descending further. A folder
// that can't be listed gives 0, and a listing that breaks off gives the sum so far.
std::uintmax_t folderSize(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        total += platform::allocatedFileSize(it->path());
    return total;
}

/// The folder's last access in seconds since 1970; none when "meta.json" is missing or
/// unreadable (such a folder counts as the oldest of all).
std::optional<double> readAccessed(const fs::path& folder) {
    const auto text = platform::readFile(folder / kMetaFile);
    if (!text) return std::nullopt;
    // With exceptions switched off, broken JSON parses to a discarded value, which is not an
    // object and so falls out at the next check.
    const auto meta = nlohmann::json::parse(*text, nullptr, false);
    if (!meta.is_object()) return std::nullopt;
    const auto it = meta.find("accessed");
    if (it == meta.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

/// The version "meta.json" names; 0 when it is missing or unreadable.
int readMetaVersion(const fs::path& folder) {
    const auto text = platform::readFile(folder / kMetaFile);
    const auto meta = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    // Only an integer counts: a version written as 2.0 is a floating-point number to the parser
    // and gives 0, which makes the folder count as an earlier one.
    if (!meta.is_object() || !meta.contains("version") || !meta["version"].is_number_integer()) return 0;
    return meta["version"].get<int>();
}

// Gives both coordinates or nothing: a file with just one of them, or with text in place of a
// number, counts as no position.
std::optional<PageStateCache::ScrollPosition> readScroll(const fs::path& file) {
    const auto text = platform::readFile(file);
    if (!text) return std::nullopt;
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("x") || !json.contains("y") || !json["x"].is_number() ||
        !json["y"].is_number())
        return std::nullopt;
    return PageStateCache::ScrollPosition{json["x"].get<double>(), json["y"].get<double>()};
}

}  // namespace

PageStateCache& PageStateCache::shared() {
    // Looked at before the static below is reached, so a test that sets its cache first never
    // creates the real one.
    if (testingCache) return *testingCache;
    static PageStateCache cache(platform::DataFolders::applicationSupport() / "PageStateCache");
    // Earlier builds kept PNG snapshots in "PageState"; nothing reads that folder now.
    static const bool earlierFolderRemoved = [] {
        // A static's initializer runs once, so the removal is queued once per run, behind the
        // constructor's own task, and the caller does not wait for it.
        cache.worker_.submit([old = platform::DataFolders::applicationSupport() / "PageState"] {
            std::error_code ignored;
            fs::remove_all(old, ignored);
        });
        return true;
    }();
    (void)earlierFolderRemoved;
    return cache;
}

void PageStateCache::setSharedForTesting(PageStateCache* cache) { testingCache = cache; }

PageStateCache::PageStateCache(fs::path folder) : PageStateCache(std::move(folder), Limits{}) {}

PageStateCache::PageStateCache(fs::path folder, Limits limits) : folder_(std::move(folder)), limits_(limits) {
    // This is the first task in the queue, so later ones run after the folder was set up and the
    // earlier entries were gone through. worker_ is the last member declared, so the members the
    // task uses are constructed before it can start.
    worker_.submit([this] {
        std::error_code ignored;
        fs::create_directories(folder_, ignored);
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ignored);
        cleanEarlierEntries();
    });
}

// Goes through the UUID-named folders whose version is below kMetaVersion; a missing or unreadable
// "meta.json" reads as 0 and is included. Snapshots and scroll positions stay as they are. The new
// "meta.json" carries the current version, so the next opening passes the folder over.
void PageStateCache::cleanEarlierEntries() {
    int cleaned = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const auto id = Uuid::parse(it->path().filename().string());
        // Kept apart from the loop's own error, so an entry whose type can't be read is skipped
        // without ending the listing.
        std::error_code kind;
        if (!id || !it->is_directory(kind) || readMetaVersion(it->path()) >= kMetaVersion) continue;
        const auto stateFile = it->path() / kStateFile;
        if (const auto bytes = platform::readFile(stateFile)) {
            const auto kept = platform::scrubbedSessionState(*bytes);
            std::error_code ignored;
            // A state that yields no scrubbed form, or whose rewrite fails, is deleted rather than
            // kept with its old content; the page then loses its back/forward list only.
            if (!kept || writeAtomically(stateFile, *kept) != "") fs::remove(stateFile, ignored);
        }
        // Writes back the earlier access time instead of the present one, so cleaning does not
        // make an old page look recently used. A folder without a time gets 0, the start of 1970,
        // and stays among the first to be evicted.
        writeMeta(*id, readAccessed(it->path()).value_or(0));
        ++cleaned;
    }
    if (cleaned > 0)
        logLine("📸 PageStateCache: " + std::to_string(cleaned) +
                " entries an earlier version kept now hold no form values or POST bodies");
}

// Queued tasks hold `this` and use the maps and the mutex, so the queue is drained while these
// still exist. The last saves also get their turn to reach the disk this way.
PageStateCache::~PageStateCache() { worker_.waitUntilIdle(); }

// Called from load and from the worker, and locks mutex_ itself, so a caller must not hold it.
void PageStateCache::rememberSnapshot(const Uuid& pageId, std::string jpeg) {
    std::lock_guard lock(mutex_);
    // insert_or_assign reports true only for a new key, which keeps each id in the order list
    // once. A replaced snapshot keeps its old place: it is dropped by when its page was first
    // stored, not by its last use.
    if (memorySnapshots_.insert_or_assign(pageId, std::move(jpeg)).second) memorySnapshotOrder_.push_back(pageId);
    while (memorySnapshots_.size() > kMemorySnapshotLimit && !memorySnapshotOrder_.empty()) {
        memorySnapshots_.erase(memorySnapshotOrder_.front());
        memorySnapshotOrder_.pop_front();
    }
}

void PageStateCache::writeMeta(const Uuid& pageId, double accessed) const {
    const auto folder = folderFor(pageId);
    std::error_code error;
    // An access noted by load may get its turn after the folder was removed or evicted; there is
    // nothing left to stamp then.
    if (!fs::is_directory(folder, error)) return;
    const nlohmann::json meta = {{"version", kMetaVersion}, {"accessed", accessed}, {"pageId", pageId.toString()}};
    writeAtomically(folder / kMetaFile, meta.dump());
}

// Decides state and scroll position separately, so one may come from a pending map and the other
// from its file. Runs on the caller's thread for load and on the worker for carry.
PageStateCache::Entry PageStateCache::readStateAndScroll(const Uuid& pageId) {
    Entry entry;
    {
        // The maps come before the files because a pending value is newer than what the disk
        // holds. The lock ends with this block, so file reads do not hold up the other thread.
        std::lock_guard lock(mutex_);
        if (auto found = pendingStates_.find(pageId); found != pendingStates_.end()) entry.interactionState = found->second;
        if (auto found = pendingScrolls_.find(pageId); found != pendingScrolls_.end()) entry.scroll = found->second;
    }
    const auto folder = folderFor(pageId);
    if (!entry.interactionState) entry.interactionState = platform::readFile(folder / kStateFile);
    if (!entry.scroll) entry.scroll = readScroll(folder / kScrollFile);
    return entry;
}

PageStateCache::Entry PageStateCache::load(const Uuid& pageId) {
    Entry entry = readStateAndScroll(pageId);
    std::vector<Uuid> carriedFrom;
    {
        // The source list is copied out because readStateAndScroll locks the same non-recursive
        // mutex for each source below.
        std::lock_guard lock(mutex_);
        if (auto found = memorySnapshots_.find(pageId); found != memorySnapshots_.end()) entry.snapshot = found->second;
        if (auto found = pendingCarries_.find(pageId); found != pendingCarries_.end()) carriedFrom = found->second;
    }
    // A copy asked for before its carried state has landed reads it where it comes from.
    if (!entry.interactionState && !entry.scroll) {
        // Follows the rule of carry's own task: the first source with either value supplies both,
        // so they never mix two pages. With A holding nothing and B only a scroll position, the
        // copy gets B's position and no state. Snapshots are not carried.
        for (const auto& source : carriedFrom) {
            auto carried = readStateAndScroll(source);
            if (!carried.interactionState && !carried.scroll) continue;
            entry.interactionState = std::move(carried.interactionState);
            entry.scroll = carried.scroll;
            break;
        }
    }
    if (!entry.snapshot) {
        entry.snapshot = platform::readFile(folderFor(pageId) / kSnapshotFile);
        // Keeps the bytes in memory, so the next load of this page needs no disk read for them.
        if (entry.snapshot) rememberSnapshot(pageId, *entry.snapshot);
    }
    if (!entry.interactionState && !entry.snapshot && !entry.scroll) return entry;
    // Only the stamp is left to the worker; the entry returns without waiting for it. It matters
    // for eviction, which removes the folders with the oldest stamps first.
    worker_.submit([this, pageId] { writeMeta(pageId, Date::now().unixSeconds()); });
    return entry;
}

void PageStateCache::carry(std::vector<Uuid> sources, const Uuid& copyId) {
    // A page can't be its own source; if it was the only one named, nothing is left to carry and
    // no task is queued.
    std::erase(sources, copyId);
    if (sources.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // Noted before the task is queued, so a load of the copy right after this call already
        // knows where to look. A second carry to the same copy replaces the list.
        pendingCarries_[copyId] = sources;
    }
    worker_.submit([this, sources, copyId] {
        // Writes queued earlier for the sources have landed: the worker runs in order.
        for (const auto& source : sources) {
            auto carried = readStateAndScroll(source);
            if (!carried.interactionState && !carried.scroll) continue;
            const auto folder = folderFor(copyId);
            std::error_code error;
            fs::create_directories(folder, error);
            if (error) {
                logLine("⚠️ PageStateCache: createDirectory failed for " + copyId.toString() + ": " + error.message());
                // Leaves the loop instead of the task, so the pending carry is still cleared
                // below.
                break;
            }
            std::error_code ignored;
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
            if (carried.interactionState) writeAtomically(folder / kStateFile, *carried.interactionState);
            if (carried.scroll)
                writeAtomically(folder / kScrollFile,
                                nlohmann::json{{"x", carried.scroll->x}, {"y", carried.scroll->y}}.dump());
            writeMeta(copyId, Date::now().unixSeconds());
            logLine("📸 Page " + shortId(copyId) + " takes the saved state of " + shortId(source) +
                    ", the page it was copied from");
            // The copy may have added a folder, so the limits are checked again. Its stamp was
            // written just before, which puts it among the last to be evicted.
            evictIfNeeded();
            break;
        }
        std::lock_guard lock(mutex_);
        // A later carry to the same copy may have noted other sources meanwhile; that list stays
        // until its own task has run.
        if (auto it = pendingCarries_.find(copyId); it != pendingCarries_.end() && it->second == sources)
            pendingCarries_.erase(it);
    });
}

void PageStateCache::save(const Uuid& pageId, std::optional<std::string> interactionState,
                          const std::shared_ptr<platform::WebViewImage>& snapshot) {
    // The pixels are read here, on the main thread; the encoding runs on the worker.
    auto encode = snapshot ? snapshot->jpegEncoder(kSnapshotJpegQuality) : platform::WebViewImage::JpegEncoder{};
    const bool hasSnapshot = static_cast<bool>(encode);
    if (!interactionState && !hasSnapshot) return;
    if (interactionState) {
        std::lock_guard lock(mutex_);
        // The map gets a copy because the string itself moves into the task below. It is stored
        // before the task is queued, so a load finds the new state at once.
        pendingStates_[pageId] = *interactionState;
    }
    worker_.submit([this, pageId, state = std::move(interactionState), encode = std::move(encode)] {
        const auto folder = folderFor(pageId);
        const std::string idText = pageId.toString();
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            logLine("⚠️ PageStateCache: createDirectory failed for " + idText + ": " + error.message());
            std::lock_guard lock(mutex_);
            // Without a folder nothing can be written, so the pending state is dropped here as
            // well, unless a later save has replaced it.
            if (state && pendingStates_.count(pageId) && pendingStates_[pageId] == *state) pendingStates_.erase(pageId);
            return;
        }
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
        if (state) {
            if (const auto failure = writeAtomically(folder / kStateFile, *state); !failure.empty())
                logLine("⚠️ PageStateCache: state.bin write failed for " + idText + ": " + failure);
            // Taken after the write, so a load meanwhile still finds the state in the map. The
            // lock ends with this block, because rememberSnapshot below takes the same mutex.
            std::lock_guard lock(mutex_);
            // A later save of the same page may have replaced the pending state meanwhile.
            if (auto it = pendingStates_.find(pageId); it != pendingStates_.end() && it->second == *state)
                pendingStates_.erase(it);
        }
        if (encode) {
            // An encoder that yields nothing leaves the earlier snapshot in place, on disk and in
            // memory.
            if (auto jpeg = encode()) {
                if (const auto failure = writeAtomically(folder / kSnapshotFile, *jpeg); !failure.empty())
                    logLine("⚠️ PageStateCache: snapshot.jpg write failed for " + idText + ": " + failure);
                // Comes after the file write because it moves the bytes away. The snapshot is kept
                // in memory even when the write failed.
                rememberSnapshot(pageId, std::move(*jpeg));
            }
        }
        // The stamp has to precede the eviction, which would otherwise judge this page by its old
        // access time, or as the oldest of all if it is new.
        writeMeta(pageId, Date::now().unixSeconds());
        evictIfNeeded();
    });
}

void PageStateCache::saveScrollPosition(const Uuid& pageId, ScrollPosition position) {
    {
        std::lock_guard lock(mutex_);
        pendingScrolls_[pageId] = position;
    }
    worker_.submit([this, pageId, position] {
        const auto folder = folderFor(pageId);
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            logLine("⚠️ PageStateCache: createDirectory failed for " + pageId.toString() + ": " + error.message());
        } else {
            std::error_code ignored;
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
            writeAtomically(folder / kScrollFile, nlohmann::json{{"x", position.x}, {"y", position.y}}.dump());
            writeMeta(pageId, Date::now().unixSeconds());
        }
        std::lock_guard lock(mutex_);
        // Erases only the value this task wrote. With y = 100 saved and then y = 900, the first
        // task finds 900 in the map and leaves it for the second.
        if (auto it = pendingScrolls_.find(pageId); it != pendingScrolls_.end() && it->second == position)
            pendingScrolls_.erase(it);
    });
}

// Runs on the worker, so no other task changes the folders while it measures them. It works on the
// disk only: the snapshot of an evicted page may still be in memory.
void PageStateCache::evictIfNeeded() {
    struct Candidate {
        fs::path folder;
        std::uintmax_t size = 0;
        std::optional<double> accessed;
    };
    std::vector<Candidate> candidates;
    std::uintmax_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind) || kind) continue;
        Candidate c{it->path(), folderSize(it->path()), readAccessed(it->path())};
        total += c.size;
        candidates.push_back(std::move(c));
    }
    // A listing that broke off gives an incomplete count and total, so nothing is evicted on the
    // strength of it.
    if (error) return;
    if (candidates.size() <= limits_.maxEntries && total <= limits_.maxBytesOnDisk) return;
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // A folder without a readable access time gets a value below any real one and goes first;
        // the stable sort leaves equal times in listing order.
        return a.accessed.value_or(-1e300) < b.accessed.value_or(-1e300);
    });
    std::size_t remaining = candidates.size();
    for (const auto& c : candidates) {
        // Both limits have to hold before it stops. With 102 folders well under the byte limit,
        // the two oldest go and 100 stay; if the total is too large, removal continues below 100.
        if (remaining <= limits_.maxEntries && total <= limits_.maxBytesOnDisk) break;
        std::error_code ignored;
        fs::remove_all(c.folder, ignored);
        // The total is unsigned, so the subtraction is capped to keep it from wrapping around.
        total -= std::min(total, c.size);
        --remaining;
        const std::string when =
            c.accessed ? Date::fromUnixSeconds(*c.accessed).toIso8601() : std::string("0001-01-01T00:00:00Z");
        logLine("📸 PageStateCache: evicted " + c.folder.filename().string() + " (" + std::to_string(c.size / 1024) +
                " KB, last accessed " + when + ")");
    }
}

void PageStateCache::remove(const Uuid& pageId) {
    {
        std::lock_guard lock(mutex_);
        pendingStates_.erase(pageId);
        pendingScrolls_.erase(pageId);
        pendingCarries_.erase(pageId);
        // The map and the order list have to name the same ids; the list is searched only when the
        // map held the page.
        if (memorySnapshots_.erase(pageId)) memorySnapshotOrder_.remove(pageId);
    }
    // Saves queued earlier have written their files by the time this runs, so those go with the
    // folder.
    worker_.submit([this, pageId] {
        std::error_code ignored;
        fs::remove_all(folderFor(pageId), ignored);
        // A snapshot encoded after the removal was asked for goes too.
        std::lock_guard lock(mutex_);
        if (memorySnapshots_.erase(pageId)) memorySnapshotOrder_.remove(pageId);
    });
}

void PageStateCache::reconcile(const std::unordered_set<Uuid>& activePageIds) {
    // The task holds its own copy of the set, as it stood at the call. Only disk entries are
    // compared, by parsed id; names that are no UUID are left alone.
    worker_.submit([this, activePageIds] {
        std::error_code error;
        int removed = 0;
        for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
            const auto id = Uuid::parse(it->path().filename().string());
            if (!id || activePageIds.count(*id)) continue;
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
            ++removed;
        }
        if (removed > 0) logLine("📸 PageStateCache: reconciled, removed " + std::to_string(removed) + " orphan entries");
    });
}

}  // namespace ombrel
