#pragma once

#include "App/Sidebar/SidebarDropPlacement.h"
#include "Platform/RgbaColor.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {
class MindmapGraph;
}

namespace ombrel::sidebar {

/// Every row of the sidebar is this tall (points); indents are 12 points a level.
inline constexpr int kSidebarRowHeight = 28;
inline constexpr int kSidebarIndentStep = 12;

/// One row of the sidebar list as drawn: a topic's header, a subtopic's header, a site
/// node, or the new topic button at the end.
struct SidebarRow {
    enum class Kind { topicHeader, subtopicHeader, siteNode, newTopic };
    Kind kind = Kind::siteNode;
    Uuid branchId;
    /// siteNode: the node shown.
    std::optional<Uuid> siteNodeId;
    /// siteNode: the subtopic holding it; subtopicHeader: the subtopic itself.
    std::optional<Uuid> subtopicId;
    /// Indent level (12 points each).
    int indent = 0;
    /// Index of the topic's top-level item this row belongs to (-1 for topic headers
    /// and the new topic button).
    int topLevelItem = -1;
    /// Rows at a topic's top level leave drops to the topic's placement; rows inside a
    /// subtopic (and headers of nested subtopics) take them themselves.
    bool handlesDrops = false;
    bool hasChildren = false;
    bool hasSiblings = false;
    bool isCollapsed = false;
    /// topicHeader: the topic is pinned.
    bool isPinned = false;
    /// siteNode: "Start As New Topic" is offered.
    bool canSplitTopic = false;
    std::string title;
    /// siteNode: the site its favicon is asked for (its origin; "filesystem" for a file).
    std::string faviconHost;
    /// siteNode: pinned live pages; subtopicHeader: live site nodes in its tree while
    /// it is collapsed (0 when expanded).
    int count = 0;
    RgbaColor color;
    /// A stable identity: equal ids are the same thing in the same place.
    std::string id;
    bool operator==(const SidebarRow&) const = default;
};

/// The host a row shows: "filesystem" for a file, else the host without a leading
/// "www." (exactly those four lower-case characters).
std::string displayDomain(const SiteNode& node);
/// The title of a row: the live title, the last viewed page's title, the first live
/// page's title, then the display domain; the first that is not empty.
std::string siteNodeRowTitle(const SiteNode& node, const std::optional<std::string>& liveTitle);

/// The rows of one topic (its header, then unless collapsed its items, a subtopic's
/// contents below its header unless collapsed), from the topic value alone.
std::vector<SidebarRow> topicSectionRows(const Branch& branch, const RgbaColor& color);

/// A row's chevron: folds or unfolds, in the map, the topic, subtopic or site node the
/// row shows.
void toggleRowCollapsed(MindmapGraph& graph, const SidebarRow& row);
/// A topic header's pin: pins or unpins the topic.
void toggleBranchPinned(MindmapGraph& graph, const Uuid& branchId);

/// The topics the list shows: live, of the map on show, not hidden, in stored order.
std::vector<const Branch*> listedBranches(const std::vector<Branch>& branches, std::int64_t currentMapId);

/// The rows of the whole list, rebuilt per topic: a topic whose digest (of everything
/// its rows show) is unchanged keeps its rows, so a change to one node costs the digest
/// pass and that topic's rows. Main thread.
class SidebarListModel {
public:
    /// A run of rows replaced by a rebuild: at `position`, `removed` old rows gave way to
    /// `added` new ones. Nothing changed: `removed` and `added` both 0.
    struct Change {
        std::size_t position = 0;
        std::size_t removed = 0;
        std::size_t added = 0;
        bool empty() const { return removed == 0 && added == 0; }
    };

    /// The runs a rebuild replaced, in list order, each at its place in the list as the
    /// runs before it left it: applied one after another to the rows before the
    /// rebuild, they give the rows after it. Nothing changed: no run.
    using Changes = std::vector<Change>;

    /// Brings the rows up to date. With a slice budget, the build of a whole list (the
    /// first one, or after the map on show changed) is spread over calls: each call
    /// adds the sections of the next topics (at least one) until the budget is spent,
    /// the new topic button standing at the end all along; `isBuilding()` says more
    /// calls are due. Zero: everything at once. Only the sections of the topics that
    /// changed, came or went are replaced, each in a run of its own, so a list view
    /// keeps the rows between them (a topic closed at the top and another added at
    /// the end are two small runs, not the whole list).
    Changes rebuildRuns(const std::vector<Branch>& branches, std::int64_t currentMapId,
                        const std::vector<RgbaColor>& palette,
                        std::chrono::microseconds sliceBudget = std::chrono::microseconds::zero());
    /// The same, as one run that spans every run of the rebuild.
    Change rebuild(const std::vector<Branch>& branches, std::int64_t currentMapId,
                   const std::vector<RgbaColor>& palette,
                   std::chrono::microseconds sliceBudget = std::chrono::microseconds::zero());
    /// A sliced build of the whole list is under way.
    bool isBuilding() const { return building_; }

    const std::vector<SidebarRow>& rows() const { return rows_; }
    /// Position of the header row of a topic's section.
    std::optional<std::size_t> headerRow(const Uuid& branchId) const;
    /// The resting frames of a topic's top-level items, in the coordinates of its
    /// top-level list (origin at the top of the row after its header).
    std::vector<TopLevelDropEntry> topLevelEntries(const Uuid& branchId) const;
    /// Height of a point of row `position` in its topic's top-level list.
    std::optional<double> topLevelY(std::size_t position, double yInRow) const;
    /// Position of the first row showing the site node.
    std::optional<std::size_t> siteNodeRow(const Uuid& siteNodeId) const;

    /// The digest of everything a topic's rows show.
    static std::uint64_t topicDigest(const Branch& branch, const RgbaColor& color);

private:
    /// One listed topic: its digest and how many rows it has, in list order.
    struct Section {
        Uuid branchId;
        std::uint64_t digest = 0;
        std::size_t rowCount = 0;
    };
    /// Adds the next topics' sections of a sliced build. When the topics built so far
    /// are no longer the first ones listed, the rows built become those of as many of
    /// the first topics listed (keeping the sections still there) and the build goes on
    /// from there: a change of the map never sends it back to its start, so it ends
    /// while the map keeps changing.
    Changes continueBuild(const std::vector<const Branch*>& listed, std::int64_t currentMapId,
                          const std::vector<RgbaColor>& palette, std::chrono::microseconds sliceBudget);
    /// Brings the rows to those of `listed` (and the new topic button), replacing only
    /// the sections that changed, came or went.
    Changes reconcile(const std::vector<const Branch*>& listed, const std::vector<RgbaColor>& palette);

    std::vector<Section> order_;
    std::vector<SidebarRow> rows_;
    /// The map the rows are (being) built for.
    std::optional<std::int64_t> builtMapId_;
    bool building_ = false;
};

}  // namespace ombrel::sidebar
