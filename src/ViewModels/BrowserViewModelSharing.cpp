// Sharing a topic or a map: the export state, the share sheet's request and the menu
// commands' notifications.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Config.h"
#include "Platform/NotificationCenter.h"
#include "Sharing/OmbrelDocURL.h"
#include "Sharing/ShareNotifications.h"

namespace ombrel {

SharingViewModel& BrowserViewModel::sharingViewModel() {
    if (!sharingViewModel_) {
        SharingViewModel::Environment environment;
        environment.branches = [this]() -> const std::vector<Branch>* {
            return mindmap_ ? &mindmap_->branches() : nullptr;
        };
        environment.summaryURLResolver = &BrowserViewModel::shareableURL;
        environment.appVersion = Config::gitHash();
        sharingViewModel_ = std::make_unique<SharingViewModel>(std::move(environment));
    }
    return *sharingViewModel_;
}

std::optional<Url> BrowserViewModel::shareableURL(const Url& url) {
    // Topic summaries and agent pages live only in this program: never published from
    // here, so they stay out of a share (with their site node when it has no other page).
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
}

}  // namespace ombrel
