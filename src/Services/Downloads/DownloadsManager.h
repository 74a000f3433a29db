#pragma once

#include "Platform/Observable.h"

namespace ombrel {

/// The process-wide record of the downloads the browser runs. For now it counts the
/// downloads that start, so the window can greet each one; the download list and its
/// rows come with the downloads panel. Main thread only.
class DownloadsManager {
public:
    static DownloadsManager& shared();

    /// Bumped by one each time a download starts (its destination is chosen).
    platform::Observable<int> downloadStartedTick{0};

    /// A download got its destination file and is running.
    void noteDownloadStarted() { downloadStartedTick = downloadStartedTick.get() + 1; }
};

}  // namespace ombrel
