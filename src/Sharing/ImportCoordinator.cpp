/*
 * Carries a share from a file or link into the user's maps in two stages. Opening, from either
 * source, ends in `takeShare`, which reads the bytes on the worker and leaves the bundle in
 * `pendingBundle`. `run` is called separately with a bundle: it waits for the graph to load, then
 * `importOnce` prepares the records on the worker and applies them to the graph after the hop
 * back. Members are touched after a `co_await` only once a token taken from `alive_` beforehand
 * shows the coordinator still exists.
 */
#include "Sharing/ImportCoordinator.h"

#include "Models/JsonCoding.h"
#include "Models/MindmapGraph.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SerialWorker.h"
#include "Platform/ZipArchive.h"
#include "Services/ThumbnailService.h"
#include "Sharing/ShareBundleReader.h"
#include "Sharing/ShareNotifications.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <system_error>

namespace ombrel::sharing {

namespace {

/// Thrown on the worker for a file that cannot be taken in; the text is the user's.
class FileProblem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The whole file, refusing anything but a regular file of at most the reader's limit
/// (a pipe or device named like a share would never end).
std::string readShareFile(const std::filesystem::path& file) {
    // The overloads taking an error code do not throw, so each failure leaves here as a
    // `FileProblem` with text fit for the user. `status` follows symbolic links, so a link to a
    // regular file is accepted.
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status)) throw FileProblem("The file does not exist.");
    if (!std::filesystem::is_regular_file(status)) throw FileProblem("This is not a share file.");
    const auto size = std::filesystem::file_size(file, error);
    if (error) throw FileProblem("The file could not be read.");
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > ShareBundleReader::kMaxArchiveBytes) throw FileProblem("The file is too large to be a share file.");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw FileProblem("The file could not be read.");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after its size was taken would leave zero bytes at the end of the buffer:
    // 1000 expected and 600 read is refused here.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) throw FileProblem("The file could not be read.");
    return bytes;
}

}  // namespace

// The two picture hooks are filled in here so later code can call them untested; `graph`,
// `switchToMap` and `http` may stay unset and are tested where they are used.
ImportCoordinator::ImportCoordinator(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.hasHeroImage)
        environment_.hasHeroImage = [](const Url& page) {
            return ThumbnailService::shared().getCachedHeroImage(page).has_value();
        };
    if (!environment_.saveHeroImage)
        environment_.saveHeroImage = [](const Url& page, const std::string& bytes) {
            ThumbnailService::shared().saveHeroImage(bytes, page);
        };
}

// The worker finishes the read under way before it goes; its result is then dropped.
ImportCoordinator::~ImportCoordinator() = default;

// Creates the worker on first use, so `worker_` is null until something has been read or imported.
platform::SerialWorker& ImportCoordinator::worker() {
    if (!worker_) worker_ = std::make_shared<platform::SerialWorker>("share-import");
    return *worker_;
}

// Only `ShareError` and `FileProblem` carry wording meant for the user. Other types get a fixed
// sentence here, and callers send their own `what()` text to the log alone.
std::string ImportCoordinator::describe(const std::exception& error) {
    if (dynamic_cast<const ShareError*>(&error) || dynamic_cast<const FileProblem*>(&error)) return error.what();
    if (dynamic_cast<const RecordCodingError*>(&error))
        return ShareError(ShareError::Kind::unreadableRecords).what();
    if (dynamic_cast<const platform::ZipError*>(&error))
        return "The share file is damaged: part of it could not be unpacked.";
    return "The share could not be opened.";
}

void ImportCoordinator::report(const std::string& logText, const std::string& userText) {
    platform::logLine("⚠️ ShareImport: " + logText);
    platform::NotificationCenter::defaultCenter().post(notifications::ombrelShareImportFailed,
                                                       {{"message", userText}});
}

