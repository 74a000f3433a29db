// Applying moves to a plan. A move reaches the topics, their direct subtopics, the site
// nodes directly under either, and those site nodes' pages; deeper boxes only travel
// inside a box that moves.

#include "Services/BrowserImport/ImportReorganizer.h"

#include "Platform/UnicodeText.h"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <array>
#include <cstdint>
#include <unordered_set>

namespace ombrel::import_reorganizer {

namespace {

using Topics = std::vector<PlanTopic>;

bool sameName(const std::string& a, const std::string& b) { return unicode::canonicallyEqual(a, b); }

/// Sibling names must differ by more than letter case.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return unicode::canonicallyEqual(unicode::lowercased(a), unicode::lowercased(b));
}

/// The longest name a move may give, in characters.
constexpr std::size_t kMaxGivenNameCharacters = 120;

/// A name a move gives, as one trimmed line of bounded length; none when blank.
std::optional<std::string> usableName(const std::optional<std::string>& given) {
    if (!given) return std::nullopt;
    std::string name = unicode::prefixCharacters(unicode::singleLine(*given), kMaxGivenNameCharacters);
    if (name.empty()) return std::nullopt;
    return name;
}

bool contains(const std::optional<std::vector<std::string>>& names, const std::string& name) {
    if (!names) return false;
    return std::any_of(names->begin(), names->end(), [&](const std::string& n) { return sameName(n, name); });
}

// Every id the plan's nodes carry (as often as they carry it), in byte order (which is the order of their texts):
// moves carry nodes about but make no ids, so the one index serves a whole list of moves,
// and a reference finds the ids it may name by a binary search instead of a walk of
// every page of the map.
using IdIndex = std::vector<Uuid>;

template <typename Box>
void collectIds(const Box& box, IdIndex& ids) {
    for (const auto& node : box.siteNodes) {
        if (node.sourceSiteNodeId) ids.push_back(*node.sourceSiteNodeId);
        for (const auto& page : node.pages)
            if (page.existingPageId) ids.push_back(*page.existingPageId);
    }
    for (const auto& sub : box.subtopics) {
        if (sub.sourceSubtopicId) ids.push_back(*sub.sourceSubtopicId);
        collectIds(sub, ids);
    }
}

IdIndex indexOf(const Topics& topics) {
    IdIndex ids;
    for (const auto& topic : topics) {
        if (topic.sourceBranchId) ids.push_back(*topic.sourceBranchId);
        collectIds(topic, ids);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The index of the list of moves being applied on this thread.
thread_local const IdIndex* currentIndex = nullptr;

// The key two names (or ids) that are alike apart from letter case share.
std::string caseFreeKey(const std::string& name) {
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string key = name;
        for (auto& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    }
    return unicode::canonicalComposition(unicode::lowercased(name));
}

// The ids a reference may name: those from `low` to `high`, both included.
struct IdRange {
    Uuid low;
    Uuid high;
};

// The id rule: a reference of at least 8 characters, in any case, names the one
// candidate whose id text equals it (36 characters) or begins with it (any other length).
std::optional<IdRange> idRangeOf(const std::string& raw) {
    const std::string text = caseFreeKey(raw);
    // Hex digits and hyphens are a character each, without asking for the text's graphemes.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
    if (text.size() > 36 || (plain ? text.size() : unicode::characterCount(text)) < 8) return std::nullopt;
    // The reference as the leading nibbles of an id: hyphens only where the text
    // form has them.
    std::array<std::uint8_t, 16> low{}, high{};
    high.fill(0xFF);
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (value < 0) return std::nullopt;
        auto set = [&](std::array<std::uint8_t, 16>& bytes) {
            auto& byte = bytes[nibble / 2];
            byte = nibble % 2 == 0 ? static_cast<std::uint8_t>((byte & 0x0F) | value << 4)
                                   : static_cast<std::uint8_t>((byte & 0xF0) | value);
        };
        set(low);
        set(high);
        ++nibble;
    }
    return IdRange{Uuid::fromBytes(low), Uuid::fromBytes(high)};
}

// A reference read against the index of the list of moves being applied.
class IdReference {
public:
    explicit IdReference(const std::string& raw) {
        const auto range = idRangeOf(raw);
        if (!range || !currentIndex) return;
        const auto first = std::lower_bound(currentIndex->begin(), currentIndex->end(), range->low);
        const auto last = std::upper_bound(first, currentIndex->end(), range->high);
        candidates_.assign(first, last);
    }
    bool matches(const std::optional<Uuid>& id) const {
        return id && !candidates_.empty() && std::binary_search(candidates_.begin(), candidates_.end(), *id);
    }
    bool namesNothing() const { return candidates_.empty(); }
    /// The id, when the reference names exactly one id that one node of the plan carries.
    std::optional<Uuid> single() const {
        if (candidates_.size() != 1) return std::nullopt;
        return candidates_.front();
    }

private:
    std::vector<Uuid> candidates_;
};

// Walks candidates with `visit(consider)`, where `consider(id, place)` is called for each;
// the place of the one candidate the reference names, or none for none or several.
template <typename Place, typename Walk>
std::optional<Place> uniquePlace(const std::string& rawReference, Walk walk) {
    const IdReference reference(rawReference);
    if (reference.namesNothing()) return std::nullopt;
    std::optional<Place> found;
    int matches = 0;
    walk([&](const std::optional<Uuid>& id, const Place& place) {
        if (matches > 1 || !reference.matches(id)) return;
        if (++matches == 1) found = place;
    });
    if (matches != 1) return std::nullopt;
    return found;
}

template <typename IdAt>
std::optional<std::size_t> uniqueMatch(const std::string& rawReference, std::size_t count, IdAt idAt) {
    return uniquePlace<std::size_t>(rawReference, [&](auto&& consider) {
        for (std::size_t i = 0; i < count; ++i) consider(idAt(i), i);
    });
}

std::optional<std::size_t> topicIndex(const Topics& topics, const std::optional<std::string>& id,
                                      const std::optional<std::string>& name) {
    if (id) return uniqueMatch(*id, topics.size(), [&](std::size_t i) { return topics[i].sourceBranchId; });
    if (!name) return std::nullopt;
    for (std::size_t i = 0; i < topics.size(); ++i)
        if (sameName(topics[i].name, *name)) return i;
    return std::nullopt;
}

// The source id of the one direct subtopic (of any topic) the reference names.
std::optional<Uuid> resolveSubtopicId(const std::string& reference, const Topics& topics) {
    std::vector<const PlanSubtopic*> candidates;
    for (const auto& topic : topics)
        for (const auto& sub : topic.subtopics) candidates.push_back(&sub);
    const auto index =
        uniqueMatch(reference, candidates.size(), [&](std::size_t i) { return candidates[i]->sourceSubtopicId; });
    if (!index) return std::nullopt;
    return candidates[*index]->sourceSubtopicId;
}

struct DestinationSubtopic {
    bool askedFor = false;
    std::optional<std::size_t> index;
};

DestinationSubtopic resolveDestinationSubtopic(const PlanTopic& topic, const std::optional<std::string>& id,
                                               const std::optional<std::string>& name) {
    if (id) {
        return {true, uniqueMatch(*id, topic.subtopics.size(),
                                  [&](std::size_t i) { return topic.subtopics[i].sourceSubtopicId; })};
    }
    if (name) {
        for (std::size_t i = 0; i < topic.subtopics.size(); ++i)
            if (sameName(topic.subtopics[i].name, *name)) return {true, i};
        return {true, std::nullopt};
    }
    return {};
}

// Where a site node sits: its topic, its direct subtopic (none at topic level) and its
// place in that list.
struct SiteNodePlace {
    std::size_t topic = 0;
    std::optional<std::size_t> subtopic;
    std::size_t index = 0;

    bool sameList(const SiteNodePlace& other) const { return topic == other.topic && subtopic == other.subtopic; }
};

std::vector<PlanSiteNode>& siteNodeList(Topics& topics, std::size_t topic, std::optional<std::size_t> subtopic) {
    return subtopic ? topics[topic].subtopics[*subtopic].siteNodes : topics[topic].siteNodes;
}

template <typename Visit>
void forEachReachableSiteNode(Topics& topics, Visit&& visit) {
    for (std::size_t t = 0; t < topics.size(); ++t) {
        for (std::size_t n = 0; n < topics[t].siteNodes.size(); ++n)
            visit(topics[t].siteNodes[n], SiteNodePlace{t, std::nullopt, n});
        for (std::size_t s = 0; s < topics[t].subtopics.size(); ++s)
            for (std::size_t n = 0; n < topics[t].subtopics[s].siteNodes.size(); ++n)
                visit(topics[t].subtopics[s].siteNodes[n], SiteNodePlace{t, s, n});
    }
}

struct PagePlace {
    SiteNodePlace node;
    std::size_t page = 0;
};

// Where each site node and page a move can reach was last seen. Moves shift places, so a
// place is checked before it is used; a stale one is looked for in its topic and the two
// beside it (a move shifts a topic's place by one at most), and only then is the whole
// plan walked again. A list of moves thus walks the plan a few times, not once a move.
class Places {
public:
    /// Where a node or page was when the moves began: looked at before the whole plan is.
    void hint(const Uuid& id, std::size_t topic) { hints_.emplace(id, topic); }
    std::optional<SiteNodePlace> node(Topics& topics, const Uuid& id) {
        if (const auto it = nodes_.find(id); it != nodes_.end() && holdsNode(topics, it->second, id)) return it->second;
        return find(topics, id, nodes_);
    }
    std::optional<PagePlace> page(Topics& topics, const Uuid& id) {
        if (const auto it = pages_.find(id); it != pages_.end() && holdsPage(topics, it->second, id)) return it->second;
        return find(topics, id, pages_);
    }

private:
    static const PlanSiteNode* nodeAt(Topics& topics, const SiteNodePlace& place) {
        if (place.topic >= topics.size()) return nullptr;
        auto& topic = topics[place.topic];
        if (place.subtopic && *place.subtopic >= topic.subtopics.size()) return nullptr;
        const auto& list = place.subtopic ? topic.subtopics[*place.subtopic].siteNodes : topic.siteNodes;
        return place.index < list.size() ? &list[place.index] : nullptr;
    }
    static bool holdsNode(Topics& topics, const SiteNodePlace& place, const Uuid& id) {
        const auto* node = nodeAt(topics, place);
        return node && node->sourceSiteNodeId == id;
    }
    static bool holdsPage(Topics& topics, const PagePlace& place, const Uuid& id) {
        const auto* node = nodeAt(topics, place.node);
        return node && place.page < node->pages.size() && node->pages[place.page].existingPageId == id;
    }

    // Notes the node, or its page, when it carries `id`.
    void noteIfHeld(const PlanSiteNode& node, const SiteNodePlace& place, const Uuid& id) {
        if (node.sourceSiteNodeId == id) nodes_[id] = place;
        for (std::size_t p = 0; p < node.pages.size(); ++p)
            if (node.pages[p].existingPageId == id) pages_[id] = PagePlace{place, p};
    }

    // Records every reachable node and page of the topics in [first, last).
    void record(Topics& topics, std::size_t first, std::size_t last) {
        for (std::size_t t = first; t < last && t < topics.size(); ++t) {
            auto note = [&](const PlanSiteNode& node, const SiteNodePlace& place) {
                if (node.sourceSiteNodeId) nodes_[*node.sourceSiteNodeId] = place;
                for (std::size_t p = 0; p < node.pages.size(); ++p)
                    if (node.pages[p].existingPageId) pages_[*node.pages[p].existingPageId] = PagePlace{place, p};
            };
            for (std::size_t n = 0; n < topics[t].siteNodes.size(); ++n)
                note(topics[t].siteNodes[n], SiteNodePlace{t, std::nullopt, n});
            for (std::size_t st = 0; st < topics[t].subtopics.size(); ++st)
                for (std::size_t n = 0; n < topics[t].subtopics[st].siteNodes.size(); ++n)
                    note(topics[t].subtopics[st].siteNodes[n], SiteNodePlace{t, st, n});
        }
    }

    template <typename Place>
    std::optional<Place> find(Topics& topics, const Uuid& id, std::unordered_map<Uuid, Place>& map) {
        auto fresh = [&]() -> std::optional<Place> {
            const auto it = map.find(id);
            if (it == map.end()) return std::nullopt;
            if constexpr (std::is_same_v<Place, PagePlace>) {
                if (holdsPage(topics, it->second, id)) return it->second;
            } else {
                if (holdsNode(topics, it->second, id)) return it->second;
            }
            return std::nullopt;
        };
        if (const auto it = map.find(id); it != map.end()) {
            std::size_t topic = 0;
            if constexpr (std::is_same_v<Place, PagePlace>) topic = it->second.node.topic;
            else topic = it->second.topic;
            record(topics, topic == 0 ? 0 : topic - 1, topic + 2);
            if (auto found = fresh()) return found;
        }
        if (!map.count(id)) {
            if (const auto hinted = hints_.find(id); hinted != hints_.end()) {
                // Only the one sought is looked for there, and noted.
                const std::size_t t = hinted->second;
                for (std::size_t n = 0; t < topics.size() && n < topics[t].siteNodes.size(); ++n)
                    noteIfHeld(topics[t].siteNodes[n], SiteNodePlace{t, std::nullopt, n}, id);
                for (std::size_t st = 0; t < topics.size() && st < topics[t].subtopics.size(); ++st)
                    for (std::size_t n = 0; n < topics[t].subtopics[st].siteNodes.size(); ++n)
                        noteIfHeld(topics[t].subtopics[st].siteNodes[n], SiteNodePlace{t, st, n}, id);
                if (auto found = fresh()) return found;
            }
        }
        if (!walked_ || map.count(id)) {
            nodes_.clear();
            pages_.clear();
            record(topics, 0, topics.size());
            walked_ = true;
        }
        return fresh();
    }

    std::unordered_map<Uuid, SiteNodePlace> nodes_;
    std::unordered_map<Uuid, PagePlace> pages_;
    std::unordered_map<Uuid, std::size_t> hints_;
    bool walked_ = false;
};

thread_local Places* currentPlaces = nullptr;

std::optional<SiteNodePlace> locateSiteNode(const std::string& reference, Topics& topics) {
    if (const auto id = IdReference(reference).single(); id && currentPlaces) return currentPlaces->node(topics, *id);
    return uniquePlace<SiteNodePlace>(reference, [&](auto&& consider) {
        forEachReachableSiteNode(topics, [&](const PlanSiteNode& node, const SiteNodePlace& place) {
            consider(node.sourceSiteNodeId, place);
        });
    });
}

void appendPage(std::vector<PlanSiteNode>& nodes, PlanPage page, const std::string& domain) {
    for (auto& node : nodes) {
        if (sameName(node.domain, domain)) {
            node.pages.push_back(std::move(page));
            return;
        }
    }
    nodes.push_back(PlanSiteNode{domain, {std::move(page)}, std::nullopt});
}

std::size_t filedTopicCount(const Topics& topics) {
    return static_cast<std::size_t>(
        std::count_if(topics.begin(), topics.end(), [](const PlanTopic& t) { return !t.isUnfiled; }));
}

bool floorAllows(const Topics& topics, int minTopLevelTopics) {
    return static_cast<long long>(filedTopicCount(topics)) > static_cast<long long>(minTopLevelTopics);
}

// Why a move was not applied; none when it was.
using Refusal = std::optional<std::string>;
const Refusal kApplied = std::nullopt;
constexpr const char* kEmptyName = "the new name is empty";
constexpr const char* kNoTopic = "no topic has that id or name";
constexpr const char* kNoTargetTopic = "no topic to move it to has that id or name";
constexpr const char* kNoSubtopic = "no subtopic has that id or name";
constexpr const char* kNoTargetSubtopic = "the topic it goes to has no subtopic of that id or name";
constexpr const char* kNoSiteNode = "no site node has that id or domain there";
constexpr const char* kNoPage = "no page has that id";

std::string floorRefusal(int minTopLevelTopics) {
    return "the map must keep at least " + std::to_string(std::max(minTopLevelTopics, 1)) + " topics";
}

Refusal applyRenameTopic(const Move& move, Topics& topics) {
    const auto name = usableName(move.name);
    if (!name) return kEmptyName;
    const auto index = topicIndex(topics, move.topicId, move.topic);
    if (!index) return kNoTopic;
    for (std::size_t t = 0; t < topics.size(); ++t) {
        if (t != *index && sameNameIgnoringCase(topics[t].name, *name)) return "another topic already has that name";
    }
    topics[*index].name = *name;
    return kApplied;
}

/// Renames one subtopic unless another subtopic beside it already has the name.
bool renameAmongSiblings(std::vector<PlanSubtopic>& siblings, std::size_t index, const std::string& name) {
    for (std::size_t s = 0; s < siblings.size(); ++s) {
        if (s != index && sameNameIgnoringCase(siblings[s].name, name)) return false;
    }
    siblings[index].name = name;
    return true;
}

Refusal applyRenameSubtopic(const Move& move, Topics& topics) {
    const auto name = usableName(move.name);
    if (!name) return kEmptyName;
    bool found = false, renamed = false;
    if (move.subtopicId) {
        const auto id = resolveSubtopicId(*move.subtopicId, topics);
        if (!id) return kNoSubtopic;
        for (auto& topic : topics)
            for (std::size_t s = 0; s < topic.subtopics.size(); ++s) {
                if (topic.subtopics[s].sourceSubtopicId != id) continue;
                found = true;
                if (renameAmongSiblings(topic.subtopics, s, *name)) renamed = true;
            }
    } else {
        if (!move.subtopic) return "it names no subtopic";
        for (auto& topic : topics) {
            if (move.topic && !sameName(topic.name, *move.topic)) continue;
            for (std::size_t s = 0; s < topic.subtopics.size(); ++s) {
                if (!sameName(topic.subtopics[s].name, *move.subtopic)) continue;
                found = true;
                if (renameAmongSiblings(topic.subtopics, s, *name)) renamed = true;
            }
        }
    }
    if (renamed) return kApplied;
    return found ? Refusal("a subtopic beside it already has that name") : Refusal(kNoSubtopic);
}

Refusal applyMergeTopics(const Move& move, Topics& topics, int minTopLevelTopics) {
    const auto source = topicIndex(topics, move.topicId, move.from ? move.from : move.topic);
    if (!source) return kNoTopic;
    const auto target = topicIndex(topics, move.toTopicId, move.into ? move.into : move.toTopic);
    if (!target) return "no topic to merge it into has that id or name";
    if (*target == *source) return "a topic cannot be merged into itself";
    if (!floorAllows(topics, minTopLevelTopics)) return floorRefusal(minTopLevelTopics);
    auto& from = topics[*source];
    auto& into = topics[*target];
    for (auto& sub : from.subtopics) into.subtopics.push_back(std::move(sub));
    for (auto& node : from.siteNodes) into.siteNodes.push_back(std::move(node));
    topics.erase(topics.begin() + static_cast<std::ptrdiff_t>(*source));
    return kApplied;
}

Refusal applyMoveSubtopic(const Move& move, Topics& topics) {
    std::optional<std::size_t> sourceTopic;
    std::optional<std::size_t> subIndex;
    if (move.subtopicId) {
        const auto id = resolveSubtopicId(*move.subtopicId, topics);
        if (!id) return kNoSubtopic;
        for (std::size_t t = 0; t < topics.size() && !sourceTopic; ++t)
            for (std::size_t s = 0; s < topics[t].subtopics.size(); ++s)
                if (topics[t].subtopics[s].sourceSubtopicId == id) {
                    sourceTopic = t;
                    subIndex = s;
                    break;
                }
    } else {
        if (!move.subtopic || !move.fromTopic) return "it names no subtopic and the topic it is in";
        sourceTopic = topicIndex(topics, std::nullopt, move.fromTopic);
        if (!sourceTopic) return kNoTopic;
        const auto& subs = topics[*sourceTopic].subtopics;
        for (std::size_t s = 0; s < subs.size(); ++s)
            if (sameName(subs[s].name, *move.subtopic)) {
                subIndex = s;
                break;
            }
    }
    if (!sourceTopic || !subIndex) return kNoSubtopic;
    const auto target = topicIndex(topics, move.toTopicId, move.intoTopic);
    if (!target) return kNoTargetTopic;
    if (*target == *sourceTopic) return "the subtopic is already in that topic";
    auto& subs = topics[*sourceTopic].subtopics;
    PlanSubtopic moved = std::move(subs[*subIndex]);
    subs.erase(subs.begin() + static_cast<std::ptrdiff_t>(*subIndex));
    topics[*target].subtopics.push_back(std::move(moved));
    return kApplied;
}

void applySplitTopic(const Move& move, Topics& topics) {
    const auto newName = usableName(move.newName);
    if (!move.topic || !newName || sameName(*move.topic, *newName)) return;
    const auto source = topicIndex(topics, std::nullopt, move.topic);
    if (!source) return;
    std::vector<PlanSubtopic> takenSubs, keptSubs;
    for (auto& sub : topics[*source].subtopics)
        (contains(move.subtopics, sub.name) ? takenSubs : keptSubs).push_back(std::move(sub));
    std::vector<PlanSiteNode> takenNodes, keptNodes;
    for (auto& node : topics[*source].siteNodes)
        (contains(move.siteNodeDomains, node.domain) ? takenNodes : keptNodes).push_back(std::move(node));
    topics[*source].subtopics = std::move(keptSubs);
    topics[*source].siteNodes = std::move(keptNodes);
    if (takenSubs.empty() && takenNodes.empty()) return;
    if (const auto existing = topicIndex(topics, std::nullopt, newName)) {
        auto& target = topics[*existing];
        for (auto& sub : takenSubs) target.subtopics.push_back(std::move(sub));
        for (auto& node : takenNodes) target.siteNodes.push_back(std::move(node));
        return;
    }
    topics.push_back(PlanTopic{*newName, std::move(takenSubs), std::move(takenNodes), false, std::nullopt});
}

Refusal applyMoveSiteNode(const Move& move, Topics& topics) {
    std::optional<SiteNodePlace> place;
    if (move.siteNodeId) {
        place = locateSiteNode(*move.siteNodeId, topics);
    } else {
        if (!move.domain || !move.fromTopic) return "it names no site node id, nor a domain and the topic it is in";
        const auto topic = topicIndex(topics, std::nullopt, move.fromTopic);
        if (!topic) return kNoTopic;
        std::optional<std::size_t> subtopic;
        if (move.fromSubtopic) {
            const auto& subs = topics[*topic].subtopics;
            for (std::size_t s = 0; s < subs.size() && !subtopic; ++s)
                if (sameName(subs[s].name, *move.fromSubtopic)) subtopic = s;
            if (!subtopic) return kNoSubtopic;
        }
        const auto& nodes = siteNodeList(topics, *topic, subtopic);
        for (std::size_t n = 0; n < nodes.size(); ++n)
            if (sameName(nodes[n].domain, *move.domain)) {
                place = SiteNodePlace{*topic, subtopic, n};
                break;
            }
    }
    if (!place) return kNoSiteNode;
    const auto destTopic = topicIndex(topics, move.toTopicId, move.toTopic);
    if (!destTopic) return kNoTargetTopic;
    const auto destSub = resolveDestinationSubtopic(topics[*destTopic], move.toSubtopicId, move.toSubtopic);
    if (destSub.askedFor && !destSub.index) return kNoTargetSubtopic;
    const SiteNodePlace destination{*destTopic, destSub.index, 0};
    if (destination.sameList(*place)) return kApplied;
    auto& from = siteNodeList(topics, place->topic, place->subtopic);
    PlanSiteNode node = std::move(from[place->index]);
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(place->index));
    siteNodeList(topics, destination.topic, destination.subtopic).push_back(std::move(node));
    return kApplied;
}

Refusal applyNestTopic(const Move& move, Topics& topics, int minTopLevelTopics) {
    const auto child = topicIndex(topics, move.topicId, move.topic);
    if (!child) return kNoTopic;
    const auto parentName = move.underTopic ? move.underTopic : move.toTopic;
    const auto parent = topicIndex(topics, move.toTopicId, parentName);
    if (!parent) return "no topic to nest it under has that id or name";
    if (*parent == *child) return "a topic cannot be nested under itself";
    if (!floorAllows(topics, minTopLevelTopics)) return floorRefusal(minTopLevelTopics);
    PlanTopic nested = std::move(topics[*child]);
    topics.erase(topics.begin() + static_cast<std::ptrdiff_t>(*child));
    const auto parentAgain = topicIndex(topics, move.toTopicId, parentName);
    if (!parentAgain) {
        topics.insert(topics.begin() + static_cast<std::ptrdiff_t>(*child), std::move(nested));
        return "no topic to nest it under has that id or name";
    }
    const auto givenName = usableName(move.name);
    topics[*parentAgain].subtopics.push_back(PlanSubtopic{givenName ? *givenName : nested.name,
                                                          std::move(nested.subtopics), std::move(nested.siteNodes),
                                                          std::nullopt});
    return kApplied;
}

Refusal applyCreateSubtopic(const Move& move, Topics& topics) {
    const auto name = usableName(move.name);
    if (!name) return kEmptyName;
    const auto index = topicIndex(topics, move.topicId, move.topic);
    if (!index) return kNoTopic;
    auto& topic = topics[*index];
    std::vector<PlanSiteNode> taken, kept;
    for (auto& node : topic.siteNodes)
        (contains(move.siteNodeDomains, node.domain) ? taken : kept).push_back(std::move(node));
    if (move.siteNodeDomains && !move.siteNodeDomains->empty() && taken.empty()) {
        topic.siteNodes = std::move(kept);  // nothing was taken: the list is as it was
        return "none of the domains it lists is a site node of that topic";
    }
    topic.siteNodes = std::move(kept);
    auto sub = std::find_if(topic.subtopics.begin(), topic.subtopics.end(),
                            [&](const PlanSubtopic& s) { return sameNameIgnoringCase(s.name, *name); });
    if (sub == topic.subtopics.end()) {
        topic.subtopics.push_back(PlanSubtopic{*name, {}, {}, std::nullopt});
        sub = topic.subtopics.end() - 1;
    }
    for (auto& node : taken) sub->siteNodes.push_back(std::move(node));
    return kApplied;
}

Refusal applyCreateTopic(const Move& move, Topics& topics) {
    const auto name = usableName(move.name);
    if (!name) return "the name is empty";
    for (const auto& topic : topics) {
        if (sameNameIgnoringCase(topic.name, *name)) return "a topic with that name already exists";
    }
    topics.push_back(PlanTopic{*name, {}, {}, false, std::nullopt});
    return kApplied;
}

Refusal applyMovePage(const Move& move, Topics& topics) {
    if (!move.pageId) return "it names no page id";
    const auto destTopic = topicIndex(topics, move.toTopicId, move.toTopic);
    if (!destTopic) return kNoTargetTopic;
    const auto destSub = resolveDestinationSubtopic(topics[*destTopic], move.toSubtopicId, move.toSubtopic);
    if (destSub.askedFor && !destSub.index) return kNoTargetSubtopic;

    const auto single = IdReference(*move.pageId).single();
    const auto found = single && currentPlaces ? currentPlaces->page(topics, *single) : uniquePlace<PagePlace>(*move.pageId, [&](auto&& consider) {
        forEachReachableSiteNode(topics, [&](const PlanSiteNode& node, const SiteNodePlace& place) {
            for (std::size_t p = 0; p < node.pages.size(); ++p)
                if (node.pages[p].existingPageId) consider(node.pages[p].existingPageId, PagePlace{place, p});
        });
    });
    if (!found) return kNoPage;
    auto& node = siteNodeList(topics, found->node.topic, found->node.subtopic)[found->node.index];
    PlanPage page = std::move(node.pages[found->page]);
    node.pages.erase(node.pages.begin() + static_cast<std::ptrdiff_t>(found->page));
    const std::string domain = node.domain;
    appendPage(siteNodeList(topics, *destTopic, destSub.index), std::move(page), domain);
    return kApplied;
}

}  // namespace

