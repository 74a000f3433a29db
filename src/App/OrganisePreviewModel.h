#pragma once

// What the preview card of a reorganisation shows, derived from the proposal waiting for
// the user: the count chips, the topic sections, the renames as they will be stored, and
// the moves grouped by the topic they go to (at most 25 rows a group, then "…and N more").

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {
class OrganiseApprovalCoordinator;
struct OrganiseDiff;
}

namespace ombrel::app {

struct OrganisePreviewModel {
    struct TopicRow {
        std::string name;
        std::optional<std::string> annotation;
        std::optional<std::int64_t> colorIndex;
    };
    struct RenameRow {
        std::string oldName;
        std::string newName;
        std::optional<std::int64_t> colorIndex;
    };
    /// A site or a page that ends up under another topic.
    struct MoveRow {
        /// A whole site ("example.com (3 pages)") or one page ("page “Title”").
        std::string what;
        std::string domain;
        std::string fromTopic;
        std::string toTopic;
        bool operator==(const MoveRow&) const = default;
    };
    struct MoveGroup {
        std::string topic;
        std::optional<std::int64_t> colorIndex;
        /// "N move(s)", counting every row of the group.
        std::string countText;
        std::vector<MoveRow> rows;
        /// "…and N more" past the rows listed.
        std::optional<std::string> overflowText;
    };
    struct Section {
        std::string title;
        std::string iconName;
        std::vector<TopicRow> topics;
    };

    std::string title;
    std::vector<std::string> chips;
    std::vector<Section> topicSections;  // "New topics", "Reorganized", "Dissolved into others"
    std::vector<RenameRow> renames;
    std::vector<MoveGroup> moveGroups;
    /// "Proposed by …" for an outside agent; none for the application's own.
    std::optional<std::string> proposedBy;

    static constexpr std::size_t kRowsPerGroup = 25;

    /// The card of the proposal waiting on the coordinator; empty while none waits.
    /// `paletteSize` bounds the colour indices the card can draw.
    static OrganisePreviewModel of(const OrganiseApprovalCoordinator& coordinator, std::size_t paletteSize);
    /// The card of a proposal: its title, what it changes, the colour index of its topics
    /// by name, and the client that sent it (none for the application's own agent).
    static OrganisePreviewModel of(const std::string& title, const OrganiseDiff& diff,
                                   const std::unordered_map<std::string, std::int64_t>& topicColorIndices,
                                   const std::optional<std::string>& outsideClient, std::size_t paletteSize);
};

}  // namespace ombrel::app
