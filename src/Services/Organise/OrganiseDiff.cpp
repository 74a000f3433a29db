/*
 * Compares the topics of two plans and reports changes, dissolved topics and moved items.
 * DiffBuilder first records which topic owned each site and page before; then each topic after is
 * compared by its content print, and only when the print differs are the owners of its content
 * gathered to tell where it came from. A last pass turns changed ownership into move rows. compute
 * feeds whole plans into compareTopics, while of leaves the untouched topics out of the before
 * side and marks them on the after side. Names are compared by canonical equivalence, ids exactly.
 */
#include "Services/Organise/OrganiseDiff.h"

#include "Platform/UnicodeText.h"
#include "Services/Organise/OrganiseEngine.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ombrel {

namespace {

// An "é" stored as one code point equals an "e" followed by a combining accent, so a mere
// difference in encoding does not show up as a rename.
bool same(const std::string& a, const std::string& b) { return unicode::canonicallyEqual(a, b); }

bool sameNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return same(x, y);
           });
}

// Sorted by code point after composing (UTF-8 byte order is code-point order).
void sortTexts(std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    // std::move here is only a cast; the text is moved when the pair is built, after the composed
    // key exists, so both arguments may stand in one call.
    for (auto& text : texts) keyed.emplace_back(unicode::canonicalComposition(text), std::move(text));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    texts.clear();
    // The original spellings go back into the list; the composed keys serve for ordering alone.
    for (auto& [key, text] : keyed) texts.push_back(std::move(text));
}

// An id as it enters a print: its 16 bytes behind a byte no text of a name or domain
// holds, so byte order is the order of the ids' texts and an id never prints like a name.
void appendId(std::string& out, const Uuid& id) {
    out += '\x01';
    out.append(reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size());
}

// Prints of one container's items, sorted byte-wise (names are composed first, so texts
// that differ only in their composition print alike) and joined.
std::string joinedPrints(std::vector<std::string> prints, char separator) {
    // Sorting makes the print independent of the order of items, so reordering sites or subtopics
    // does not count as a change.
    std::sort(prints.begin(), prints.end());
    std::string out;
    for (std::size_t i = 0; i < prints.size(); ++i) {
        if (i) out += separator;
        out += prints[i];
    }
    return out;
}

// A print is the site's key, a colon and its sorted page ids. Pages without an existing id are
// left out, so adding such a page does not alter the print, and neither does a new page title or
// page order.
std::string nodePrint(const PlanSiteNode& node) {
    std::vector<Uuid> pages;
    for (const auto& page : node.pages)
        if (page.existingPageId) pages.push_back(*page.existingPageId);
    std::sort(pages.begin(), pages.end());
    std::string out;
    // A site with a source id is known by that alone, so a different domain text on it is no
    // change. The domain stands in only where there is no id.
    if (node.sourceSiteNodeId) appendId(out, *node.sourceSiteNodeId);
    else out += unicode::canonicalComposition(node.domain);
    out += ':';
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i) out += ',';
        appendId(out, pages[i]);
    }
    return out;
}

std::string nodesPrint(const std::vector<PlanSiteNode>& nodes) {
    std::vector<std::string> prints;
    prints.reserve(nodes.size());
    for (const auto& node : nodes) prints.push_back(nodePrint(node));
    return joinedPrints(std::move(prints), ';');
}

// Declared ahead because the two functions call each other to follow nested subtopics.
std::string subtopicPrint(const PlanSubtopic& subtopic);

std::string subtopicsPrint(const std::vector<PlanSubtopic>& subtopics) {
    std::vector<std::string> prints;
    for (const auto& sub : subtopics) prints.push_back(subtopicPrint(sub));
    return joinedPrints(std::move(prints), ';');
}

// The brackets keep nesting levels apart: a subtopic A without sites that holds an empty subtopic
// B prints as [A||[B||]], while two empty siblings print as [A||];[B||].
std::string subtopicPrint(const PlanSubtopic& subtopic) {
    return "[" + unicode::canonicalComposition(subtopic.name) + "|" + nodesPrint(subtopic.siteNodes) + "|" +
           subtopicsPrint(subtopic.subtopics) + "]";
}

// A template because topics and subtopics are different types that both have siteNodes and
// subtopics; the recursion goes from the first type into the second.
template <typename Box>
std::int64_t countSites(const Box& box) {
    auto count = static_cast<std::int64_t>(box.siteNodes.size());
    for (const auto& sub : box.subtopics) count += countSites(sub);
    return count;
}

std::string pagesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " page" : " pages");
}