namespace {

class Scope {
public:
    Scope(const IdIndex& index, Places& places) : outerIndex_(currentIndex), outerPlaces_(currentPlaces) {
        currentIndex = &index;
        currentPlaces = &places;
    }
    ~Scope() {
        currentIndex = outerIndex_;
        currentPlaces = outerPlaces_;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const IdIndex* outerIndex_;
    Places* outerPlaces_;
};

// Applies the moves to `topics`, their id references read against `index`; the positions
// of those not applied, and why each was not.
std::pair<std::vector<std::size_t>, std::vector<std::string>> applyMoves(const std::vector<Move>& moves,
                                                                         Topics& topics, const IdIndex& index,
                                                                         Places& places, int minTopLevelTopics) {
    // Every kind checks all it needs before it changes anything (a nesting whose parent
    // is gone once the child is out puts the child back), so a move that is not applied
    // leaves the plan as it was.
    std::pair<std::vector<std::size_t>, std::vector<std::string>> refused;
    const Scope scope(index, places);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const Move& move = moves[i];
        Refusal refusal = "it is not an edit this map knows";
        if (move.op == "splitTopic") {
            applySplitTopic(move, topics);
            continue;
        }
        if (move.op == "renameTopic") refusal = applyRenameTopic(move, topics);
        else if (move.op == "renameSubtopic") refusal = applyRenameSubtopic(move, topics);
        else if (move.op == "mergeTopics") refusal = applyMergeTopics(move, topics, minTopLevelTopics);
        else if (move.op == "moveSubtopic") refusal = applyMoveSubtopic(move, topics);
        else if (move.op == "moveSiteNode") refusal = applyMoveSiteNode(move, topics);
        else if (move.op == "nestTopic") refusal = applyNestTopic(move, topics, minTopLevelTopics);
        else if (move.op == "createSubtopic") refusal = applyCreateSubtopic(move, topics);
        else if (move.op == "createTopic") refusal = applyCreateTopic(move, topics);
        else if (move.op == "movePage") refusal = applyMovePage(move, topics);
        if (!refusal) continue;
        refused.first.push_back(i);
        refused.second.push_back(std::move(*refusal));
    }
    return refused;
}

// The ids of the plan the moves' id references may name, each beside the position of
// the topic carrying it (as often as carried), in id order: every id a reference can find
// is there, so it serves as the index the moves are applied with.
struct NamedIds {
    IdIndex ids;
    std::vector<std::size_t> topics;
};

template <typename Visit>
void forEachIdField(const Move& move, Visit&& visit) {
    for (const auto* id :
         {&move.topicId, &move.subtopicId, &move.siteNodeId, &move.pageId, &move.toTopicId, &move.toSubtopicId})
        if (*id) visit(**id);
}

// Every id the topics' boxes carry (not the topics' own), topic after topic: those of
// topic t from `starts[t]` to `starts[t + 1]`.
struct PlanIds {
    IdIndex ids;
    std::vector<std::size_t> starts;
};

PlanIds planIds(const Topics& topics) {
    PlanIds out;
    out.starts.reserve(topics.size() + 1);
    for (const auto& topic : topics) {
        out.starts.push_back(out.ids.size());
        collectIds(topic, out.ids);
    }
    out.starts.push_back(out.ids.size());
    return out;
}

NamedIds idsTheMovesMayName(const std::vector<Move>& moves, const Topics& topics, const PlanIds& carried) {
    std::vector<IdRange> ranges;
    for (const auto& move : moves)
        forEachIdField(move, [&](const std::string& text) {
            if (const auto range = idRangeOf(text)) ranges.push_back(*range);
        });
    NamedIds out;
    if (ranges.empty()) return out;
    std::sort(ranges.begin(), ranges.end(), [](const IdRange& a, const IdRange& b) { return a.low < b.low; });
    std::vector<IdRange> merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && !(merged.back().high < range.low)) merged.back().high = std::max(merged.back().high, range.high);
        else merged.push_back(range);
    }
    // The leading two bytes of the ids the ranges hold (a reference fixes four at least),
    // so that most ids are passed over at one look.
    auto leading = [](const Uuid& id) { return static_cast<std::size_t>(id.bytes()[0]) << 8 | id.bytes()[1]; };
    std::vector<bool> leads(1 << 16, false);
    for (const auto& range : merged)
        for (std::size_t lead = leading(range.low); lead <= leading(range.high); ++lead) leads[lead] = true;
    auto named = [&](const Uuid& id) {
        if (!leads[leading(id)]) return false;
        const auto after = std::upper_bound(merged.begin(), merged.end(), id,
                                            [](const Uuid& value, const IdRange& range) { return value < range.low; });
        return after != merged.begin() && !(std::prev(after)->high < id);
    };
    std::vector<std::pair<Uuid, std::size_t>> found;
    for (std::size_t t = 0; t < topics.size(); ++t) {
        if (topics[t].sourceBranchId && named(*topics[t].sourceBranchId)) found.emplace_back(*topics[t].sourceBranchId, t);
        for (std::size_t i = carried.starts[t]; i < carried.starts[t + 1]; ++i)
            if (named(carried.ids[i])) found.emplace_back(carried.ids[i], t);
    }
    std::sort(found.begin(), found.end());
    out.ids.reserve(found.size());
    out.topics.reserve(found.size());
    for (const auto& [id, topic] : found) {
        out.ids.push_back(id);
        out.topics.push_back(topic);
    }
    return out;
}

