#pragma once

#include "Models/Branch.h"
#include "Platform/Point.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel::platform {
class DefaultsStore;
}

namespace ombrel::db {

/// What the in-memory mind map is built from: every topic of every map (closed ones
/// included, each with its subtopics, site nodes and pages) and the canvas centre.
/// The graph loader produces it from the database; the legacy graph of the defaults
/// store and the JSON backups hold it in the legacy coded form
/// {"branches": [...], "centerX": x, "centerY": y} with reference-seconds dates.
struct GraphSnapshot {
    /// The user-defaults key of the legacy graph.
    static constexpr const char* kLegacyGraphKey = "mindmapGraph";
    /// The user-defaults key of the stored canvas centre (JSON text "[x,y]").
    static constexpr const char* kCenterPositionKey = "mindmapCenterPosition";

    std::vector<Branch> branches;
    Point centerPosition{400.0, 300.0};
    /// Rows of the graph tables the loader could not read (a bad date, id or required
    /// field). They are left out of `branches` and stay in the database as they are.
    std::size_t unreadableRows = 0;
    /// The ids of those rows, where the id itself could be read: records may still
    /// name them (a site node filed in an unreadable subtopic).
    std::unordered_set<Uuid> unreadableIds;
    /// How the loader's two readers shared the page rows, when it read them on two
    /// threads (the oldest-first share on the calling thread, the rest on a helper).
    struct PageReadSplit {
        std::size_t fromOldest = 0;
        std::size_t fromNewest = 0;
    };
    std::optional<PageReadSplit> pageReadSplit;

    /// Reads the legacy coded form; all three keys are required, other keys are
    /// ignored. Throws `RecordCodingError`.
    static GraphSnapshot fromLegacyJson(const nlohmann::json& json);
    /// Parses and reads legacy bytes; no value when they are not JSON of that form.
    static std::optional<GraphSnapshot> decodeLegacy(std::string_view bytes);
    nlohmann::json toLegacyJson() const;

    /// The bytes of the legacy graph in the defaults store: text stored as a string is
    /// taken as it is, a JSON value stored directly is written out; no value when absent.
    static std::optional<std::string> legacyBytes(const platform::DefaultsStore& defaults);
    /// The stored canvas centre, when the defaults store holds one that reads as a point.
    static std::optional<Point> storedCenter(const platform::DefaultsStore& defaults);
};

}  // namespace ombrel::db
