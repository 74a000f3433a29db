#pragma once

#include "Models/Branch.h"
#include "Models/Map.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Models/ShareExportState.h"
#include "Sharing/ShareBundleBuilder.h"
#include "ViewModels/Sharing/LocalPagePublisher.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace ombrel {

namespace platform {
class DefaultsStore;
class HttpClient;
class SerialWorker;
}  // namespace platform

/// The export side of sharing: the state of the share sheet for one subject (a topic
/// or a whole map), its size estimate, and the two ways of sharing it: a share file
/// (".ombrelshare") where the user chose, or a public link from the share service,
/// copied to the clipboard. One for the run, made by the browser view model, which
/// sets `subject` when the user asks to share. Main thread only.
class SharingViewModel {
public:
    using Subject = sharing::ShareSubject;
    using Mode = sharing::ShareMode;
    using ExportState = sharing::ShareExportState;
    using SizeEstimate = sharing::ShareSizeEstimate;

    /// What the view model reaches of the program; the browser view model fills it.
    struct Environment {
        /// Every topic of every map, deleted ones included; null without a map.
        std::function<const std::vector<Branch>*()> branches;
        /// The revision of the graph `branches` reads, moved by every edit; unset: the
        /// topics never change between two turns of the main loop.
        std::function<std::uint64_t()> revision;
        /// About how many pages (a topic counts one) a map share copies from the graph
        /// in one turn of the main loop.
        std::size_t copySlicePages = 2000;
        /// Where local documents go in a share (`ShareDisplayName`); unchanged when unset.
        sharing::SummaryURLResolver summaryURLResolver;
        sharing::ShareBundleBuilder::ImageLoader imageLoader = sharing::ShareBundleBuilder::defaultImageLoader;
        /// The name and size of a page's picture in a share file, for the size estimate.
        sharing::ShareBundleBuilder::ImageSizer imageSizer = sharing::ShareBundleBuilder::defaultImageSize;
        /// Null: the standard defaults store.
        platform::DefaultsStore* defaults = nullptr;
        /// Null: the shared HTTP client.
        platform::HttpClient* http = nullptr;
        /// The public address of each local document of these topics that has one, after
        /// publishing those without one when `publish` holds; unset: none is included.
        std::function<platform::Task<LocalPagePublisher::PublishedAddresses>(std::vector<Uuid>, bool publish)>
            publishLocalPages;
        /// The local documents of these topics, with their titles and what a share can do
        /// with each; unset: none.
        std::function<platform::Task<std::vector<LocalPagePublisher::DocumentState>>(std::vector<Uuid>)>
            describeLocalPages;
        std::string appVersion;
        double pollTimeoutSeconds = 2.0;
        double pollIntervalSeconds = 0.25;
    };

    /// Defaults keys: the mode and image choice used last; the share service's API
    /// address (no built-in value: without it, sharing by link is unavailable).
    static constexpr const char* kLastModeKey = "ombrel.sharing.lastMode";
    static constexpr const char* kFileIncludesImagesKey = "ombrel.sharing.fileIncludesImages";
    static constexpr const char* kServiceAddressKey = sharing::kShareServiceAddressKey;
    /// Said beside a link the share service did not confirm within the wait.
    static constexpr const char* kNotReadyText =
        "The share service has not confirmed the link yet: it may not open for a minute.";
    /// Shown in place of the link choice while no share service is set.
    static constexpr const char* kNoServiceText = sharing::kNoShareServiceText;

    explicit SharingViewModel(Environment environment);
    ~SharingViewModel();
    SharingViewModel(const SharingViewModel&) = delete;
    SharingViewModel& operator=(const SharingViewModel&) = delete;

    platform::Observable<std::optional<Subject>> subject;
    platform::Observable<Mode> mode;
    platform::Observable<bool> includeImages;
    platform::Observable<ExportState> state;
    platform::Observable<std::optional<Url>> publicURL;
    /// Puts a text on the clipboard (the window sets it).
    std::function<void(const std::string&)> copyToClipboard;

    /// The mode and image choice remembered in the defaults ("file" gives file, anything
    /// else link; a missing or non-flag image choice gives true).
    static Mode lastMode(platform::DefaultsStore& defaults);
    static bool lastIncludeImages(platform::DefaultsStore& defaults);

    /// Starts sharing `subject`: link mode (file mode without a share service), no
    /// public link, idle. The image choice keeps its value.
    void begin(Subject subject);
    /// Works out what the share sheet tells of the subject on show: its local documents
    /// (`localPages`), then its size (`estimate`). What a later `begin` replaced is dropped.
    platform::Task<void> lookOver();