// Whether a topic the moves reach carries an id one they do not reach carries too, or two
// topics share an id (or one has none): then they cannot be taken out and put back apart.
bool cannotBeTakenApart(const Topics& topics, const std::vector<bool>& reached, const PlanIds& carried) {
    IdIndex topicIds;
    for (const auto& topic : topics) {
        if (!topic.sourceBranchId) return true;
        topicIds.push_back(*topic.sourceBranchId);
    }
    std::sort(topicIds.begin(), topicIds.end());
    if (std::adjacent_find(topicIds.begin(), topicIds.end()) != topicIds.end()) return true;
    std::size_t insideCount = 0;
    for (std::size_t t = 0; t < topics.size(); ++t)
        if (reached[t]) insideCount += carried.starts[t + 1] - carried.starts[t];
    if (insideCount == 0) return false;
    // The reached topics' ids in an open-addressed table of at least twice their number:
    // the others are each looked up once.
    std::size_t slots = 1;
    while (slots < insideCount * 2) slots *= 2;
    std::vector<const Uuid*> table(slots, nullptr);
    auto slotOf = [&](const Uuid& id) {
        const auto [high, low] = id.words();
        std::size_t slot = static_cast<std::size_t>((high ^ low) * 0x9E3779B97F4A7C15ull >> 20) & (slots - 1);
        while (table[slot] && !(*table[slot] == id)) slot = (slot + 1) & (slots - 1);
        return slot;
    };
    for (std::size_t t = 0; t < topics.size(); ++t)
        if (reached[t])
            for (std::size_t i = carried.starts[t]; i < carried.starts[t + 1]; ++i) table[slotOf(carried.ids[i])] = &carried.ids[i];
    for (std::size_t t = 0; t < topics.size(); ++t) {
        if (reached[t]) continue;
        for (std::size_t i = carried.starts[t]; i < carried.starts[t + 1]; ++i)
            if (table[slotOf(carried.ids[i])]) return true;
    }
    return false;
}

