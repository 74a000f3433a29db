#pragma once

// The few calls on the map's graph that display tests make through the view model, for
// test files that ask nothing else of it: they name the graph without its class, so a
// change of the graph's header does not recompile them.

#include "Models/Branch.h"

#include <vector>

namespace ombrel {
class MindmapGraph;
}

namespace ombrel::test {

/// The graph's topics (`MindmapGraph::branches`).
const std::vector<Branch>& topicsOf(const MindmapGraph& graph);

/// Writes the graph's pending save at once and waits until its store has written
/// everything handed to it so far.
void finishMapWrites(MindmapGraph& graph);

}  // namespace ombrel::test
