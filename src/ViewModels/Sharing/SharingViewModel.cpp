/*
 * Takes one share from the chosen subject to a saved file or a public link, and words what the
 * sheet says about it. `begin` resets the state of the previous share, and `lookOver` then fills
 * in the local pages and the size estimate. Both exports go through `pack`, which swaps local
 * documents for their public copies, copies the map's topics on the main loop and leaves building
 * and archiving to one serial worker. `shareViaLink` may stop at a question about local pages;
 * `answerLocalPages` stores the answer and runs it again. Coroutines that touch members after a
 * wait first check a lifetime token, and lookups for the sheet also compare `subjectGeneration_`,
 * so that a result for an earlier subject is dropped.
 */
#include "ViewModels/Sharing/SharingViewModel.h"

#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialWorker.h"
#include "Models/OmbrelDocURL.h"
#include "Sharing/ShareBundleWriter.h"
#include "Sharing/ShareDisplayName.h"
#include "Sharing/ShareLinks.h"
#include "Sharing/ShareUploader.h"
#include "Sharing/WebAddressSetting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace ombrel {

namespace {

using DocumentState = LocalPagePublisher::DocumentState;

/// "1 page", "2 pages".
std::string counted(std::size_t n, const char* one, const char* many) {
    // Zero takes the plural: "0 pages".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

/// Writes `bytes` to `file` through a temporary file moved into place, so a failed
/// write leaves what was there; false with `error` set on failure.
bool writeWhole(const std::filesystem::path& file, const std::string& bytes, std::string& error) {
    // The overload with an error code does not throw; a folder that cannot be examined counts as
    // missing.
    std::error_code missing;
    if (!std::filesystem::is_directory(file.parent_path(), missing)) {
        error = "The folder to save in is not there any more.";
        return false;
    }
    // The exception's own text is dropped: the user gets one plain sentence whatever the cause.
    try {
        // A folder of the user's: the file reads as the user's other files do.
        platform::writeFileAtomically(file, bytes, platform::FileReaders::usersDefault);
        return true;
    } catch (const std::exception&) {
        error = "The file could not be written.";
        return false;
    }
}

/// Resumes the awaiting coroutine on a later turn of the main loop.
struct NextTurn {
    // Never ready, so the coroutine suspends even when it already runs on the main loop; that
    // gives other queued work its turn.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { platform::Scheduler::main().post([h] { h.resume(); }); }
    void await_resume() const noexcept {}
};

/// How often a map's copy begins again for an edit before it is made in one turn.
constexpr int kCopyRestarts = 3;

/// What a bundle is built from besides the map: pure lookups, safe on any thread.
struct BundleInputs {
    sharing::ShareBundleBuilder::ImageLoader imageLoader;
    sharing::SummaryURLResolver resolver;
    std::string version;

    // A topic is taken from the subject itself and a map from `branches`, so for a topic the list
    // need not hold the topic's pages.
    sharing::ShareBundle build(const SharingViewModel::Subject& s, const std::vector<Branch>& branches,
                               bool withImages) const {
        if (const auto* branch = std::get_if<Branch>(&s))
            return sharing::ShareBundleBuilder::buildTopic(*branch, branches, withImages, version, Date::now(),
                                                           imageLoader, resolver);
        return sharing::ShareBundleBuilder::buildMap(std::get<Map>(s), branches, withImages, version, Date::now(),
                                                     imageLoader, resolver);
    }
};

/// The public page's outside addresses from the settings (http or https only).
sharing::HTMLViewRenderer::Sites pageSites(platform::DefaultsStore& defaults) {
    using Sites = sharing::HTMLViewRenderer::Sites;
    const auto address = [&](const char* key) { return sharing::webAddressSetting(defaults, key); };
    return {address(Sites::kProductSiteKey), sharing::shareLinkBase(defaults), address(Sites::kFaviconServiceKey),
            address(Sites::kWebFontServiceKey), address(Sites::kWebFontFilesKey)};
}

// Fills the gaps of the environment: with no resolver each address is kept as it is, and an empty
// version becomes "?". The functions are copied, so the result can move to the worker without
// pointing back at the environment.
BundleInputs bundleInputs(const SharingViewModel::Environment& environment) {
    return {environment.imageLoader,
            environment.summaryURLResolver
                ? environment.summaryURLResolver
                : sharing::SummaryURLResolver([](const Url& url) { return std::optional(url); }),
            environment.appVersion.empty() ? "?" : environment.appVersion};
}

}  // namespace

// Starts from the choices remembered by earlier exports. `begin` decides the mode anew for each
// subject, while the images choice stays as it is here until something else sets it.
SharingViewModel::SharingViewModel(Environment environment) : environment_(std::move(environment)) {
    mode.set(lastMode(defaults()));
    includeImages.set(lastIncludeImages(defaults()));
}

// Finishes an export under way before the view model goes.
SharingViewModel::~SharingViewModel() = default;

platform::DefaultsStore& SharingViewModel::defaults() const {
    return environment_.defaults ? *environment_.defaults : platform::DefaultsStore::standard();
}

SharingViewModel::Mode SharingViewModel::lastMode(platform::DefaultsStore& defaults) {
    // Only the exact text "file" selects a file; a missing or different value falls back to a
    // link.
    return defaults.stringValue(kLastModeKey) == std::optional<std::string>("file") ? Mode::file : Mode::link;
}

bool SharingViewModel::lastIncludeImages(platform::DefaultsStore& defaults) {
    const auto value = defaults.value(kFileIncludesImagesKey);
    // Images are included unless a boolean false is stored: a missing value or one of another type
    // counts as true.
    return !value || !value->is_boolean() || value->get<bool>();
}

// Makes the view model ready for a new subject. The answer about publishing and the list it
// applied to are forgotten together, so consent given for one share is not carried into the next.
void SharingViewModel::begin(Subject newSubject) {
    subject.set(std::move(newSubject));
    // The remembered mode is not used here: a link is preselected exactly when a share service
    // address is set.
    mode.set(shareServiceAddress() ? Mode::link : Mode::file);
    publicURL.set(std::nullopt);
    publishLocalAnswer_.reset();
    toPublish_.clear();
    localPagesToPublish.set({});
    // Lookups still waiting hold the old number and see from the difference that their result
    // belongs to an earlier subject.
    ++subjectGeneration_;
    localPages.set(std::nullopt);
    estimate.set(std::nullopt);
    state.set({});
}

// Fills in what the sheet shows in two steps, local pages first and then the size, so the pages
// appear without waiting for the count. Each step gives up when the view model is gone or `begin`
// has run again.
platform::Task<void> SharingViewModel::lookOver() {
    // A copy, since `begin` may replace the subject while this coroutine waits.
    const auto shown = subject.get();
    if (!shown) co_return;
    const auto generation = subjectGeneration_;
    const auto alive = alive_.token();
    // The token is tested first: when the view model is gone, `subjectGeneration_` must not be
    // read.
    const auto current = [&] { return !alive.expired() && generation == subjectGeneration_; };
    std::vector<DocumentState> states;
    if (environment_.describeLocalPages) {
        auto describing = environment_.describeLocalPages(subjectBranchIds(*shown));
        auto described = co_await describing;
        if (!current()) co_return;
        states = std::move(described);
    }
    // Set even when the list is empty. A value means "looked up, perhaps none", whereas no value
    // makes `shareViaLink` do the lookup itself.
    localPages.set(std::move(states));
    auto estimating = estimateSize(*shown);
    const auto estimated = co_await estimating;
    if (!current()) co_return;
    estimate.set(estimated);
}

std::optional<Url> SharingViewModel::shareServiceAddress() const {
    return sharing::webAddressSetting(defaults(), kServiceAddressKey);
}

// Counts live pages and the bytes of their pictures on the worker without building a bundle. With
// no branches to read it answers an empty estimate.
platform::Task<SharingViewModel::SizeEstimate> SharingViewModel::estimateSize(Subject s) {
    if (!environment_.branches || !environment_.branches()) co_return SizeEstimate{};
    const auto alive = alive_.token();
    // A topic as the subject holds it; a map as its live topics are now.
    std::shared_ptr<const std::vector<Branch>> topics;
    // The subject's own topic is used because `copyForShare` answers only a bare id for a topic,
    // which would count as no pages.
    if (const auto* branch = std::get_if<Branch>(&s)) {
        topics = std::make_shared<const std::vector<Branch>>(1, *branch);
    } else {
        auto copying = copyForShare(s);
        auto copied = co_await copying;
        // Thrown before `worker_` is touched, which is a member of the object that has gone.
        if (alive.expired()) throw platform::CancelledError();
        topics = std::move(copied);
    }
    // The same worker serves `pack`, so a count and an export run one after the other; whichever
    // needs it first creates it.
    if (!worker_) worker_ = std::make_unique<platform::SerialWorker>("share-export");
    auto counting = worker_->run<SizeEstimate>([topics = std::move(topics), sizer = environment_.imageSizer]() mutable {
        std::int64_t pages = 0;
        std::map<std::string, std::uintmax_t> pictures;  // one entry a picture, as the file holds them
        for (const auto& branch : *topics)
            for (const auto& node : branch.siteNodes) {
                if (node.deletedAt) continue;
                for (const auto& page : node.pages) {
                    if (page.deletedAt) continue;
                    ++pages;
                    if (!sizer) continue;
                    // Keyed by the name the sizer gives, so two pages sharing a picture add its
                    // bytes once. A page without a picture still counts as a page.
                    if (auto picture = sizer(page.url)) pictures[picture->first] = picture->second;
                }
            }
        topics.reset();  // a large map's copy is freed here, off the main thread
        // Text is reckoned at 400 bytes a page with a floor of 2000: 3 pages give 1200, raised to
        // 2000, and 10 pages give 4000. With pictures of 50000 and 30000 bytes, those 10 pages
        // come to 84000.
        const std::int64_t textOnly = std::max<std::int64_t>(400 * pages, 2000);
        std::int64_t withImages = textOnly;
        for (const auto& [name, bytes] : pictures) withImages += static_cast<std::int64_t>(bytes);
        return SizeEstimate{withImages, textOnly};
    });
    const auto estimated = co_await counting;
    co_return estimated;
}

// Builds at once on the calling thread from the live branches. Unlike `pack` it looks up no public
// copies, so local documents get whatever the environment's resolver answers.
sharing::ShareBundle SharingViewModel::buildBundle(const Subject& s, bool withImages) const {
    // Static, so the reference passed on stays valid when there is no graph.
    static const std::vector<Branch> kNoBranches;
    const auto* found = environment_.branches ? environment_.branches() : nullptr;
    return bundleInputs(environment_).build(s, found ? *found : kNoBranches, withImages);
}

void SharingViewModel::fail(const std::string& message) {
    state.set({ExportState::Kind::error, {}, message});
}

// A topic gives its own id without a look at the map; a map gives its topics that are not deleted,
// in list order. That order carries through to the local documents found from these ids.
std::vector<Uuid> SharingViewModel::subjectBranchIds(const Subject& s) const {
    if (const auto* branch = std::get_if<Branch>(&s)) return {branch->id};
    std::vector<Uuid> ids;
    const auto* branches = environment_.branches ? environment_.branches() : nullptr;
    if (!branches) return ids;
    for (const auto& branch : *branches)
        if (branch.mapId == std::get<Map>(s).id && !branch.deletedAt) ids.push_back(branch.id);
    return ids;
}

platform::Task<LocalPagePublisher::PublishedAddresses> SharingViewModel::publishLocalPages(const Subject& s,
                                                                                           bool publish) {
    // Without the hook no document has a known public address, so the resolver made in `pack`
    // leaves the local documents out.
    if (!environment_.publishLocalPages) co_return LocalPagePublisher::PublishedAddresses{};
    auto publishing = environment_.publishLocalPages(subjectBranchIds(s), publish);
    auto published = co_await publishing;
    co_return published;
}

// Copies a map's live topics in slices, giving the main loop a turn between them so that a large
// map does not hold up the window. The result is one consistent state of the map: an edit between
// slices throws the partial copy away and starts again. `s` is a reference, so the caller must
// keep the subject alive until the task is done.
platform::Task<std::shared_ptr<const std::vector<Branch>>> SharingViewModel::copyForShare(const Subject& s) {
    const auto alive = alive_.token();
    const auto current = [this] { return environment_.branches ? environment_.branches() : nullptr; };
    const auto revision = [this] { return environment_.revision ? environment_.revision() : 0; };
    auto copied = std::make_shared<std::vector<Branch>>();
    if (const auto* topic = std::get_if<Branch>(&s)) {
        const auto* all = current();
        // For a topic the list only tells whether it is still in the map. An entry with nothing
        // but the id is enough, since the content comes from the subject, and it saves copying the
        // pages.
        if (all && std::any_of(all->begin(), all->end(), [&](const Branch& b) { return b.id == topic->id; })) {
            Branch stillThere;
            stillThere.id = topic->id;
            copied->push_back(std::move(stillThere));
        }
        co_return copied;
    }
    const auto mapId = std::get<Map>(s).id;
    for (int attempt = 0;; ++attempt) {
        // Attempts 0, 1 and 2 are sliced; attempt 3 copies everything without suspending. No edit
        // can come between then, so the loop ends even while the map is being edited steadily.
        const bool inOneTurn = attempt >= kCopyRestarts;
        copied->clear();
        // The list's address and the revision together identify the state being copied. The
        // address also catches a graph that was replaced or went away during a wait.
        const auto* copiedFrom = current();
        const auto copiedAt = revision();
        std::size_t next = 0;
        bool changed = false;
        for (;;) {
            const auto* all = current();
            // Checked on each return from a wait, before `all` is read or `next` is used as an
            // index into it. On the first pass nothing has been copied yet, so there is nothing to
            // compare.
            if (next > 0 && (all != copiedFrom || revision() != copiedAt)) {
                changed = true;
                break;
            }
            // With no graph the copy ends empty and is returned as such, not as an error.
            if (!all) break;
            std::size_t pages = 0;
            // The limit is tested between topics, so a topic is never split and a slice may run
            // over. With a limit of 50, a topic of 80 pages is copied whole and the slice ends
            // after it.
            for (; next < all->size() && (inOneTurn || pages < environment_.copySlicePages); ++next) {
                const auto& branch = (*all)[next];
                if (branch.mapId != mapId || branch.deletedAt) continue;
                copied->push_back(branch);
                // The topic itself counts as one, so a long run of topics without pages also fills
                // a slice. Topics skipped above cost nothing.
                pages += 1;
                for (const auto& node : branch.siteNodes) pages += node.pages.size();
            }
            if (next >= all->size()) break;
            co_await NextTurn{};
            if (alive.expired()) throw platform::CancelledError();
        }
        if (!changed) co_return copied;
    }
}

// The path shared by both exports: find or make the public copies, copy the topics, then build and
// write on the worker. Subject, path and keys are taken by value because they must last across the
// waits. Errors are thrown to the caller, except a failed file write, which comes back in
// `writeError`.
platform::Task<SharingViewModel::Packed> SharingViewModel::pack(Subject s, bool withImages,
                                                                 std::optional<std::filesystem::path> file,
                                                                 bool publishLocal, std::set<std::string> toPublish) {
    const auto alive = alive_.token();
    // Local documents go to their public copies (published now when they have none and
    // the user said so), or stay out.
    auto publishing = publishLocalPages(s, publishLocal);
    auto published = co_await publishing;
    if (alive.expired()) throw platform::CancelledError();
    std::size_t leftOut = 0;
    // Counted before `published` is moved away below. Only documents the user agreed to publish
    // matter: with 3 keys and 2 of them in `published`, 1 was left out.
    if (publishLocal)
        for (const auto& key : toPublish) leftOut += published.count(key) == 0;
    auto inputs = bundleInputs(environment_);
    // The earlier resolver becomes the next step of the new one: local documents are answered from
    // `published`, and other addresses still go through the environment's resolver.
    inputs.resolver = LocalPagePublisher::resolver(std::move(published), std::move(inputs.resolver));
    // Copied only after publishing, which may take long, so the share holds the map as it is after
    // that wait.
    auto copying = copyForShare(s);
    auto branches = co_await copying;
    if (alive.expired()) throw platform::CancelledError();
    if (!worker_) worker_ = std::make_unique<platform::SerialWorker>("share-export");
    // The copy, the bundle and the archive of a large map are freed on the worker too:
    // that takes a while.
    auto packing = worker_->run<Packed>([inputs = std::move(inputs), branches = std::move(branches), s = std::move(s),
                                         withImages, file = std::move(file)]() mutable {
        Packed packed;
        packed.bundle = inputs.build(s, *branches, withImages);
        branches.reset();
        packed.archive = sharing::ShareBundleWriter::write(packed.bundle);
        // With a file the worker also does the disk work, and the result carries back little more
        // than the error text.
        if (file) {
            writeWhole(*file, packed.archive, packed.writeError);
            // Only a link's upload reads them.
            packed.bundle = {};
            packed.archive = {};
        }
        return packed;
    });
    auto packed = co_await packing;
    packed.localPagesLeftOut = leftOut;
    co_return packed;
}

// Packs the subject straight into `file`; the state goes from working to success with the path, or
// to error with a message.
platform::Task<void> SharingViewModel::saveAsFile(std::filesystem::path file) {
    if (!subject.get()) co_return;
    state.set({ExportState::Kind::working, {}, {}});
    // The choices are remembered as soon as the save starts, so they last even when it fails.
    defaults().set(kLastModeKey, "file");
    defaults().set(kFileIncludesImagesKey, includeImages.get());
    const auto alive = alive_.token();
    try {
        // A file never publishes anything: local pages go in only as copies published before.
        auto packing = pack(*subject.get(), includeImages.get(), file, false);
        const auto packed = co_await packing;
        // When the view model is gone, neither the state nor any other member may be touched; the
        // `catch` below keeps the same rule.
        if (alive.expired()) co_return;
        if (!packed.writeError.empty()) {
            fail(packed.writeError);
            co_return;
        }
        state.set({ExportState::Kind::success, file.string(), {}});
    } catch (const std::exception& e) {
        if (alive.expired()) co_return;
        fail(e.what());
    }
}

// Runs up to twice for one share. The first run may find local pages to publish, set the confirm
// state and return; `answerLocalPages` then starts the second run, which skips the question and
// packs and uploads.
platform::Task<void> SharingViewModel::shareViaLink() {
    if (!subject.get()) co_return;
    const auto service = shareServiceAddress();
    if (!service) {
        fail(kNoServiceText);
        co_return;
    }
    const auto alive = alive_.token();
    // The answer stays until `begin` clears it, so another try after a failed upload does not ask
    // again.
    if (!publishLocalAnswer_) {
        // Asked only about what can be published: not what has a public copy already,
        // nor a summary that failed or is still being made.
        if (!localPages.get() && environment_.describeLocalPages) {
            // Needed only when the user shares before `lookOver` has filled in the local pages.
            const auto generation = subjectGeneration_;
            auto describing = environment_.describeLocalPages(subjectBranchIds(*subject.get()));
            auto states = co_await describing;
            if (alive.expired() || generation != subjectGeneration_) co_return;
            localPages.set(std::move(states));
        }
        std::vector<std::string> titles;
        // Filled anew with the titles, so that the question shown and the documents later
        // published are the same set.
        toPublish_.clear();
        for (const auto& local : localPages.get().value_or(std::vector<DocumentState>{}))
            if (!local.publicURL && local.publishable) {
                titles.push_back(local.title);
                toPublish_.insert(LocalPagePublisher::documentText(local.document));
            }
        if (!titles.empty()) {
            const auto count = titles.size();
            localPagesToPublish.set(std::move(titles));
            state.set({ExportState::Kind::confirm, {},
                       "Publish " + std::to_string(count) + (count == 1 ? " local page" : " local pages") +
                           " to include " + (count == 1 ? "it" : "them") + "?"});
            co_return;
        }
        // Nothing to ask about. With false, `pack` still looks up copies published earlier but
        // publishes nothing new.
        publishLocalAnswer_ = false;
    }
    state.set({ExportState::Kind::working, {}, {}});
    defaults().set(kLastModeKey, "link");
    std::optional<sharing::ShareUploader::Uploaded> uploaded;
    std::size_t leftOut = 0;
    try {
        // A public link never carries hero images.
        auto packing = pack(*subject.get(), false, std::nullopt, *publishLocalAnswer_, toPublish_);
        auto packed = co_await packing;
        if (alive.expired()) co_return;
        leftOut = packed.localPagesLeftOut;
        sharing::ShareUploader uploader(environment_.http ? *environment_.http : platform::HttpClient::shared(),
                                        *service, environment_.pollTimeoutSeconds, environment_.pollIntervalSeconds);
        uploader.sites = pageSites(defaults());
        auto upload = uploader.uploadWithRender(std::move(packed.bundle), std::move(packed.archive));
        uploaded = co_await upload;
    } catch (const std::exception& e) {
        // The cancellation `pack` throws when the view model goes also lands here, and must not
        // reach `fail`.
        if (alive.expired()) co_return;
        fail(e.what());
        co_return;
    }
    if (alive.expired()) co_return;
    // What was just published is in the share now, and the sheet counts it.
    if (*publishLocalAnswer_ && !toPublish_.empty() && environment_.describeLocalPages) {
        const auto generation = subjectGeneration_;
        auto describing = environment_.describeLocalPages(subjectBranchIds(*subject.get()));
        auto states = co_await describing;
        if (alive.expired()) co_return;
        if (generation == subjectGeneration_) localPages.set(std::move(states));
    }
    const Url link = uploaded->publicURL;
    publicURL.set(link);
    if (copyToClipboard) copyToClipboard(link.absoluteString());
    // The share counts as a success even with a note: the link may not be confirmed yet, some
    // pages may be missing, or both, in which case the two sentences are joined by a space.
    std::string note;
    if (!uploaded->confirmed) note = kNotReadyText;
    if (leftOut > 0)
        note += std::string(note.empty() ? "" : " ") + std::to_string(leftOut) +
                (leftOut == 1 ? " local page could not be published and was" : " local pages could not be published and were") +
                " left out.";
    state.set({ExportState::Kind::success, link.absoluteString(), note});
}

// Does nothing unless the question is on show, so a second or late answer cannot start another
// upload. Answering no still shares the subject, without the unpublished pages.
platform::Task<void> SharingViewModel::answerLocalPages(bool publish) {
    if (state.get().kind != ExportState::Kind::confirm) co_return;
    publishLocalAnswer_ = publish;
    auto sharing = shareViaLink();
    co_await sharing;
}

// Says what a topic's share holds, such as "3 pages on 1 website."; for a map it answers an empty
// text. Deleted nodes and pages are passed over, as in the size estimate.
std::string SharingViewModel::subjectSummary(const Subject& s, const std::vector<DocumentState>& localPages) {
    const auto* branch = std::get_if<Branch>(&s);
    if (!branch) return {};
    std::int64_t pages = 0;
    std::set<std::string> sites;
    std::set<std::string> linked;  // local documents counted once, as their public copy
    for (const auto& node : branch->siteNodes) {
        if (node.deletedAt) continue;
        for (const auto& page : node.pages) {
            if (page.deletedAt) continue;
            // The program's own documents go in only as their public copies.
            std::optional<Url> shared = page.url;
            if (const auto document = OmbrelDocURL::parse(page.url)) {
                shared.reset();
                for (const auto& local : localPages)
                    if (local.document == *document && local.publicURL) shared = local.publicURL;
                // A local document without a public copy is skipped, and so is one met before: a
                // summary shown on two nodes counts as one page. Ordinary web pages are counted at
                // each place.
                if (!shared || !linked.insert(LocalPagePublisher::documentText(*document)).second) continue;
            }
            ++pages;
            // An address without a host is grouped by its scheme. The set makes two pages of one
            // host a single website.
            sites.insert(shared->host().value_or(shared->scheme()));
        }
    }
    return counted(static_cast<std::size_t>(pages), "page", "pages") + (sites.size() == 1 ? " on " : " across ") +
           counted(sites.size(), "website", "websites") + ".";
}

// Explains which local documents stay out and why, with up to two sentences for each kind: first
// those that are kept but unpublished, then those not kept. Documents with a public copy are not
// mentioned.
std::string SharingViewModel::leftOutNote(const std::vector<DocumentState>& localPages, Mode mode) {
    struct Kind {
        OmbrelDocURL::Kind kind;
        const char* one;
        const char* many;
    };
    static constexpr Kind kKinds[] = {{OmbrelDocURL::Kind::topicSummary, "summary", "summaries"},
                                      {OmbrelDocURL::Kind::agentPage, "agent page", "agent pages"}};
    std::string note;
    const auto say = [&](std::size_t n, const Kind& kind, const char* why) {
        if (n == 0) return;
        // One document reads "The summary is not included: ...", several read "2 summaries are not
        // included: ...".
        const std::string subject = n == 1 ? std::string("The ") + kind.one : counted(n, kind.one, kind.many);
        note += (note.empty() ? "" : " ") + subject + (n == 1 ? " is" : " are") + " not included: " + why;
    };
    bool needsService = false;
    for (const auto& kind : kKinds) {
        std::size_t kept = 0, notMade = 0;
        for (const auto& local : localPages) {
            if (local.document.kind != kind.kind || local.publicURL) continue;
            // A link share asks first about what it can publish.
            if (local.kept && (mode == Mode::file || !local.publishable)) {
                ++kept;
                needsService = needsService || !local.publishable;
            } else if (!local.kept) {
                ++notMade;
            }
        }
        say(kept, kind, kept == 1 ? "publish it first to include it." : "publish them first to include them.");
        // A summary that failed or is still being made; an agent page not kept whole.
        if (kind.kind == OmbrelDocURL::Kind::topicSummary)
            say(notMade, kind, notMade == 1 ? "it has not been made yet." : "they have not been made yet.");
        else
            say(notMade, kind, notMade == 1 ? "it is only on this computer." : "they are only on this computer.");
    }
    // The leading space is right because `needsService` is set only along with a count in `kept`,
    // so a sentence already stands before it.
    if (needsService) note += " Publishing needs a publishing service: set its address under Settings \u203a Sharing.";
    return note;
}

std::string SharingViewModel::subjectName(const Subject& s) {
    // Shared as the share names it: a placeholder gives way to the topic's display name.
    if (const auto* branch = std::get_if<Branch>(&s)) return sharing::ShareDisplayName::liveSanitizedBranch(*branch).name;
    return std::get<Map>(s).name;
}

// Turns the name into a file name: "My Map/2024" becomes "my-map-2024.ombrelshare". Without a
// subject the name is "share".
std::string SharingViewModel::proposedFileName(const std::optional<Subject>& s) {
    std::string name = s ? subjectName(*s) : "share";
    // Lower case (ASCII letters); blanks become hyphens; a path separator would leave
    // the folder the user chose, so it becomes a hyphen too.
    for (auto& c : name) {
        // Only A to Z are changed, byte by byte, so the bytes of other letters in UTF-8 text pass
        // through intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == ' ' || c == '/') c = '-';
    }
    // Names that are empty or only dots for a folder are replaced; separators are already gone, so
    // comparing the whole name is enough.
    if (name.empty() || name == "." || name == "..") name = "share";
    return name + ".ombrelshare";
}

}  // namespace ombrel