// Ids are random: mixing their two halves spreads them, without a call a lookup.
struct IdHash {
    std::size_t operator()(const Uuid& id) const noexcept {
        // Both halves enter the hash, and equal ids give equal words, as the map's lookup
        // requires.
        const auto [high, low] = id.words();
        return static_cast<std::size_t>((high ^ low) * 0x9E3779B97F4A7C15ull);
    }
};

// The working state of one comparison.
class DiffBuilder {
public:
    // Records the topic as owner of its sites and pages at any depth. It must run for the before
    // topics ahead of contributors and scan, which only read these tables. The topic needs a
    // source id, since it is read here unchecked.
    void own(const PlanTopic& topic) {
        const Uuid owner = *topic.sourceBranchId;
        beforeNames_[owner] = topic.name;
        ownNodes(topic.siteNodes, owner);
        for (const auto& sub : topic.subtopics) ownSub(sub, owner);
    }

    // Gathers the before topics that the content came from. Sites and pages count separately: a
    // site from A that now holds a page from B gives both A and B, so the topic is not wholly from
    // either.
    std::unordered_set<Uuid> contributors(const PlanTopic& topic) const {
        std::unordered_set<Uuid> set;
        eat(topic.siteNodes, set);
        for (const auto& sub : topic.subtopics) eatSub(sub, set);
        return set;
    }

    void scan(const PlanTopic& topic, std::vector<OrganiseDiff::MoveRow>& rows) const {
        scanNodes(topic.siteNodes, topic, rows);
        for (const auto& sub : topic.subtopics) scanSub(sub, topic, rows);
    }

    const std::unordered_map<Uuid, std::string>& beforeNames() const { return beforeNames_; }

private:
    void ownNodes(const std::vector<PlanSiteNode>& nodes, const Uuid& owner) {
        for (const auto& node : nodes) {
            // A later topic with the same site or page id overwrites the earlier owner, so each id
            // has one owner.
            if (node.sourceSiteNodeId) siteOwner_[*node.sourceSiteNodeId] = owner;
            for (const auto& page : node.pages)
                if (page.existingPageId) pageOwner_[*page.existingPageId] = owner;
        }
    }
    void ownSub(const PlanSubtopic& sub, const Uuid& owner) {
        ownNodes(sub.siteNodes, owner);
        for (const auto& nested : sub.subtopics) ownSub(nested, owner);
    }

    void eat(const std::vector<PlanSiteNode>& nodes, std::unordered_set<Uuid>& set) const {
        for (const auto& node : nodes) {
            if (node.sourceSiteNodeId) {
                // Content with no recorded owner adds nothing. A topic made of A's sites and some
                // unknown ones therefore still counts as coming from A alone.
                if (const auto it = siteOwner_.find(*node.sourceSiteNodeId); it != siteOwner_.end())
                    set.insert(it->second);
            }
            for (const auto& page : node.pages) {
                if (!page.existingPageId) continue;
                if (const auto it = pageOwner_.find(*page.existingPageId); it != pageOwner_.end())
                    set.insert(it->second);
            }
        }
    }
    void eatSub(const PlanSubtopic& sub, std::unordered_set<Uuid>& set) const {
        eat(sub.siteNodes, set);
        for (const auto& nested : sub.subtopics) eatSub(nested, set);
    }

    // The "?" covers an owner without a recorded name; own stores the name along with the
    // ownership, so owners taken from these tables have one.
    std::string nameOf(const Uuid& id) const {
        const auto it = beforeNames_.find(id);
        return it == beforeNames_.end() ? std::string("?") : it->second;
    }

    // A site that moved whole gives one row; otherwise each page that came from another
    // topic gives its own, whether the site it landed in is new or one that kept its id.
    void scanNodes(const std::vector<PlanSiteNode>& nodes, const PlanTopic& to,
                   std::vector<OrganiseDiff::MoveRow>& rows) const {
        for (const auto& node : nodes) {
            if (node.sourceSiteNodeId) {
                const auto it = siteOwner_.find(*node.sourceSiteNodeId);
                // The right-hand side is optional and an empty one equals no id, so each site with
                // a known owner counts as moved when it lands in a topic without a source id.
                if (it != siteOwner_.end() && it->second != to.sourceBranchId) {
                    // The count is that of the pages the site holds now, after the moves, and may
                    // include pages that came from elsewhere.
                    rows.push_back({node.domain + " (" + pagesText(node.pages.size()) + ")", node.domain,
                                    nameOf(it->second), to.name});
                    // Skips the page rows, or a site moved with three pages would be reported four
                    // times.
                    continue;
                }
            }
            for (const auto& page : node.pages) {
                if (!page.existingPageId) continue;
                const auto it = pageOwner_.find(*page.existingPageId);
                // Pages that were already in this topic give no row, even if they changed site or
                // subtopic within it: moves are told between top-level topics only.
                if (it == pageOwner_.end() || it->second == to.sourceBranchId) continue;
                rows.push_back({"page \xE2\x80\x9C" + page.title + "\xE2\x80\x9D", node.domain, nameOf(it->second),
                                to.name});
            }
        }
    }
    void scanSub(const PlanSubtopic& sub, const PlanTopic& to, std::vector<OrganiseDiff::MoveRow>& rows) const {
        scanNodes(sub.siteNodes, to, rows);
        for (const auto& nested : sub.subtopics) scanSub(nested, to, rows);
    }

