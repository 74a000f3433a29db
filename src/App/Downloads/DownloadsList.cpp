/*
 * Presents the downloads manager's items as rows ready to draw and passes the row actions back to
 * it. No copy of the list is kept here: `entries` converts the manager's current items on each
 * call, and `observe` converts the whole list again for each change, both through the same helper.
 */
#include "App/Downloads/DownloadsList.h"

#include "App/Downloads/DownloadRowText.h"
#include "Services/Downloads/DownloadsManager.h"

namespace ombrel {

namespace {

DownloadEntry::Phase downloadPhaseOf(DownloadItem::State state) {
    switch (state) {
        case DownloadItem::State::downloading: return DownloadEntry::Phase::running;
        case DownloadItem::State::finished: return DownloadEntry::Phase::finished;
        case DownloadItem::State::failed: return DownloadEntry::Phase::failed;
        case DownloadItem::State::cancelled: return DownloadEntry::Phase::cancelled;
    }
    // Reached only by a value outside the enum.
    return DownloadEntry::Phase::failed;
}

std::vector<DownloadEntry> downloadEntriesOf(const std::vector<DownloadItem>& items) {
    std::vector<DownloadEntry> entries;
    entries.reserve(items.size());
    for (const auto& item : items) {
        // Filled by position, so the order here must follow the fields of `DownloadEntry`.
        entries.push_back({item.id, item.filename, item.destination, downloadPhaseOf(item.state),
                           item.fractionCompleted(), download_row::stateSymbol(item.state),
                           download_row::detailLine(item)});
    }
    return entries;
}

}  // namespace

DownloadsList::DownloadsList(DownloadsManager& manager) : manager_(&manager) {}

std::vector<DownloadEntry> DownloadsList::entries() const { return downloadEntriesOf(manager_->items.get()); }

sigc::connection DownloadsList::observe(std::function<void(const std::vector<DownloadEntry>&)> changed) const {
    // The slot owns `changed` and does not capture this handle, so the handle may go while the
    // connection stays.
    return manager_->items.changed().connect(
        [changed = std::move(changed)](const std::vector<DownloadItem>& items) { changed(downloadEntriesOf(items)); });
}

void DownloadsList::cancel(const Uuid& id) const { manager_->cancel(id); }

void DownloadsList::remove(const Uuid& id) const { manager_->remove(id); }

void DownloadsList::clearInactive() const { manager_->clearInactive(); }

}  // namespace ombrel
