/*
 * Builds topics, answers questions about their live content and converts them to and from JSON.
 * Deleted site nodes, subtopics and pages stay in the topic's lists, so the queries here filter by
 * `isLive` as they go and hand back copies. Writing goes through one field list, `visitFields`,
 * shared by both JSON writers; `fromJson` reads the same keys and also accepts older forms of some
 * of them. A key added to one side has to be added to the other, or its value is lost on a round
 * trip.
 */
#include "Models/Branch.h"

#include "Models/JsonRecordCoding.h"
#include "Models/JsonRecordTextWriter.h"
#include "Models/LiveRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/ColorPalette.h"
#include "Platform/PaletteRotation.h"

namespace ombrel {

// `pendingNaming` is worked out from the member `name`, not from `name_`, which has been moved
// from by then. This relies on `name` being declared before `pendingNaming` in the struct, since
// members are initialised in declaration order.
Branch::Branch(std::string name_, std::int64_t mapId_, std::int64_t colorIndex_, double angle_, Date createdAt_)
    : id(Uuid::random()),
      mapId(mapId_),
      name(std::move(name_)),
      colorIndex(colorIndex_),
      createdAt(createdAt_),
      lastInteractedAt(createdAt_),
      angle(angle_),
      summaryLastUpdated(createdAt_),
      pendingNaming(isPendingName(name)) {}

std::vector<SiteNode> Branch::activeSiteNodes() const { return liveRecords(siteNodes); }

std::vector<Subtopic> Branch::activeSubtopics() const { return liveRecords(subtopics); }

std::int64_t Branch::totalContentCount() const {
    std::int64_t count = 0;
    for (const auto& n : siteNodes) {
        // A deleted node is skipped with all its pages, even those with no deletion date of their
        // own. A live node with three pages, one of them deleted, beside a deleted node with two
        // live pages counts 2.
        if (!n.isLive()) continue;
        for (const auto& p : n.pages)
            if (p.isLive()) ++count;
    }
    return count;
}

bool Branch::holdsPinnedPage() const {
    return std::any_of(siteNodes.begin(), siteNodes.end(), [](const SiteNode& node) {
        return node.isLive() && std::any_of(node.pages.begin(), node.pages.end(),
                                            [](const Page& p) { return p.isLive() && p.isPinned(); });
    });
}

RgbaColor Branch::color(const std::vector<RgbaColor>& palette) const {
    if (palette.empty()) return RgbaColor::gray();
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    // With eight colours, both -1 and 8 fall through to the first colour.
    if (colorIndex >= 0 && colorIndex < static_cast<std::int64_t>(palette.size()))
        return palette[static_cast<std::size_t>(colorIndex)];
    return palette.front();
}

// The result is a copy, so changing it leaves the topic's own node as it was.
std::optional<SiteNode> Branch::findSiteNode(const Uuid& siteNodeId, bool includeDeleted) const {
    for (const auto& n : siteNodes)
        if (n.id == siteNodeId && (includeDeleted || n.isLive())) return n;
    return std::nullopt;
}

Branch Branch::restorationCopy(double newAngle) const {
    // The constructor supplies a new id and the current time for the dates, and works out
    // `pendingNaming` again from the name. Fields not copied below keep their defaults, so the
    // node and subtopic lists start empty and `deletedAt` is unset.
    Branch copy(name, mapId, colorIndex, newAngle);
    copy.isPinned = isPinned;
    copy.isCollapsed = isCollapsed;
    copy.contentSummary = contentSummary;
    copy.semanticKeywords = semanticKeywords;
    copy.resurrectedFromBranchId = id;
    copy.character = character;
    copy.branchStyle = branchStyle;
    return copy;
}

// Measures the straight-line distance between the red, green and blue values of the given colour
// and each palette colour. An empty palette gives 0.
std::int64_t Branch::colorIndexFromHex(std::string_view hex) {
    const RgbaColor c = RgbaColor::fromHex(hex);
    const auto& palette = PaletteRotation::defaultPalette();
    std::int64_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const double dr = c.red - palette[i].red;
        const double dg = c.green - palette[i].green;
        const double db = c.blue - palette[i].blue;
        const double distance = std::sqrt(dr * dr + dg * dg + db * db);
        // The strict comparison keeps the earlier colour on a tie: distances 5, 2 and 2 give index
        // 1.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::int64_t>(i);
        }
    }
    return best;
}