    std::unordered_map<Uuid, Uuid, IdHash> siteOwner_;
    std::unordered_map<Uuid, Uuid, IdHash> pageOwner_;
    std::unordered_map<Uuid, std::string> beforeNames_;
};

}  // namespace

// The comparisons below are written out by hand because a defaulted one would compare strings byte
// by byte and tell apart names that differ only in composition.
bool OrganiseDiff::RenamedOnly::operator==(const RenamedOnly& o) const {
    return sourceBranchId == o.sourceBranchId && same(oldName, o.oldName) && same(newName, o.newName);
}
bool OrganiseDiff::Rebuilt::operator==(const Rebuilt& o) const {
    return same(afterName, o.afterName) && whollyFrom == o.whollyFrom;
}
bool OrganiseDiff::Created::operator==(const Created& o) const {
    return same(name, o.name) && whollyFrom == o.whollyFrom;
}
bool OrganiseDiff::MoveRow::operator==(const MoveRow& o) const {
    return same(what, o.what) && same(domain, o.domain) && same(fromTopic, o.fromTopic) && same(toTopic, o.toTopic);
}
bool OrganiseDiff::TopicAnnotation::operator==(const TopicAnnotation& o) const {
    return siteCount == o.siteCount && sameNames(sourceNames, o.sourceNames);
}

namespace organise_diff {

// The "#" divides the topic's direct sites from its subtopics, so moving a site into a subtopic
// changes the print.
std::string contentPrint(const PlanTopic& topic) {
    return nodesPrint(topic.siteNodes) + "#" + subtopicsPrint(topic.subtopics);
}

std::int64_t siteCount(const PlanTopic& topic) { return countSites(topic); }

}  // namespace organise_diff

namespace {

// One topic of the plan after, and whether it is a topic of the plan before the moves did
// not reach (it is then unchanged, and nothing of it moved).
struct AfterEntry {
    const PlanTopic* topic;
    bool asBefore;
};

// The comparison over the topics of the plan before the moves reached (`before`) and
// every topic after.
OrganiseDiff compareTopics(const std::vector<const PlanTopic*>& before, const std::vector<AfterEntry>& after) {
    using Unchanged = OrganiseDiff::Unchanged;
    DiffBuilder builder;
    std::unordered_map<Uuid, std::string> beforePrints;
    std::vector<Uuid> beforeIds;
    for (const auto* topic : before) {
        // A topic without a source id cannot be matched with one after, so it owns nothing and is
        // never reported as dissolved.
        if (!topic->sourceBranchId) continue;
        builder.own(*topic);
        // emplace keeps the first print for a repeated id, and testing its result lists the id
        // once, so a dissolved topic is not reported twice.
        if (beforePrints.emplace(*topic->sourceBranchId, organise_diff::contentPrint(*topic)).second)
            beforeIds.push_back(*topic->sourceBranchId);
    }
    const auto& beforeNames = builder.beforeNames();

    OrganiseDiff diff;
    // Sources are owners recorded by own, which stores their names as well, so at() finds each of
    // them. The names come out of an unordered set and are sorted to give the list a steady order.
    auto annotate = [&](const PlanTopic& topic, const std::unordered_set<Uuid>& sources) {
        OrganiseDiff::TopicAnnotation annotation{organise_diff::siteCount(topic), {}};
        for (const auto& id : sources) annotation.sourceNames.push_back(beforeNames.at(id));
        sortTexts(annotation.sourceNames);
        diff.topicAnnotations[topic.name] = std::move(annotation);
    };
    // No known source and several sources both give nullopt; only a set of exactly one names its
    // topic.
    auto whollyFrom = [](const std::unordered_set<Uuid>& sources) -> std::optional<Uuid> {
        if (sources.size() != 1) return std::nullopt;
        return *sources.begin();
    };

    std::unordered_set<Uuid> afterIds;
    for (const auto& entry : after) {
        const PlanTopic& topic = *entry.topic;
        // The matching topic is absent from the before list, so there is no print to compare and
        // no need to enter the id in afterIds. The caller must mark only topics that have a source
        // id.
        if (entry.asBefore) {
            diff.topicChanges.push_back(Unchanged{*topic.sourceBranchId});
            continue;
        }
        if (topic.sourceBranchId) afterIds.insert(*topic.sourceBranchId);
        // The end iterator stands for both a topic without an id and an id the before plan does
        // not have; either way the topic ends up as created.
        const auto print = topic.sourceBranchId ? beforePrints.find(*topic.sourceBranchId) : beforePrints.end();
        // Equal prints mean the same content in the same places, which leaves the name as the only
        // thing that can differ.
        if (print != beforePrints.end() && print->second == organise_diff::contentPrint(topic)) {
            const std::string& oldName = beforeNames.at(*topic.sourceBranchId);
            if (same(oldName, topic.name)) diff.topicChanges.push_back(Unchanged{*topic.sourceBranchId});
            else diff.topicChanges.push_back(OrganiseDiff::RenamedOnly{*topic.sourceBranchId, oldName, topic.name});
            continue;
        }
        const auto sources = builder.contributors(topic);
        // Having its id in the before plan makes a topic rebuilt, however little of its old
        // content is left. Rebuilding from another topic's sites alone still gives this case, with
        // that other topic as whollyFrom.
        if (print != beforePrints.end()) diff.topicChanges.push_back(OrganiseDiff::Rebuilt{topic.name, whollyFrom(sources)});
        else diff.topicChanges.push_back(OrganiseDiff::Created{topic.name, whollyFrom(sources)});
        annotate(topic, sources);
    }

    // Walks the ids in the order of the before plan, which keeps the two dissolved lists in step
    // with each other and their order repeatable.
    for (const auto& id : beforeIds) {
        if (afterIds.count(id)) continue;
        diff.dissolvedSourceBranchIds.push_back(id);
        diff.dissolvedNames.push_back(beforeNames.at(id));
    }
    // Rows follow the order of the topics after, and within a topic its direct sites come before
    // those of its subtopics.
    for (const auto& entry : after)
        if (!entry.asBefore) builder.scan(*entry.topic, diff.moves);
    return diff;
}

}  // namespace

