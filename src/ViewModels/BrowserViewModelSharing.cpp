// Sharing a topic or a map: the export state, the share sheet's request and the menu
// commands' notifications.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Config.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Task.h"
#include "Sharing/OmbrelDocURL.h"
#include "Sharing/ShareNotifications.h"
#include "ViewModels/Upkeep/TopicSummaries.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

SharingViewModel& BrowserViewModel::sharingViewModel() {
    if (!sharingViewModel_) {
        SharingViewModel::Environment environment;
        environment.branches = [this]() -> const std::vector<Branch>* {
            return mindmap_ ? &mindmap_->branches() : nullptr;
        };
        environment.summaryURLResolver = &BrowserViewModel::shareableURL;
        environment.publishLocalPages = [this](std::vector<Uuid> ids) {
            return publishLocalOnlyGeneratedPages(std::move(ids));
        };
        environment.appVersion = Config::gitHash();
        sharingViewModel_ = std::make_unique<SharingViewModel>(std::move(environment));
    }
    return *sharingViewModel_;
}

sharing::ImportCoordinator& BrowserViewModel::importCoordinator() {
    if (!importCoordinator_) {
        sharing::ImportCoordinator::Environment environment;
        environment.graph = [this] { return mindmap_.get(); };
        importCoordinator_ = std::make_unique<sharing::ImportCoordinator>(std::move(environment));
        // Every opening shows the sheet again, also of a share shown before.
        importCoordinator_->pendingBundle.changed().connect(
            [this](const std::shared_ptr<const sharing::ShareBundle>& bundle) { pendingImportBundle = bundle; });
    }
    return *importCoordinator_;
}

platform::Task<LocalPagePublisher::PublishedAddresses> BrowserViewModel::publishLocalOnlyGeneratedPages(
    std::vector<Uuid> branchIds) {
    LocalPagePublisher::Environment environment;
    environment.summaries = topicUpkeep().summaries().topicSummaryStore();
    environment.summaryPublished =
        alive_.guard([this](const Uuid& branchId) { topicUpkeep().summaries().reloadSummaryWebView(branchId); });
    auto publisher = std::make_shared<LocalPagePublisher>(std::move(environment));
    auto documents = mindmap_ ? LocalPagePublisher::localDocuments(mindmap_->branches(), branchIds)
                              : std::vector<OmbrelDocURL>{};
    auto publishing = publisher->publish(std::move(documents));
    auto published = co_await publishing;
    co_return published;
}

std::string BrowserViewModel::currentMapName() const {
    if (mindmap_)
        for (const auto& map : mindmap_->maps.get())
            if (map.id == mindmap_->currentMapId.get()) return map.name;
    return "Default";
}

std::optional<Url> BrowserViewModel::shareableURL(const Url& url) {
    // Topic summaries and agent pages live only in this program: one without a public
    // copy stays out of a share (with its site node when it has no other page).
    if (OmbrelDocURL::parse(url)) return std::nullopt;
    return url;
}

void BrowserViewModel::beginShare(SharingViewModel::Subject subject) {
    sharingViewModel().begin(std::move(subject));
    showShareSheet = true;
}

void BrowserViewModel::beginShareBranch(const Uuid& branchId) {
    if (!mindmap_) return;
    for (const auto& branch : mindmap_->branches())
        if (branch.id == branchId) return beginShare(branch);
}

std::optional<Branch> BrowserViewModel::currentBranchForSharing() const {
    const auto& node = currentSiteNode.get();
    if (!node || !mindmap_) return std::nullopt;
    for (const auto& branch : mindmap_->branches())
        for (const auto& candidate : branch.siteNodes)
            if (candidate.id == node->id) return branch;
    return std::nullopt;
}

void BrowserViewModel::observeSharingNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The work happens after the posting call has returned (a menu's handler).
    observers_.push_back(center.addObserver(notifications::ombrelShareCurrentTopic, [this](const platform::Notification&) {
        scheduler().post(alive_.guard([this] {
            if (auto branch = currentBranchForSharing()) beginShare(std::move(*branch));
        }));
    }));
    observers_.push_back(center.addObserver(notifications::ombrelShareCurrentMap, [this](const platform::Notification&) {
        scheduler().post(alive_.guard([this] {
            if (!mindmap_) return;
            for (const auto& map : mindmap_->maps.get())
                if (map.id == mindmap_->currentMapId.get()) return beginShare(map);
        }));
    }));
    // A share file from outside (its URL as the object), or from the menu (none: the
    // user picks one).
    observers_.push_back(center.addObserver(notifications::ombrelOpenShareFile, [this](const platform::Notification& n) {
        const auto* url = std::any_cast<Url>(&n.object);
        std::optional<std::filesystem::path> file;
        if (url && url->isFileUrl()) file = std::filesystem::path(url->decodedPath());
        scheduler().post(alive_.guard([this, file] {
            if (!file) {
                showOpenShareFilePanel = true;
                return;
            }
            platform::spawn(importCoordinator().openBundle(*file));
        }));
    }));
    observers_.push_back(center.addObserver(notifications::ombrelOpenShareURL, [this](const platform::Notification& n) {
        const auto* url = std::any_cast<Url>(&n.object);
        if (!url) return;
        scheduler().post(alive_.guard([this, shareLink = *url] {
            platform::spawn(importCoordinator().openFromURL(shareLink));
        }));
    }));
}

}  // namespace ombrel
