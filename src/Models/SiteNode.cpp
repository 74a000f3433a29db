/*
 * Creates site nodes, derives simple views of them and converts them to and from JSON.
 * `visitFields` is the one list of saved fields, run by either of two writers, and `fromJson`
 * reads the same keys back, so a new field needs a line in both. `effectiveSeed` rests on
 * `stableSeed`, which depends on nothing but the id.
 */
#include "Models/SiteNode.h"

#include "Models/JsonRecordCoding.h"
#include "Models/JsonRecordTextWriter.h"
#include "Models/LiveRecords.h"

namespace ombrel {

SiteNode::SiteNode(std::vector<Page> pages_, Date timestamp_)
    : id(Uuid::random()), pages(std::move(pages_)), timestamp(timestamp_) {}

// Each step shifts the seed up one byte and adds byte i combined with byte i + 8, so the pair 7
// and 15 ends in the lowest byte: 0x12 and 0x10 there give 0x02.
std::uint64_t stableSeed(const Uuid& id) {
    const auto& b = id.bytes();
    std::uint64_t seed = 0;
    for (std::size_t i = 0; i < 8; ++i) seed = (seed << 8) | static_cast<std::uint64_t>(b[i] ^ b[i + 8]);
    return seed;
}

std::string shortId(const Uuid& id) { return id.toString().substr(0, 8); }

std::vector<Page> SiteNode::activePages() const { return liveRecords(pages); }

// The id may still name a page that was soft-deleted since; that gives no value, though the id
// stays set.
std::optional<Page> SiteNode::lastViewedPage() const {
    if (!lastViewedPageId) return std::nullopt;
    for (const auto& p : pages)
        if (p.isLive() && p.id == *lastViewedPageId) return p;
    return std::nullopt;
}

Url SiteNode::url() const {
    if (pages.empty()) return *Url::parse("about:blank");
    return pages.front().url;
}

std::string SiteNode::title() const { return pages.empty() ? std::string("Page") : pages.front().title; }

NodeCharacter SiteNode::effectiveSeed() const {
    if (seedCharacter) return *seedCharacter;
    // The two lowest bits choose, so a seed ending in 0x02 gives cloud. Reordering the cases would
    // change the look of existing nodes that have no `seedCharacter`.
    switch (stableSeed(id) & 3u) {
        case 0: return NodeCharacter::spiky;
        case 1: return NodeCharacter::wavy;
        case 2: return NodeCharacter::cloud;
        default: return NodeCharacter::sketchy;
    }
}

template <typename Writer>
void SiteNode::visitFields(Writer& w) const {
    w.put("id", id);
    w.putArray("pages", pages);
    w.put("contentSummary", contentSummary);
    w.put("topic", topic);
    w.put("timestamp", timestamp);
    w.putOptional("parentId", parentId);
    w.putOptional("subtopicId", subtopicId);
    w.putOptional("deletedAt", deletedAt);
    w.putOptional("lastViewedPageId", lastViewedPageId);
    w.put("isCollapsed", isCollapsed);
    w.putOptional("originSearchQuery", originSearchQuery);
    // The key is left out when unset, which `fromJson` reads back as no character.
    if (character) w.put("character", rawValue(*character));
    w.put("maturity", maturity);
    if (seedCharacter) w.put("seedCharacter", rawValue(*seedCharacter));
    w.put("positionX", position.x);
    w.put("positionY", position.y);
}

// The template's body is visible only in this file, so each writer type used elsewhere needs its
// instantiation here or linking fails.
template void SiteNode::visitFields(JsonRecordWriter&) const;
template void SiteNode::visitFields(JsonRecordTextWriter&) const;

nlohmann::json SiteNode::toJson(const JsonCoding& coding) const { return JsonRecordWriter::encode(*this, coding); }

SiteNode SiteNode::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonRecordReader r(json, coding);
    SiteNode node;
    node.id = r.requiredUuid("id");
    node.pages = r.requiredArray<Page>("pages", [](const nlohmann::json& j, const JsonCoding& c) {
        return Page::fromJson(j, c);
    });
    node.contentSummary = r.requiredString("contentSummary");
    node.topic = r.requiredString("topic");
    node.timestamp = r.requiredDate("timestamp");
    (void)r.optionalString("cachedHTML");  // older documents carried the page text; it is dropped
    node.parentId = r.optionalUuid("parentId");
    node.subtopicId = r.optionalUuid("subtopicId");
    node.deletedAt = r.optionalDate("deletedAt");
    node.lastViewedPageId = r.optionalUuid("lastViewedPageId");
    // A stored id wins; the address is consulted only without one.
    if (!node.lastViewedPageId) {
        // Older documents named the last viewed page by its address.
        if (const auto lastURL = r.optionalUrl("lastViewedURL")) {
            const std::string wanted = lastURL->normalizedWithoutFragment();
            for (const auto& p : node.pages) {
                // Both addresses are compared without their fragment, and the first match in
                // stored order wins. Deleted pages are not skipped, so the id found may be one for
                // which `lastViewedPage` gives nothing.
                if (p.url.normalizedWithoutFragment() == wanted) {
                    node.lastViewedPageId = p.id;
                    break;
                }
            }
        }
    }
    node.isCollapsed = r.optionalBool("isCollapsed").value_or(false);
    node.originSearchQuery = r.optionalString("originSearchQuery");
    if (const auto raw = r.optionalString("character")) node.character = nodeCharacterFromRaw(*raw);
    // The fallback equals the member's own default, as for `isCollapsed` above.
    node.maturity = r.optionalInt("maturity").value_or(1);
    if (const auto raw = r.optionalString("seedCharacter")) node.seedCharacter = nodeCharacterFromRaw(*raw);
    node.position.x = r.requiredDouble("positionX");
    node.position.y = r.requiredDouble("positionY");
    return node;
}

// Moving c in a, b, c, d gives c, a, b, d. An unknown id changes nothing.
void moveToFront(std::vector<SiteNode>& siteNodes, const Uuid& siteNodeId) {
    for (std::size_t i = 0; i < siteNodes.size(); ++i) {
        if (siteNodes[i].id != siteNodeId) continue;
        if (i == 0) return;
        // Taken out before the erase, which shifts the later nodes down over its place.
        SiteNode node = std::move(siteNodes[i]);
        siteNodes.erase(siteNodes.begin() + static_cast<std::ptrdiff_t>(i));
        siteNodes.insert(siteNodes.begin(), std::move(node));
        return;
    }
}

}  // namespace ombrel