    /// The share service's API address from the settings: an http(s) address, or none.
    std::optional<Url> shareServiceAddress() const;

    /// Estimated bytes of the share with and without hero images: 400 a live page (at
    /// least 2000) as text, and with images the pictures the program holds for those
    /// pages (each once, at its size on disk). The pictures are looked up on the
    /// `share-export` worker, a map's pages copied a few thousand a turn.
    platform::Task<SizeEstimate> estimateSize(Subject subject);
    /// The estimate of the subject on show, once known.
    platform::Observable<std::optional<SizeEstimate>> estimate;
    /// The local documents of the subject on show and what a share can do with each,
    /// once known.
    platform::Observable<std::optional<std::vector<LocalPagePublisher::DocumentState>>> localPages;

    /// Writes the subject as a share file at `file` (replacing one there), with the
    /// current image choice. Reports through `state`.
    platform::Task<void> saveAsFile(std::filesystem::path file);
    /// Uploads the subject (never with images) to the share service; on success sets
    /// `publicURL` and copies it to the clipboard. Reports through `state`; without a
    /// share service, `state` says so. A subject with local pages first asks, once per
    /// subject, whether to publish them (`localPagesToPublish`, state `confirm`).
    platform::Task<void> shareViaLink();
    /// The answer to the question about local pages: publish them and share, or share
    /// without them.
    platform::Task<void> answerLocalPages(bool publish);
    /// The local pages the question is about (their titles).
    platform::Observable<std::vector<std::string>> localPagesToPublish;

    /// The line under the sheet's title for a topic: the web pages its share holds and
    /// their websites ("1 page on 1 website", "5 pages across 3 websites"): its live web
    /// pages, and the local documents in `localPages` that have a public copy, at that
    /// copy's site; empty for a map.
    static std::string subjectSummary(const Subject& subject,
                                      const std::vector<LocalPagePublisher::DocumentState>& localPages = {});
    /// What the share in `mode` leaves out of these local documents, and what would
    /// bring them in ("The summary is not included: publish it first to include it.");
    /// empty when nothing is left out. A link share asks about those it can publish.
    static std::string leftOutNote(const std::vector<LocalPagePublisher::DocumentState>& localPages, Mode mode);

    /// The bundle of the subject as it would be shared now. Throws `ShareError`.
    sharing::ShareBundle buildBundle(const Subject& subject, bool withImages) const;

    /// The topics a share of the subject holds: the topic, or the map's live topics.
    std::vector<Uuid> subjectBranchIds(const Subject& subject) const;

    /// The subject's name, and the share file's proposed name ("my-topic.ombrelshare").
    static std::string subjectName(const Subject& subject);
    static std::string proposedFileName(const std::optional<Subject>& subject);

private:
    struct Packed {
        sharing::ShareBundle bundle;
        std::string archive;
        std::string writeError;  // with a file: what went wrong writing it
        std::size_t localPagesLeftOut = 0;  // to be published, but not published
    };
    platform::DefaultsStore& defaults() const;
    void fail(const std::string& message);
    /// The subject's bundle and archive, made on the `share-export` worker from a copy of
    /// the map as it is now (reading pictures and compressing a large map would stall the
    /// window); with `file`, the archive is written there too. Throws `ShareError`.
    /// With `publishLocal`, the documents named in `toPublish` (`LocalPagePublisher::
    /// documentText`) are published first.
    platform::Task<Packed> pack(Subject subject, bool withImages, std::optional<std::filesystem::path> file,
                                bool publishLocal, std::set<std::string> toPublish = {});
    /// What the share of the subject is built from, copied from the graph: a map's live
    /// topics, a few thousand pages a turn of the main loop, the copy begun again when
    /// the graph changes between two turns (the last try copies what is left in one);
    /// for a topic, only the word that it is still in the graph (the subject is the copy).
    platform::Task<std::shared_ptr<const std::vector<Branch>>> copyForShare(const Subject& subject);
    /// The local documents' public addresses, publishing those without one first when
    /// `publish` holds.
    platform::Task<LocalPagePublisher::PublishedAddresses> publishLocalPages(const Subject& subject, bool publish);
    /// The user's answer about local pages for the subject on show; none yet.
    std::optional<bool> publishLocalAnswer_;
    /// The local documents a link share of the subject on show would publish.
    std::set<std::string> toPublish_;
    /// Moved by every `begin`: what was worked out for an earlier subject is dropped.
    std::uint64_t subjectGeneration_ = 0;

    Environment environment_;
    platform::LifetimeGuard alive_;
    std::unique_ptr<platform::SerialWorker> worker_;
};

}  // namespace ombrel
