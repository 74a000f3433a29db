#pragma once

#include "Models/MindmapGraph.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace ombrel {

/// Where the text dump of the map goes, when anywhere: it lists every site the user
/// visited, so it is written only where the user asked for it.
struct MindmapDumpTarget {
    /// The environment's file, else the file `OMBREL_MINDMAP_DUMP` names (owner-only).
    std::optional<std::filesystem::path> file;
    /// Without a file: the detailed log, when the user turned it on (`OMBREL_DETAIL_LOG`).
    bool detailLog = false;
    bool any() const { return file.has_value() || detailLog; }
};

/// Where a graph made with `environment` writes its dump (nowhere, by default).
MindmapDumpTarget mindmapDumpTarget(const MindmapGraphEnvironment& environment);

/// Writes the text dump of `branches` (the form `MindmapGraph::dumpText` gives) to the
/// target. Any thread: the background load writes it on the store's thread.
void writeMindmapDump(const MindmapDumpTarget& target, const std::vector<Branch>& branches, const Date& timestamp);

}  // namespace ombrel