std::optional<Url> ImportCoordinator::downloadURL(const Url& link, std::string& problem) {
    const auto scheme = link.scheme();
    if (scheme == "http" || scheme == "https") {
        if (link.path().ends_with(".ombrelshare")) return link;
    }
    // The host is tested before the scheme, so a link lacking both a host and a web scheme is
    // logged as having no host.
    const auto host = link.host();
    if (!host || host->empty()) {
        problem = "Invalid share URL: no host";
        return std::nullopt;
    }
    if (scheme != "http" && scheme != "https") {
        problem = "Invalid share URL";
        return std::nullopt;
    }
    // A path "/s/abc" becomes "/s/abc.ombrelshare". An http link is raised to https here, while
    // one already ending in the extension has been returned unchanged above.
    auto url = Url::parse("https://" + *host + link.path() + ".ombrelshare");
    if (!url) problem = "Invalid share URL";
    return url;
}

// `bytes` is called on the worker, so slow file reading stays off the main thread and whatever it
// throws surfaces at the `co_await` below.
platform::Task<void> ImportCoordinator::takeShare(std::function<std::string()> bytes, std::string logPrefix,
                                                 std::string userPrefix) {
    const auto alive = alive_.token();
    isBusy.set(true);
    std::shared_ptr<const ShareBundle> bundle;
    std::string failure, detail;
    try {
        // The sheet, the import and this coordinator each hold the bundle; whichever lets
        // go last on the main thread leaves its freeing to the worker.
        auto& reader = worker();
        // `worker()` has to run before this capture: it creates `worker_`, and on the first read
        // the weak pointer would otherwise be empty.
        auto reading = reader.run<std::shared_ptr<const ShareBundle>>(
            [bytes = std::move(bytes), freeOn = std::weak_ptr<platform::SerialWorker>(worker_)]() {
                return platform::freedOffTheMainThread(ShareBundleReader::read(bytes()), freeOn);
            });
        bundle = co_await reading;
    } catch (const std::exception& e) {
        failure = describe(e);
        detail = e.what();
    }
    // Failures are reported only after this check, so a coordinator that has gone posts nothing.
    if (alive.expired()) co_return;
    isBusy.set(false);
    if (!bundle) {
        report(logPrefix + detail, userPrefix + failure);
        co_return;
    }
    // Reached only on success; a failed read leaves an earlier pending share in place.
    pendingBundle.set(std::move(bundle));
}

// The path is captured by value because the lambda runs later, on the worker.
platform::Task<void> ImportCoordinator::openBundle(std::filesystem::path file) {
    auto taking = takeShare([file] { return readShareFile(file); }, "Couldn't open share: ",
                            "Couldn't open the share file: ");
    co_await taking;
}

platform::Task<void> ImportCoordinator::openFromURL(Url link) {
    std::string problem;
    const auto url = downloadURL(link, problem);
    if (!url) {
        report(problem, "Couldn't open the share link: it is not a share link.");
        co_return;
    }
    const auto alive = alive_.token();
    isBusy.set(true);
    auto& http = environment_.http ? *environment_.http : platform::HttpClient::shared();
    auto request = platform::HttpRequest::get(*url);
    request.timeout = kDownloadTimeoutSeconds;
    auto fetching = http.performBounded(std::move(request), kMaxDownloadBytes);
    auto fetched = co_await fetching;
    if (alive.expired()) co_return;
    // Cleared before the outcome is examined, so the early returns below need no cleanup;
    // `takeShare` raises it again for the reading.
    isBusy.set(false);
    const auto& response = fetched.response;
    // Order matters for the message: transport failure, then status, then size. A 404 with an
    // overlong body is therefore reported as a 404.
    if (response.error) {
        report("Couldn't load share: " + response.error->message,
               "Couldn't load the share: the share service could not be reached.");
        co_return;
    }
    if (response.status != 200) {
        report("Share unavailable (HTTP " + std::to_string(response.status) + "). It may have expired.",
               "This share is not available (HTTP " + std::to_string(response.status) + "). It may have expired.");
        co_return;
    }
    if (fetched.tooLarge) {
        report("Couldn't load share: larger than " + std::to_string(kMaxDownloadBytes) + " bytes",
               "Couldn't load the share: it is too large to be a share.");
        co_return;
    }
    // `std::function` needs a copyable callable, so the body is held by shared pointer rather than
    // copied. The lambda moves the text out and so yields it only once.
    auto body = std::make_shared<std::string>(std::move(fetched.body));
    auto taking = takeShare([body] { return std::move(*body); }, "Couldn't load share: ", "Couldn't load the share: ");
    co_await taking;
}

