#pragma once

#include "Platform/SerialWorker.h"
#include "Platform/Url.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// The on-disk caches of visited pages under Application Support: a JSON snapshot of
/// each page's HTML and title ("OmbrelCache/<key>.json") and the page's web archive
/// ("OmbrelWebArchives/<key>.webarchive"). The key is the SHA-256 of the URL's
/// absolute string in lower-case hex: no normalisation. Files are replaced atomically
/// and readable by the owner only. The caches are kept within a size and an age
/// bound: `pruneInBackground` (at start and after every `kWritesBetweenPrunes`
/// writes) removes entries past the age, then the oldest until within the size.
/// Writes (a page's markup can run to megabytes) and pruning run in order on the
/// service's own background thread; reads run on the caller's thread and see what the
/// writes queued before them have written only once `waitForBackgroundWork` returned.
class CacheService {
public:
    /// The one page cache, over `Config::applicationSupport()`.
    static CacheService& shared();

    /// A cache under `applicationSupport`; creates both folders (failures ignored).
    explicit CacheService(const std::filesystem::path& applicationSupport);
    virtual ~CacheService() = default;
    CacheService(const CacheService&) = delete;
    CacheService& operator=(const CacheService&) = delete;

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    const std::filesystem::path& webArchiveDirectory() const { return webArchiveDirectory_; }

    /// Only web content is kept: a local file (`file:`), in-page data or an address of
    /// the program's own is never copied into the caches (the store methods below drop it).
    static bool keepsContentOf(const Url& url);

    /// Replaces the page's web archive with `data` in the background; logs the outcome.
    virtual void saveWebArchive(const Url& url, std::string data);
    /// The same with the archive the engine wrote to `file`, which goes afterwards.
    void saveWebArchiveFromFile(const Url& url, std::filesystem::path file);
    /// The page's web archive; no value (and no log line) when none was saved.
    virtual std::optional<std::string> getWebArchive(const Url& url);
    /// Replaces the page's snapshot {"url", "html", "title", "cachedAt"} in the
    /// background; failures are silent.
    virtual void cachePage(const Url& url, std::string html, std::string title);

    /// The cache key of a URL.
    static std::string cacheKeyFor(const Url& url);

    struct Limits {
        std::uintmax_t maxBytes = 500ull * 1024 * 1024;
        std::chrono::seconds maxAge = std::chrono::hours(24 * 30);
    };
    static constexpr int kWritesBetweenPrunes = 100;

    /// Queues a prune of both folders on the service's background thread.
    void pruneInBackground();
    /// Removes files of both folders last written before `now - maxAge`, then the
    /// least recently written ones until all together hold at most `maxBytes`.
    /// Returns how many files went. Any thread; failures are skipped.
    std::size_t prune(std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now()) const;

    const Limits& limits() const { return limits_; }
    void setLimits(Limits limits) { limits_ = limits; }

    /// Blocks until queued background work has run (tests, shutdown).
    void waitForBackgroundWork();

private:
    /// Runs `job` on the background thread, in order with the other writes.
    void inBackground(std::function<void()> job);
    void writeWebArchive(const Url& url, std::string_view data);
    /// On the background thread: counts a write and prunes every so many.
    void noteWrite();
    void pruneNow() const;

    std::filesystem::path cacheDirectory_;
    std::filesystem::path webArchiveDirectory_;
    Limits limits_;
    int writesSincePrune_ = 0;  // the background thread's
    /// Declared last: destroyed first, finishing a queued prune while the rest lives.
    std::unique_ptr<platform::SerialWorker> worker_;
};

}  // namespace ombrel