// Each key is named once for both writers, so their output can't drift apart in fields or order.
// Absent optional values and an empty `prunedSiteNodeIdsAtClose` are left out, and `fromJson`
// reads a missing key back as absent or empty.
template <typename Writer>
void Branch::visitFields(Writer& w) const {
    w.put("id", id);
    w.put("mapId", mapId);
    w.put("name", name);
    w.put("colorIndex", colorIndex);
    w.putArray("siteNodes", siteNodes);
    w.putArray("subtopics", subtopics);
    w.put("createdAt", createdAt);
    w.put("lastInteractedAt", lastInteractedAt);
    w.put("isActive", isActive);
    w.put("isHidden", isHidden);
    w.put("isPinned", isPinned);
    w.put("isCollapsed", isCollapsed);
    w.put("angle", angle);
    w.put("contentSummary", contentSummary);
    w.put("summaryLastUpdated", summaryLastUpdated);
    w.put("semanticKeywords", semanticKeywords);
    w.putOptional("nameLastRefined", nameLastRefined);
    w.put("pendingNaming", pendingNaming);
    w.put("needsRefinement", needsRefinement);
    if (character) w.put("character", rawValue(*character));
    if (branchStyle) w.put("branchStyle", rawValue(*branchStyle));
    w.putOptional("deletedAt", deletedAt);
    w.putOptional("resurrectedFromBranchId", resurrectedFromBranchId);
    if (!prunedSiteNodeIdsAtClose.empty()) w.putArray("prunedSiteNodeIdsAtClose", prunedSiteNodeIdsAtClose);
}

// The template's body is visible only here, so each writer type needs its own instantiation; using
// another one elsewhere would fail to link.
template void Branch::visitFields(JsonRecordWriter&) const;
template void Branch::visitFields(JsonRecordTextWriter&) const;

nlohmann::json Branch::toJson(const JsonCoding& coding) const { return JsonRecordWriter::encode(*this, coding); }

// Only the id, name, creation date, angle and one of the two node lists must be present; other
// fields have fallbacks. A failed read throws before anything is returned, so a caller never gets
// a half-filled topic.
Branch Branch::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonRecordReader r(json, coding);
    Branch b;
    b.id = r.requiredUuid("id");
    b.mapId = r.optionalInt("mapId").value_or(1);
    b.name = r.requiredString("name");
    // A stored index wins over a stored colour and is taken without a range check, which `color`
    // makes when it looks the colour up.
    if (const auto index = r.optionalInt("colorIndex")) {
        b.colorIndex = *index;
    } else if (const auto hex = r.optionalString("colorHex")) {
        b.colorIndex = colorIndexFromHex(*hex);  // older documents stored the colour itself
    } else {
        b.colorIndex = 0;
    }
    const auto readNode = [](const nlohmann::json& j, const JsonCoding& c) { return SiteNode::fromJson(j, c); };
    // "pages" is consulted only when "siteNodes" gives no list, and is then required, so a
    // document with neither is refused rather than read as an empty topic.
    if (auto nodes = r.optionalArray<SiteNode>("siteNodes", readNode))
        b.siteNodes = std::move(*nodes);
    else
        b.siteNodes = r.requiredArray<SiteNode>("pages", readNode);  // the older name of the list
    b.subtopics = r.optionalArray<Subtopic>("subtopics", [](const nlohmann::json& j, const JsonCoding& c) {
                       return Subtopic::fromJson(j, c);
                   }).value_or(std::vector<Subtopic>{});
    b.createdAt = r.requiredDate("createdAt");
    // Falls back on `b.createdAt`, as `summaryLastUpdated` does below, so the creation date must
    // be read before both.
    b.lastInteractedAt = r.optionalDate("lastInteractedAt").value_or(b.createdAt);
    b.isActive = r.optionalBool("isActive").value_or(true);
    b.isHidden = r.optionalBool("isHidden").value_or(false);
    b.isPinned = r.optionalBool("isPinned").value_or(false);
    b.angle = r.requiredDouble("angle");
    b.contentSummary = r.optionalString("contentSummary").value_or("");
    b.summaryLastUpdated = r.optionalDate("summaryLastUpdated").value_or(b.createdAt);
    b.semanticKeywords = r.optionalString("semanticKeywords").value_or("");
    b.nameLastRefined = r.optionalDate("nameLastRefined");
    // Earlier versions kept the flag set after a topic's first name: the stored name tells.
    b.pendingNaming = isPendingName(b.name);
    b.needsRefinement = r.optionalBool("needsRefinement").value_or(false);
    b.isCollapsed = r.optionalBool("isCollapsed").value_or(false);
    b.deletedAt = r.optionalDate("deletedAt");
    b.resurrectedFromBranchId = r.optionalUuid("resurrectedFromBranchId");
    if (const auto raw = r.optionalString("branchStyle")) b.branchStyle = branchStyleFromRaw(*raw);
    if (const auto raw = r.optionalString("character")) b.character = nodeCharacterFromRaw(*raw);
    b.prunedSiteNodeIdsAtClose =
        r.optionalArray<Uuid>("prunedSiteNodeIdsAtClose", [](const nlohmann::json& j, const JsonCoding&) {
             // The string test must come first, because `get_ref` throws the JSON library's own
             // exception on another type instead of a `RecordCodingError`. One entry that is not a
             // UUID fails the whole topic; it isn't dropped from the list.
             auto parsed = j.is_string() ? Uuid::parse(j.get_ref<const std::string&>()) : std::nullopt;
             if (!parsed) throw RecordCodingError(RecordCodingError::Kind::typeMismatch, "", "expected a UUID string");
             return *parsed;
         }).value_or(std::vector<Uuid>{});
    return b;
}

}  // namespace ombrel
