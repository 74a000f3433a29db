#pragma once

#include "Models/DownloadItem.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/WebViewDownloadDelegate.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

namespace db {
class DatabaseManager;
class DownloadsRepository;
}  // namespace db
namespace platform {
class SerialWorker;
}

/// The list of downloads behind the control bar's downloads button: past ones read
/// from the `downloads` table, running ones tied to the engine's download, each with
/// its byte counts and a smoothed rate. Every start, end, cancel, removal and clearing
/// is written to the table on the manager's own worker thread ("downloads"); progress
/// stays in memory. Everything else runs on the main thread.
///
/// Each download ends in exactly one state: the first of finish, failure or cancel
/// wins and drops the engine reference, so the engine's later reports (a failure after
/// a cancel, a finish after a failure) find nothing and change nothing.
class DownloadsManager {
public:
    static DownloadsManager& shared();

    DownloadsManager();
    ~DownloadsManager();
    DownloadsManager(const DownloadsManager&) = delete;
    DownloadsManager& operator=(const DownloadsManager&) = delete;

    /// Every download known, newest first.
    platform::Observable<std::vector<DownloadItem>> items;
    /// Raised by one each time a download starts (the window greets it with a ripple).
    platform::Observable<int> downloadStartedTick{0};

    /// The records still downloading, in list order.
    std::vector<DownloadItem> activeItems() const;
    /// Received / expected bytes over the running downloads with a known size, at most 1; 0 without one.
    double aggregateFraction() const;

    /// Starts keeping the list in `database`: reads the stored records on the worker
    /// (those still running belong to an earlier run and become failed, "Interrupted")
    /// and adds them behind the downloads of this run. Once per manager.
    void openStore(db::DatabaseManager& database);
    /// `openStore` over the program's database.
    void openSharedStore();
    /// Blocks until the stored list is read and every queued write is done (the list
    /// itself arrives on the main thread's next turn). Tests and shutdown only.
    void waitForStore();

    /// A download got its destination file and runs: a new record at the top of the list.
    Uuid registerDownload(platform::WebViewDownload& download, std::string filename, std::filesystem::path destination,
                          std::optional<Url> source, std::int64_t expectedBytes);
    /// Bytes received so far and expected (0 or less keeps the known total).
    void updateProgress(const platform::WebViewDownload& download, std::int64_t received, std::int64_t total);
    void finish(const platform::WebViewDownload& download);
    void fail(const platform::WebViewDownload& download, const std::string& message);
    /// The engine reports that the download was stopped (not through `cancel`).
    void cancelled(const platform::WebViewDownload& download);
    /// Stops a running download and marks its record cancelled; a record that has
    /// already ended keeps its state.
    void cancel(const Uuid& id);
    /// Takes the record out of the list and the table; a running download is stopped first.
    void remove(const Uuid& id);
    /// Keeps only the running downloads.
    void clearInactive();

    /// The rate is measured over at least this many seconds and smoothed.
    static constexpr double kRateWindowSeconds = 0.25;
    static constexpr double kRateSmoothing = 0.7;
    /// The message of a download that was running when the program last ended.
    static constexpr const char* kInterruptedMessage = "Interrupted";

private:
    struct Running {
        platform::WebViewDownload* download = nullptr;
        std::shared_ptr<platform::WebViewDownload> keep;
    };
    struct RateSample {
        std::int64_t bytes = 0;
        double time = 0;
        double ema = 0;
    };

    std::optional<Uuid> idFor(const platform::WebViewDownload& download) const;
    /// Puts a new record at the top of the list, stores it and greets it.
    Uuid addAtTop(DownloadItem item);
    DownloadItem* find(const Uuid& id, std::vector<DownloadItem>& list);
    template <typename Change>
    void mutateAndResolve(const platform::WebViewDownload& download, Change change);
    void updateRate(const Uuid& id, DownloadItem& item, std::int64_t received);
    void clearRefs(const Uuid& id);
    void stopTransfer(const Uuid& id);
    void persist(std::function<void(db::DownloadsRepository&)> write);
    void takeStored(std::vector<DownloadItem> stored);

    std::map<const platform::WebViewDownload*, Uuid> idByDownload_;
    std::map<Uuid, Running> downloadById_;
    std::map<Uuid, RateSample> rateSamples_;
    /// Ids taken out of the list (removed or cleared) before the stored list came in.
    std::vector<Uuid> dropped_;
    bool clearedBeforeLoad_ = false;
    bool loaded_ = false;
    std::shared_ptr<db::DownloadsRepository> repo_;
    platform::LifetimeGuard alive_;
    /// Declared last: destroyed first, finishing the queued writes.
    std::unique_ptr<platform::SerialWorker> worker_;
};

}  // namespace ombrel
