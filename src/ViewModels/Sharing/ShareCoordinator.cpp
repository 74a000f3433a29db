// Sharing a topic or a map: the export state, the share sheet's request, the importer
// of shares and the menu commands' notifications.

#include "ViewModels/Sharing/ShareCoordinator.h"

#include "Models/GraphContents.h"
#include "Platform/Config.h"
#include "Platform/Notification.h"
#include "Platform/Scheduler.h"
#include "Models/OmbrelDocURL.h"
#include "Sharing/ShareNotifications.h"
#include "ViewModels/Upkeep/TopicSummaries.h"

namespace ombrel {

ShareCoordinator::ShareCoordinator(Parts parts) : parts_(std::move(parts)) {}

ShareCoordinator::~ShareCoordinator() = default;

SharingViewModel& ShareCoordinator::sharingViewModel() {
    if (!sharingViewModel_) {
        SharingViewModel::Environment environment;
        environment.branches = [this]() -> const std::vector<Branch>* {
            const auto* graph = contentsOf(parts_.graph);
            return graph ? &graph->branches() : nullptr;
        };
        environment.revision = [this] {
            const auto* graph = contentsOf(parts_.graph);
            return graph ? graph->revision() : 0;
        };
        environment.summaryURLResolver = &ShareCoordinator::shareableURL;
        environment.publishLocalPages = [this](std::vector<Uuid> ids, bool publish) {
            return publishLocalOnlyGeneratedPages(std::move(ids), publish);
        };
        environment.describeLocalPages = [this](std::vector<Uuid> ids) { return describeLocalPages(std::move(ids)); };
        environment.appVersion = Config::gitHash();
        sharingViewModel_ = std::make_unique<SharingViewModel>(std::move(environment));
    }
    return *sharingViewModel_;
}

void ShareCoordinator::dismissImport() {
    if (importCoordinator_) importCoordinator_->pendingBundle.set(nullptr);
    pendingImportBundle = nullptr;
}

sharing::ImportCoordinator& ShareCoordinator::importCoordinator() {
    if (!importCoordinator_) {
        sharing::ImportCoordinator::Environment environment;
        environment.graph = [graph = parts_.graph] { return graph; };
        importCoordinator_ = std::make_unique<sharing::ImportCoordinator>(std::move(environment));
        // Every opening shows the sheet again, also of a share shown before.
        importCoordinator_->pendingBundle.changed().connect(
            [this](const std::shared_ptr<const sharing::ShareBundle>& bundle) { pendingImportBundle = bundle; });
    }
    return *importCoordinator_;
}

namespace {

/// What a local document is called where a share lists it: a summary by its topic's
/// name (its page's title is the topic's name, or the failure's), an agent page by the
/// title the map gives it (its first live page's); else its kind's name.
std::string localPageTitle(const std::vector<Branch>& branches, const OmbrelDocURL& document) {
    if (document.kind == OmbrelDocURL::Kind::topicSummary)
        for (const auto& branch : branches)
            if (branch.id == document.id && !branch.name.empty()) return "Summary: " + branch.name;
    for (const auto& branch : branches)
        for (const auto& node : branch.siteNodes)
            for (const auto& page : node.pages)
                if (!page.deletedAt && !page.title.empty() && OmbrelDocURL::parse(page.url) == document)
                    return page.title;
    return document.kind == OmbrelDocURL::Kind::topicSummary ? "Topic summary" : "Agent page";
}

}  // namespace

platform::Task<std::vector<LocalPagePublisher::DocumentState>> ShareCoordinator::describeLocalPages(
    std::vector<Uuid> branchIds) {
    const auto* graph = contentsOf(parts_.graph);
    if (!graph) co_return std::vector<LocalPagePublisher::DocumentState>{};
    auto publisher = std::make_shared<LocalPagePublisher>(publisherEnvironment());
    auto describing = publisher->describe(LocalPagePublisher::localDocuments(graph->branches(), branchIds));
    auto states = co_await describing;
    // The map as it is now: it may have changed while the stores were read.
    if (const auto* now = contentsOf(parts_.graph))
        for (auto& state : states) state.title = localPageTitle(now->branches(), state.document);
    co_return states;
}

LocalPagePublisher::Environment ShareCoordinator::publisherEnvironment() {
    LocalPagePublisher::Environment environment;
    environment.summaries = parts_.summaries ? parts_.summaries->topicSummaryStore() : nullptr;
    environment.agentPages = parts_.agentPages;
    environment.summaryPublished = alive_.guard([this](const Uuid& branchId) {
        if (parts_.summaries) parts_.summaries->reloadSummaryWebView(branchId);
    });
    return environment;
}

platform::Task<LocalPagePublisher::PublishedAddresses> ShareCoordinator::publishLocalOnlyGeneratedPages(
    std::vector<Uuid> branchIds, bool publish) {
    auto publisher = std::make_shared<LocalPagePublisher>(publisherEnvironment());
    const auto* graph = contentsOf(parts_.graph);
    auto documents = graph ? LocalPagePublisher::localDocuments(graph->branches(), branchIds)
                           : std::vector<OmbrelDocURL>{};
    auto publishing = publisher->publish(std::move(documents), publish);
    auto published = co_await publishing;
    co_return published;
}

std::string ShareCoordinator::currentMapName() const {
    if (const auto* graph = contentsOf(parts_.graph))
        for (const auto& map : graph->maps.get())
            if (map.id == graph->currentMapId.get()) return map.name;
    return "Default";
}

std::optional<Url> ShareCoordinator::shareableURL(const Url& url) {
    // Topic summaries and agent pages live only in this program: one without a public
    // copy stays out of a share (with its site node when it has no other page).
    if (OmbrelDocURL::parse(url)) return std::nullopt;
    return url;
}

void ShareCoordinator::beginShare(SharingViewModel::Subject subject) {
    sharingViewModel().begin(std::move(subject));
    platform::spawn(sharingViewModel().lookOver());
    showShareSheet = true;
}

void ShareCoordinator::beginShareBranch(const Uuid& branchId) {
    const auto* graph = contentsOf(parts_.graph);
    if (!graph) return;
    for (const auto& branch : graph->branches())
        if (branch.id == branchId) return beginShare(branch);
}

std::optional<Branch> ShareCoordinator::currentBranchForSharing() const {
    const auto& node = parts_.currentSiteNode.get();
    const auto* graph = contentsOf(parts_.graph);
    if (!node || !graph) return std::nullopt;
    if (const Branch* branch = graph->topicHolding(node->id)) return *branch;
    return std::nullopt;
}

std::vector<platform::ObserverToken> ShareCoordinator::observeNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::ObserverToken> observers;
    // The work happens after the posting call has returned (a menu's handler).
    observers.push_back(
        center.addObserver(notifications::ombrelShareCurrentTopic, [this](const platform::Notification&) {
            platform::Scheduler::main().post(alive_.guard([this] {
                if (auto branch = currentBranchForSharing()) beginShare(std::move(*branch));
            }));
        }));
    observers.push_back(
        center.addObserver(notifications::ombrelShareCurrentMap, [this](const platform::Notification&) {
            platform::Scheduler::main().post(alive_.guard([this] {
                const auto* graph = contentsOf(parts_.graph);
                if (!graph) return;
                for (const auto& map : graph->maps.get())
                    if (map.id == graph->currentMapId.get()) return beginShare(map);
            }));
        }));
    // A share file from outside (its URL as the object), or from the menu (none: the
    // user picks one).
    observers.push_back(
        center.addObserver(notifications::ombrelOpenShareFile, [this](const platform::Notification& n) {
            const auto* url = std::any_cast<Url>(&n.object);
            std::optional<std::filesystem::path> file;
            if (url && url->isFileUrl()) file = std::filesystem::path(url->decodedPath());
            platform::Scheduler::main().post(alive_.guard([this, file] {
                if (!file) {
                    showOpenShareFilePanel = true;
                    return;
                }
                platform::spawn(importCoordinator().openBundle(*file));
            }));
        }));
    observers.push_back(
        center.addObserver(notifications::ombrelOpenShareURL, [this](const platform::Notification& n) {
            const auto* url = std::any_cast<Url>(&n.object);
            if (!url) return;
            platform::Scheduler::main().post(alive_.guard([this, shareLink = *url] {
                platform::spawn(importCoordinator().openFromURL(shareLink));
            }));
        }));
    return observers;
}

}  // namespace ombrel
