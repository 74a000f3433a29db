/*
 * Writes one map as indented text whose records carry a handle an agent can refer to them by.
 * build names the map, then walks its live topics, writing under each the root subtopics first and
 * then the sites that sit in no active subtopic. appendSubtopic writes a subtopic's own sites
 * before it calls itself for the children, and appendSiteNode adds a site with its deck pages.
 * They all append to one string, so the order of the calls is the order of the lines.
 */
#include "MCP/Tools/MCPMapDigest.h"

#include "Models/Branch.h"
#include "Models/Map.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"

#include <algorithm>

namespace ombrel::mcp_map_digest {

namespace {

std::string quotedName(const std::string& name) { return "\"" + AIText::untrustedTitle(name) + "\""; }

void appendSiteNode(std::string& out, const SiteNode& node, const std::string& indent) {
    std::string label = node.topic;
    // Trimmed for the test only: a topic of nothing but blanks gives way to the URL's host, or to
    // the whole address when it has no host.
    if (unicode::trimWhitespaceAndNewlines(label).empty()) label = node.url().host().value_or(node.url().absoluteString());
    out += indent + "[" + handle(node.id) + "] site " + quotedName(label) + "\n";
    for (const auto& page : node.deckPages())
        out += indent + "  [" + handle(page.id) + "] page " + quotedName(page.title) + " " +
               AIText::withoutMarkers(page.url.absoluteString()) + (page.isPinned() ? " (pinned)" : "") + "\n";
}

// Roots come in at depth 0, so a subtopic at depth 32 still gets its line and its sites, but its
// children are left out.
void appendSubtopic(std::string& out, const Branch& topic, const Subtopic& subtopic, const std::string& indent,
                    int depth) {
    out += indent + "[" + handle(subtopic.id) + "] subtopic " + quotedName(subtopic.name) + "\n";
    for (const auto& node : topic.siteNodes)
        if (node.isLive() && node.subtopicId == subtopic.id) appendSiteNode(out, node, indent + "  ");
    // Parent links may loop in a damaged file: the nesting is followed a bounded depth.
    if (depth >= 32) return;
    for (const auto& child : topic.subtopics)
        if (child.isActive() && child.parentId == subtopic.id) appendSubtopic(out, topic, child, indent + "  ", depth + 1);
}

}  // namespace

std::string handle(const Uuid& id) { return unicode::lowercased(id.toString().substr(0, 8)); }

std::string build(const std::vector<Branch>& branches, const std::vector<Map>& maps, std::int64_t mapId) {
    const auto map = std::find_if(maps.begin(), maps.end(), [&](const Map& m) { return m.id == mapId; });
    const bool known = map != maps.end();
    std::string out = "Map " + (known ? quotedName(map->name) : "\"Map " + std::to_string(mapId) + "\"") + " (id " +
                      std::to_string(mapId) + ")\n";
    // For an unknown map 7 the digest is the single line: Map "Map 7" (id 7).
    if (!known) return out;
    for (const auto& topic : branches) {
        if (!topic.isLive() || topic.mapId != mapId) continue;
        out += "[" + handle(topic.id) + "] topic " + quotedName(topic.name) + "\n";
        for (const auto& subtopic : topic.subtopics) {
            // A subtopic whose parent is missing or inactive counts as a root, so it moves up to
            // the topic instead of vanishing with its parent.
            const bool isRoot =
                !subtopic.parentId || std::none_of(topic.subtopics.begin(), topic.subtopics.end(), [&](const Subtopic& s) {
                    return s.id == *subtopic.parentId && s.isActive();
                });
            if (subtopic.isActive() && isRoot) appendSubtopic(out, topic, subtopic, "  ", 0);
        }
        for (const auto& node : topic.siteNodes) {
            // Sites of an active subtopic are left to appendSubtopic; one whose subtopic is
            // missing or inactive is written here, straight under the topic.
            const bool inLiveSubtopic =
                node.subtopicId && std::any_of(topic.subtopics.begin(), topic.subtopics.end(), [&](const Subtopic& s) {
                    return s.id == *node.subtopicId && s.isActive();
                });
            if (node.isLive() && !inLiveSubtopic) appendSiteNode(out, node, "  ");
        }
    }
    return out;
}

}  // namespace ombrel::mcp_map_digest