// Every name a move gives or looks for, as given and as a move would use it: those a
// topic may answer to, and those a subtopic of any topic may (a subtopic renamed by its
// name alone); other subtopic names are looked for in a topic the move names.
struct NamesUsed {
    std::unordered_set<std::string> topics;
    std::unordered_set<std::string> subtopics;
};

NamesUsed namesTheMovesUse(const std::vector<Move>& moves) {
    NamesUsed names;
    auto add = [](std::unordered_set<std::string>& keys, const std::optional<std::string>& text) {
        if (!text) return;
        keys.insert(caseFreeKey(*text));
        if (const auto usable = usableName(text)) keys.insert(caseFreeKey(*usable));
    };
    for (const auto& move : moves) {
        for (const auto* text : {&move.topic, &move.name, &move.from, &move.into, &move.fromTopic, &move.intoTopic,
                                 &move.newName, &move.toTopic, &move.underTopic})
            add(names.topics, *text);
        add(names.subtopics, move.subtopic);
    }
    return names;
}

}  // namespace

ApplyReport applyWithReport(const std::vector<Move>& moves, const ImportPlan& plan, int minTopLevelTopics) {
    ApplyReport report{plan, {}};
    const IdIndex index = indexOf(report.plan.topics);
    Places places;
    std::tie(report.unmatched, report.refusals) =
        applyMoves(moves, report.plan.topics, index, places, minTopLevelTopics);
    return report;
}

