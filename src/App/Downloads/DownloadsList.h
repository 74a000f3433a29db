#pragma once

#include "Platform/Uuid.h"

#include <sigc++/connection.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ombrel {

class DownloadsManager;

/// One download as a row of the downloads popover draws it.
struct DownloadEntry {
    /// Where the download stands: what the row's action and click do.
    enum class Phase { running, finished, failed, cancelled };

    Uuid id;
    std::string filename;
    std::filesystem::path destination;
    Phase phase = Phase::running;
    /// The progress bar's fill, 0…1 (1 once finished).
    double fraction = 0;
    /// The row's icon, a symbol name of the project's table.
    std::string symbol;
    /// The status line: the outcome, or the bytes, rate and time left while it runs.
    std::string detail;

    bool running() const { return phase == Phase::running; }
    bool finished() const { return phase == Phase::finished; }
    bool failed() const { return phase == Phase::failed; }

    bool operator==(const DownloadEntry&) const = default;
};

/// What the downloads popover shows and does: the downloads manager's list, newest
/// first, and the three answers its rows and header give. A small handle over the
/// manager, which outlives it. Main thread only.
class DownloadsList {
public:
    explicit DownloadsList(DownloadsManager& manager);

    /// Every download known, newest first.
    std::vector<DownloadEntry> entries() const;
    /// Calls `changed` with the whole list each time the manager's list changes (progress
    /// included), until the connection is cut.
    sigc::connection observe(std::function<void(const std::vector<DownloadEntry>&)> changed) const;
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
