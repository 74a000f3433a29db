/*
 * Forwards to the graph, whose full class is needed only here.
 */
#include "Support/GraphCalls.h"

#include "Models/MindmapGraph.h"

namespace ombrel::test {

const std::vector<Branch>& topicsOf(const MindmapGraph& graph) { return graph.branches(); }

void finishMapWrites(MindmapGraph& graph) {
    // Flushed first, so that the wait covers this save too.
    graph.flushPendingSave();
    graph.waitForSaveWorker();
}

}  // namespace ombrel::test