ReachedApplyReport applyToReachedTopics(const std::vector<Move>& moves, const ImportPlan& plan,
                                        int minTopLevelTopics) {
    const Topics& all = plan.topics;
    const PlanIds carried = planIds(all);
    const NamedIds named = idsTheMovesMayName(moves, all, carried);
    // A topic that carries an id a move may name, ...
    std::vector<bool> reached(all.size(), false);
    for (const auto topic : named.topics) reached[topic] = true;
    // ... or that a name of a move may match, in any letter case (the names that block a
    // rename or a new topic included).
    const auto names = namesTheMovesUse(moves);
    for (std::size_t t = 0; t < all.size(); ++t) {
        if (reached[t]) continue;
        reached[t] = (!names.topics.empty() && names.topics.count(caseFreeKey(all[t].name))) ||
                     (!names.subtopics.empty() &&
                      std::any_of(all[t].subtopics.begin(), all[t].subtopics.end(), [&](const PlanSubtopic& sub) {
                          return names.subtopics.count(caseFreeKey(sub.name)) > 0;
                      }));
    }
    if (cannotBeTakenApart(all, reached, carried)) reached.assign(all.size(), true);

    ReachedApplyReport report;
    std::vector<std::size_t> positionInReport(all.size(), 0);
    int filedElsewhere = 0;
    for (std::size_t t = 0; t < all.size(); ++t) {
        if (reached[t]) {
            positionInReport[t] = report.topics.size();
            report.reached.push_back(t);
            report.topics.push_back(all[t]);
        } else if (!all[t].isUnfiled) {
            ++filedElsewhere;
        }
    }
    Places places;
    for (std::size_t i = 0; i < named.ids.size(); ++i) places.hint(named.ids[i], positionInReport[named.topics[i]]);
    // A merge or a nesting counts the filed topics the moves cannot reach as well.
    std::tie(report.unmatched, report.refusals) =
        applyMoves(moves, report.topics, named.ids, places, minTopLevelTopics - filedElsewhere);
    return report;
}

}  // namespace ombrel::import_reorganizer