OrganiseDiff OrganiseDiff::compute(const ImportPlan& before, const ImportPlan& after) {
    // Only pointers into the plans are gathered; the diff copies the names it needs, so it may
    // outlive both plans.
    std::vector<const PlanTopic*> beforeTopics;
    for (const auto& topic : before.topics) beforeTopics.push_back(&topic);
    std::vector<AfterEntry> afterTopics;
    for (const auto& topic : after.topics) afterTopics.push_back(AfterEntry{&topic, false});
    return compareTopics(beforeTopics, afterTopics);
}

OrganiseDiff OrganiseDiff::of(const OrganiseSimulation& simulation) {
    const auto& before = simulation.beforePlan().topics;
    std::vector<bool> asBefore(before.size(), false);
    std::vector<AfterEntry> afterTopics;
    afterTopics.reserve(simulation.afterCount());
    for (std::size_t i = 0; i < simulation.afterCount(); ++i) {
        const auto& entry = simulation.afterTopics[i];
        // For such an entry, index is a position in the before plan, and that topic is then left
        // out on the before side. With before topics 0, 1 and 2 and only 1 untouched, 0 and 2 are
        // compared.
        if (entry.asBefore) asBefore[entry.index] = true;
        afterTopics.push_back(AfterEntry{&simulation.afterTopic(i), entry.asBefore});
    }
    std::vector<const PlanTopic*> beforeTopics;
    for (std::size_t t = 0; t < before.size(); ++t)
        if (!asBefore[t]) beforeTopics.push_back(&before[t]);
    return compareTopics(beforeTopics, afterTopics);
}

std::string OrganiseDiff::summary() const {
    std::size_t created = 0, renamed = 0, rebuilt = 0;
    // Unchanged topics are passed over. One created topic, two rebuilt ones and a single move read
    // "1 new · 0 renamed · 2 reorganized · 0 dissolved · 1 move".
    for (const auto& change : topicChanges) {
        if (std::holds_alternative<Created>(change)) ++created;
        else if (std::holds_alternative<RenamedOnly>(change)) ++renamed;
        else if (std::holds_alternative<Rebuilt>(change)) ++rebuilt;
    }
    const char* dot = " \xC2\xB7 ";
    return std::to_string(created) + " new" + dot + std::to_string(renamed) + " renamed" + dot +
           std::to_string(rebuilt) + " reorganized" + dot + std::to_string(dissolvedNames.size()) + " dissolved" +
           dot + std::to_string(moves.size()) + (moves.size() == 1 ? " move" : " moves");
}

}  // namespace ombrel
