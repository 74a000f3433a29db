#include "App/Downloads/DownloadsList.h"

#include "Services/Downloads/DownloadsManager.h"

namespace ombrel {

DownloadsList::DownloadsList(DownloadsManager& manager) : manager_(&manager) {}

platform::Observable<std::vector<DownloadItem>>& DownloadsList::items() const { return manager_->items; }

void DownloadsList::cancel(const Uuid& id) const { manager_->cancel(id); }

void DownloadsList::remove(const Uuid& id) const { manager_->remove(id); }

void DownloadsList::clearInactive() const { manager_->clearInactive(); }

}  // namespace ombrel