platform::Task<void> ImportCoordinator::waitUntilLoaded(MindmapGraph& graph) {
    if (graph.isLoaded.get()) co_return;
    auto loaded = platform::awaitCallback<bool>(
        [&graph](std::function<void(bool)> done) { graph.whenLoaded([done] { done(true); }); });
    co_await loaded;
}

// A false answer without a report means nothing was started or the coordinator went away; a failed
// import also answers false, but is reported first.
platform::Task<bool> ImportCoordinator::run(std::shared_ptr<const ShareBundle> bundle, bool newMapForTopic,
                                            std::string suggestedName) {
    // One import at a time: a second "Import" while one runs does nothing.
    if (!bundle || importing_) co_return false;
    auto* graph = environment_.graph ? environment_.graph() : nullptr;
    if (!graph) co_return false;
    const auto alive = alive_.token();
    // Set before the first suspension, so a second call arriving during the wait is turned away.
    importing_ = true;
    isBusy.set(true);
    // Topics taken in before the stored map would be shown ahead of it.
    auto loading = waitUntilLoaded(*graph);
    co_await loading;
    if (alive.expired()) co_return false;
    std::optional<ShareImporter::Outcome> outcome;
    std::string failure, detail;
    try {
        auto importing = importOnce(std::move(bundle), newMapForTopic, std::move(suggestedName));
        outcome = co_await importing;
    } catch (const std::exception& e) {
        failure = describe(e);
        detail = e.what();
    }
    // `importOnce` throws `CancelledError` when the coordinator has gone; the catch above takes it
    // and this check ends the run silently.
    if (alive.expired()) co_return false;
    importing_ = false;
    isBusy.set(false);
    if (!outcome) {
        report("Import failed: " + detail, "The share could not be imported: " + failure);
        co_return false;
    }
    platform::logLine("📥 ShareImport: imported " + std::to_string(outcome->branchIds.size()) + " topic(s) into map " +
                      std::to_string(outcome->mapId));
    // Asked for again, since the graph on show may have changed during the waits. A topic added to
    // the map already on show needs no switch.
    auto* shown = environment_.graph ? environment_.graph() : nullptr;
    if (shown && outcome->mapId != shown->currentMapId.get()) {
        if (environment_.switchToMap)
            environment_.switchToMap(outcome->mapId);
        else
            shown->switchToMap(outcome->mapId);
    }
    // Cleared only here, so after a failed import the share is still pending and can be tried
    // again.
    pendingBundle.set(nullptr);
    co_return true;
}

platform::Task<ShareImporter::Outcome> ImportCoordinator::importOnce(std::shared_ptr<const ShareBundle> bundle,
                                                                     bool newMapForTopic, std::string suggestedName) {
    const auto alive = alive_.token();
    // The hook is copied into the lambda, so the worker never reaches into `environment_`, which
    // could be destroyed meanwhile.
    auto preparing = worker().run<ShareImporter::Prepared>([bundle, has = environment_.hasHeroImage]() {
        auto result = ShareImporter::prepare(*bundle);
        // A picture the cache already holds for a page stays as it is.
        std::erase_if(result.heroImages, [&](const auto& image) { return has(image.first); });
        return result;
    });
    auto prepared = co_await preparing;
    if (alive.expired()) throw platform::CancelledError();
    // The pointer `run` tested is not passed along; the graph is looked up afresh after the
    // suspension, just before it is changed.
    auto* graph = environment_.graph ? environment_.graph() : nullptr;
    if (!graph) throw ShareError(ShareError::Kind::currentMapMissing);
    // Taken out first because `prepared` is moved into `apply` below.
    auto heroImages = std::move(prepared.heroImages);
    ShareImporter::Placement placement;
    // Left unset when a new map is wanted for the topic; that absence is how `apply` learns of the
    // choice.
    if (!newMapForTopic) placement.currentMapId = graph->currentMapId.get();
    placement.newMapName = std::move(suggestedName);
    auto outcome = ShareImporter::apply(std::move(prepared), *graph, placement);
    // Pictures are stored only once `apply` has returned, so an import that throws adds none to
    // the cache.
    for (const auto& [page, bytes] : heroImages) environment_.saveHeroImage(page, bytes);
    co_return outcome;
}


}  // namespace ombrel::sharing
