#pragma once

#include "Models/MindmapGraph.h"

#include <filesystem>
#include <vector>

namespace ombrel {

/// Writes the text dump of `branches` (the form `MindmapGraph::dumpText` gives) to
/// `file`, owner-only. Any thread: the background load writes it on the store's thread.
void writeMindmapDump(const std::filesystem::path& file, const std::vector<Branch>& branches, const Date& timestamp);

/// Where a graph made with `environment` writes its dump.
std::filesystem::path mindmapDumpFile(const MindmapGraphEnvironment& environment);

}  // namespace ombrel
