#pragma once

#include "Sharing/ShareBundle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {
class MindmapGraph;
}

namespace ombrel::sharing {

/// Turns a share that was read and checked into new records of the user's map. Every
/// record gets a fresh random id and every reference inside the share is rewritten to
/// the fresh ids, so nothing imported ever shares an id with a record of the map:
/// importing one share twice gives two independent copies, and importing a share into
/// the map it came from never touches the records it was made from.
///
/// Two steps: `prepare` (pure, any thread: the share worker) re-identifies the records;
/// `apply` (main thread) stores a new map's row through the map's store, appends the
/// topics to the graph and schedules the graph's save, which writes their rows.
class ShareImporter {
public:
    /// Where a shared topic goes; a shared map always becomes a new map.
    struct Placement {
        /// Into this existing map; none: into a new map called `newMapName`.
        std::optional<std::int64_t> currentMapId;
        std::string newMapName;
    };

    /// The share's records with fresh ids, not yet in any map.
    struct Prepared {
        ShareKind kind = ShareKind::topic;
        /// The topics, in share order; their map id is set by `apply`.
        std::vector<Branch> branches;
        /// A map share: its name and palette (never its id, dates or data store).
        std::optional<Map> map;
        /// Hero images of imported pages, at most one per page identity: the page's
        /// address and the image's bytes as the share holds them.
        std::vector<std::pair<Url, std::string>> heroImages;
    };

    /// What `apply` did: the map the share went to and the topics it added.
    struct Outcome {
        std::int64_t mapId = 0;
        bool madeMap = false;
        std::vector<Uuid> branchIds;
    };

    /// An image larger than this is not restored (a hero image is a picture of a page).
    static constexpr std::size_t kMaxHeroImageBytes = 5 * 1024 * 1024;

    /// Re-identifies the share's records. Throws `ShareError(wrongKind)` when the share
    /// holds no payload of its manifest's kind.
    static Prepared prepare(const ShareBundle& bundle);

    /// One topic with fresh ids for itself, its subtopics, site nodes and pages, built
    /// from the flat lists (the topic's own nested lists are not read). A reference to
    /// a record outside the lists is cleared; a record whose id came earlier in its list
    /// is left out, so no two imported records share an id.
    static Branch remapTopic(const Branch& topic, const std::vector<Subtopic>& subtopics,
                             const std::vector<SiteNode>& siteNodes, const std::vector<Page>& pages);

    /// Adds the prepared records to `graph`. A topic share goes where `placement` says;
    /// a map share into a new map named after the shared map. A new map's name is made
    /// unique among the maps. Throws `ShareError(currentMapMissing)` or
    /// `ShareError(mapNotStored)` before anything changes. Main thread.
    static Outcome apply(Prepared prepared, MindmapGraph& graph, const Placement& placement);
};

}  // namespace ombrel::sharing
