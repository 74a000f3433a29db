#pragma once

#include "Models/DownloadItem.h"
#include "Platform/Observable.h"
#include "Platform/Uuid.h"

#include <vector>

namespace ombrel {

class DownloadsManager;

/// What the downloads popover shows and does: the downloads manager's list, newest
/// first, and the three answers its rows and header give. A small handle over the
/// manager, which outlives it. Main thread only.
class DownloadsList {
public:
    explicit DownloadsList(DownloadsManager& manager);

    /// Every download known, newest first.
    platform::Observable<std::vector<DownloadItem>>& items() const;
    /// Stops a running download (one that has ended keeps its state).
    void cancel(const Uuid& id) const;
    /// Takes the download out of the list and the table, stopping it first when it runs.
    void remove(const Uuid& id) const;
    /// Keeps only the running downloads.
    void clearInactive() const;

private:
    DownloadsManager* manager_;
};

}  // namespace ombrel
