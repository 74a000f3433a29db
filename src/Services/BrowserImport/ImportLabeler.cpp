/*
 * Reads two JSON replies strictly and joins them with the imported links into one plan. Both
 * parsers go through `firstObject` and give up at the first wrong shape, returning none instead of
 * a partial result. The plan builder joins the two answers by exact label text: item positions
 * lead to labels, and the labels listed in bunches lead to topics. The set of claimed labels links
 * its two passes over the items, because the last pass gathers what no bunch claimed.
 */
#include "Services/BrowserImport/ImportLabeler.h"

#include "Platform/UnicodeText.h"
#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/BrowserImport/ImportReorganizer.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::import_labeler {

namespace {

// The parser is told not to throw, so broken JSON comes back as a discarded value and ends as
// none, just like a reply that is no object.
std::optional<nlohmann::json> firstObject(std::string_view reply) {
    const auto cut = import_reorganizer::extractJSONObject(reply);
    if (!cut) return std::nullopt;
    auto parsed = nlohmann::json::parse(*cut, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// The unsigned test comes first because the library also counts unsigned numbers as integers, and
// 9223372036854775808 would not fit the signed result. Fractions, even 3.0, and quoted numbers
// give none.
std::optional<std::int64_t> integerOf(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::string caseKey(const std::string& name) { return unicode::canonicalComposition(unicode::lowercased(name)); }

}  // namespace

// An empty array is a valid answer and gives an empty map, which differs from none. Negative or
// too large indices stay in the map; `buildPlan` looks up existing item positions and so passes
// over them.
std::optional<std::map<std::int64_t, std::string>> parseLabels(std::string_view reply) {
    const auto object = firstObject(reply);
    if (!object) return std::nullopt;
    const auto labels = object->find("labels");
    if (labels == object->end() || !labels->is_array()) return std::nullopt;
    std::map<std::int64_t, std::string> result;
    for (const auto& entry : *labels) {
        if (!entry.is_object()) return std::nullopt;
        const auto i = entry.find("i");
        const auto label = entry.find("label");
        if (i == entry.end() || label == entry.end() || !label->is_string()) return std::nullopt;
        const auto index = integerOf(*i);
        if (!index) return std::nullopt;
        result[*index] = label->get<std::string>();
    }
    return result;
}

std::optional<std::vector<Bunch>> parseAgglomeration(std::string_view reply) {
    const auto object = firstObject(reply);
    if (!object) return std::nullopt;
    const auto topics = object->find("topics");
    if (topics == object->end() || !topics->is_array()) return std::nullopt;
    std::vector<Bunch> bunches;
    for (const auto& topic : *topics) {
        if (!topic.is_object()) return std::nullopt;
        const auto name = topic.find("name");
        const auto subtopics = topic.find("subtopics");
        if (name == topic.end() || !name->is_string() || subtopics == topic.end() || !subtopics->is_array()) {
            return std::nullopt;
        }
        Bunch bunch{name->get<std::string>(), {}};
        for (const auto& sub : *subtopics) {
            if (!sub.is_string()) return std::nullopt;
            bunch.subtopics.push_back(sub.get<std::string>());
        }
        bunches.push_back(std::move(bunch));
    }
    return bunches;
}

// The text is made one line before the cut, so whitespace that gets trimmed does not use up the
// limit.
std::string cleanedName(std::string_view given) {
    return unicode::prefixCharacters(unicode::singleLine(given), kMaxNameCharacters);
}

ImportPlan buildPlan(const std::vector<ImportedItem>& items, const std::map<std::int64_t, std::string>& labels,
                     const std::vector<Bunch>& bunches, const std::string& mapName) {
    std::unordered_map<std::string, std::vector<ImportedItem>> groups;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto found = labels.find(static_cast<std::int64_t>(i));
        if (found != labels.end()) groups[found->second].push_back(items[i]);
    }
    std::unordered_set<std::string> used;
    std::unordered_map<std::string, std::size_t> topicByName;  // case key -> position
    ImportPlan plan{mapName, {}};
    for (const auto& bunch : bunches) {
        std::vector<PlanSubtopic> subtopics;
        for (const auto& fine : bunch.subtopics) {
            // The first bunch to list a label claims it, even when no page carries it; a repeat in
            // this or a later bunch is skipped, so no page is filed twice.
            if (!used.insert(fine).second) continue;
            const auto group = groups.find(fine);
            if (group == groups.end() || group->second.empty()) continue;
            subtopics.push_back(
                PlanSubtopic{fine, {}, import_organizer::siteNodesByDomain(group->second), std::nullopt});
        }
        // A topic always has a name, and no two share one.
        std::string name = cleanedName(bunch.name);
        if (name.empty() && !subtopics.empty()) name = cleanedName(subtopics.front().name);
        if (name.empty()) continue;  // no name and nothing under it
        // With bunches "Travel" and "travel", the second finds position 0 and adds its subtopics
        // there, and the first spelling stays.
        const auto [at, fresh] = topicByName.try_emplace(caseKey(name), plan.topics.size());
        if (fresh) {
            plan.topics.push_back(PlanTopic{std::move(name), std::move(subtopics), {}, false, std::nullopt});
        } else {
            auto& existing = plan.topics[at->second].subtopics;
            for (auto& sub : subtopics) existing.push_back(std::move(sub));
        }
    }
    std::vector<ImportedItem> leftovers;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto found = labels.find(static_cast<std::int64_t>(i));
        // With four items, labels 0 and 1 "Rust", 2 "Chess", none for 3, and "Rust" alone listed,
        // items 2 and 3 are left over.
        if (found == labels.end() || !used.contains(found->second)) leftovers.push_back(items[i]);
    }
    auto leftoverNodes = import_organizer::siteNodesByDomain(leftovers);
    const auto misc = topicByName.find(caseKey(kMiscellaneousName));
    if (misc != topicByName.end()) {
        // The topic keeps its place and subtopics, and is marked unfiled even when nothing was
        // left over.
        auto& topic = plan.topics[misc->second];
        for (auto& node : leftoverNodes) topic.siteNodes.push_back(std::move(node));
        topic.isUnfiled = true;
    } else if (!leftoverNodes.empty()) {
        plan.topics.push_back(PlanTopic{kMiscellaneousName, {}, std::move(leftoverNodes), true, std::nullopt});
    }
    return plan;
}

}  // namespace ombrel::import_labeler
