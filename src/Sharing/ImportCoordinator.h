#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Sharing/ShareBundle.h"
#include "Sharing/ShareImporter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel {
class MindmapGraph;
namespace platform {
class HttpClient;
class SerialWorker;
}  // namespace platform
}  // namespace ombrel

namespace ombrel::sharing {

/// The import side of sharing: opens a share file or fetches a share link, reads and
/// checks the share on its `share-import` worker (a share file is anyone's file: the
/// reader refuses what is not a sound share) and holds it in `pendingBundle` while the
/// user chooses where it goes; then imports it into the map (`ShareImporter`) and shows
/// the map that received it. One for the run, made by the browser view model. Main
/// thread; owns its worker.
///
/// Failures are logged ("⚠️ ShareImport: …") and posted as
/// `notifications::ombrelShareImportFailed` with the text the user is shown.
class ImportCoordinator {
public:
    struct Environment {
        /// The map the share goes into; null while there is none.
        std::function<MindmapGraph*()> graph;
        /// Shows another map; unset: the graph's own `switchToMap`.
        std::function<void(std::int64_t)> switchToMap;
        /// Null: the shared HTTP client.
        platform::HttpClient* http = nullptr;
        /// Whether the picture cache holds a hero image for the page (any thread), and
        /// stores one (main thread). Unset: the program's thumbnail service.
        std::function<bool(const Url&)> hasHeroImage;
        std::function<void(const Url&, const std::string&)> saveHeroImage;
    };

    /// A share link's download is cut off past this many bytes. Shares by link never
    /// carry pictures, so this is far above any real one.
    static constexpr std::size_t kMaxDownloadBytes = 64u * 1024 * 1024;
    static constexpr double kDownloadTimeoutSeconds = 60.0;

    explicit ImportCoordinator(Environment environment);
    ~ImportCoordinator();
    ImportCoordinator(const ImportCoordinator&) = delete;
    ImportCoordinator& operator=(const ImportCoordinator&) = delete;

    /// The share read last and not yet imported. Every successful opening sets it
    /// (again, even to an equal share); a successful import clears it.
    platform::Observable<std::shared_ptr<const ShareBundle>> pendingBundle;
    /// True while a share is read, fetched or imported.
    platform::Observable<bool> isBusy{false};

    /// Reads the share file at `file` on the worker.
    platform::Task<void> openBundle(std::filesystem::path file);
    /// Fetches the share behind a share link and reads it.
    platform::Task<void> openFromURL(Url link);
    /// Imports `bundle`: a topic into the map on show, or into a new map called
    /// `suggestedName` when `newMapForTopic`; a map always as a new map. On success the
    /// map that received it is shown and `pendingBundle` cleared; answers whether it
    /// worked. Waits for a map still being read at start-up.
    platform::Task<bool> run(std::shared_ptr<const ShareBundle> bundle, bool newMapForTopic, std::string suggestedName);

    /// The address a share link is downloaded from: the link itself when its path ends
    /// in ".ombrelshare", else "https://", its host, its path and ".ombrelshare". None
    /// (with `problem` set to the logged text) for a link without a host or not over
    /// http or https.
    static std::optional<Url> downloadURL(const Url& link, std::string& problem);
    /// The text the user is shown for a failure while opening or importing.
    static std::string describe(const std::exception& error);

private:
    platform::SerialWorker& worker();
    void report(const std::string& logText, const std::string& userText);
    /// Reads the share from `bytes` on the worker and holds it; a failure is reported
    /// with the two texts in front of its description.
    platform::Task<void> takeShare(std::function<std::string()> bytes, std::string logPrefix, std::string userPrefix);
    platform::Task<void> waitUntilLoaded(MindmapGraph& graph);
    platform::Task<ShareImporter::Outcome> importOnce(std::shared_ptr<const ShareBundle> bundle, bool newMapForTopic,
                                                      std::string suggestedName);

    Environment environment_;
    /// Shared with the bundles it read, which it frees when the main thread lets go of them.
    std::shared_ptr<platform::SerialWorker> worker_;
    bool importing_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::sharing
