/*
 * Flattens the topics of a map into sidebar rows and reports each update as runs of rows removed
 * and added. `SectionBuilder` makes one topic's section, and `order_` keeps the topic, digest and
 * row count of each section in the order of `rows_`, with the new topic button after the last
 * section. `rebuildRuns` either lets `continueBuild` add sections until a time budget is spent, or
 * has `reconcile` compare digests and replace what moved. `rebuild` folds those runs into a single
 * span. The last methods find rows and turn them into the heights that drop placement works with.
 */
#include "App/Sidebar/SidebarListModel.h"

#include "App/Sidebar/SidebarRowModel.h"
#include "Models/Branch.h"
#include "Models/MindmapGraph.h"

#include "Platform/UnicodeText.h"
#include "Services/Favicons/FaviconCache.h"
#include "Models/OmbrelDocURL.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace ombrel::sidebar {

namespace {

/// A digest fed field by field, a 64-bit word at a time (it lives for the run only).
struct DigestFeed {
    std::uint64_t value = 0x243F6A8885A308D3ull;
    void word(std::uint64_t w) {
        // The value so far is mixed into every step, so the digest depends on the order of the
        // fields: two site nodes changing places alter it as an edit does.
        value ^= w + 0x9E3779B97F4A7C15ull + (value << 6) + (value >> 2);
        value *= 0xBF58476D1CE4E5B9ull;
    }
    void text(const std::string& s) {
        word(std::hash<std::string_view>{}(s));
        // The length follows the hash, so two texts with equal hashes but different lengths still
        // feed different words.
        word(s.size());
    }
    void id(const Uuid& u) {
        std::uint64_t halves[2];
        // Copied with `memcpy` because the bytes of an id need not be aligned for 64-bit reads.
        std::memcpy(halves, u.bytes().data(), sizeof halves);
        word(halves[0]);
        word(halves[1]);
    }
    void id(const std::optional<Uuid>& u) {
        // The flag goes first so that an absent id still leaves its mark, and cannot pass for the
        // fields that follow it.
        flag(u.has_value());
        if (u) id(*u);
    }
    void flag(bool b) { word(b ? 0x5A : 0xA5); }
    void real(double d) {
        std::uint64_t bits = 0;
        // Compares bit patterns, not values: 0.0 and -0.0 differ here, which costs at most a
        // needless rebuild of a section.
        std::memcpy(&bits, &d, sizeof bits);
        word(bits);
    }
};

int pinnedLivePages(const SiteNode& node) {
    return static_cast<int>(std::count_if(node.pages.begin(), node.pages.end(),
                                          [](const Page& p) { return !p.deletedAt && p.pinnedAt; }));
}

std::string faviconHostOf(const SiteNode& node) { return FaviconCache::siteKey(node.url()); }

/// Builds one topic's rows.
class SectionBuilder {
public:
    // Counts the live root site nodes and active root subtopics together: one of each makes two,
    // enough for a top-level row to be split off. A single item leaves `topLevelSplits_` false.
    SectionBuilder(const Branch& branch, const RgbaColor& color) : branch_(branch), color_(color) {
        int topLevel = 0;
        for (const auto& n : branch.siteNodes)
            if (n.isLive() && !n.subtopicId && !n.parentId) ++topLevel;
        for (const auto& s : branch.subtopics)
            if (s.isActive() && !s.parentId) ++topLevel;
        topLevelSplits_ = topLevel > 1;
    }

    // Moves `rows_` out, so a builder is good for one call.
    std::vector<SidebarRow> build() {
        SidebarRow header;
        header.kind = SidebarRow::Kind::topicHeader;
        header.branchId = branch_.id;
        header.title = branch_.name;
        header.isPinned = branch_.isPinned;
        header.isCollapsed = branch_.isCollapsed;
        header.color = color_;
        header.id = "topic-" + branch_.id.toString();
        rows_.push_back(std::move(header));
        // `topicDigest` stops at the same point for a collapsed topic; the two have to agree on
        // what a collapsed section shows.
        if (branch_.isCollapsed) return std::move(rows_);
        const auto items = mergedRootItems(branch_, std::nullopt);
        const bool hasSiblings = items.size() >= 2;
        for (std::size_t k = 0; k < items.size(); ++k) {
            // All rows that come from one top-level item carry its index, however deep they are
            // nested. `topLevelEntries` relies on these indexes rising down the section to measure
            // the items.
            const int item = static_cast<int>(k);
            if (items[k].isSubtopic())
                appendSubtopic(items[k].subtopic(), 0, item, false);
            else
                for (const auto& row : items[k].rows()) appendSiteNode(row, row.indent, std::nullopt, item, false, hasSiblings);
        }
        return std::move(rows_);
    }

private:
    void appendSiteNode(const FlatRow& flat, int indent, const std::optional<Uuid>& subtopicId, int item,
                        bool handlesDrops, bool hasSiblings) {
        SidebarRow row;
        row.kind = SidebarRow::Kind::siteNode;
        row.branchId = branch_.id;
        row.siteNodeId = flat.siteNode.id;
        row.subtopicId = subtopicId;
        row.indent = indent;
        row.topLevelItem = item;
        row.handlesDrops = handlesDrops;
        row.hasChildren = flat.hasChildren;
        row.hasSiblings = hasSiblings;
        row.isCollapsed = flat.siteNode.isCollapsed;
        // A row inside a subtopic can be split off whatever else the topic holds; a top-level row
        // needs a second top-level item beside it.
        row.canSplitTopic = subtopicId.has_value() || topLevelSplits_;
        row.title = siteNodeRowTitle(flat.siteNode, std::nullopt);
        row.faviconHost = faviconHostOf(flat.siteNode);
        row.count = pinnedLivePages(flat.siteNode);
        row.color = color_;
        // The subtopic is part of the row's id, so a site node moved to another subtopic gets a
        // row with a new id.
        row.id = "row-" + (subtopicId ? subtopicId->toString() : std::string()) + "-" + flat.id();
        rows_.push_back(std::move(row));
    }

    void appendSubtopic(const Subtopic& subtopic, int indent, int item, bool handlesDrops) {
        SidebarRow header;
        header.kind = SidebarRow::Kind::subtopicHeader;
        header.branchId = branch_.id;
        header.subtopicId = subtopic.id;
        header.indent = indent;
        header.topLevelItem = item;
        header.handlesDrops = handlesDrops;
        header.isCollapsed = subtopic.isCollapsed;
        header.title = unicode::uppercased(subtopic.name);
        // The count stands in for the rows a collapsed subtopic hides; an open one carries 0.
        header.count = subtopic.isCollapsed ? sitenodeCountInSubtopicTree(branch_, subtopic.id) : 0;
        header.color = color_;
        header.id = "sub-" + subtopic.id.toString();
        rows_.push_back(std::move(header));
        if (subtopic.isCollapsed) return;
        const auto items = mergedRootItems(branch_, subtopic.id);
        const bool hasSiblings = items.size() > 1;
        // Nested rows keep the top-level `item` they were given but take drops themselves. Under a
        // header at indent 0, a root site node stands at 1, its child at 2, and a nested
        // subtopic's header at 1 with its own site nodes from 2.
        for (const auto& nested : items) {
            if (nested.isSubtopic())
                appendSubtopic(nested.subtopic(), indent + 1, item, true);
            else
                for (const auto& row : nested.rows())
                    appendSiteNode(row, indent + 1 + row.indent, subtopic.id, item, true, hasSiblings);
        }
    }

    const Branch& branch_;
    RgbaColor color_;
    bool topLevelSplits_ = false;
    std::vector<SidebarRow> rows_;
};

}  // namespace

std::string displayDomain(const SiteNode& node) {
    const auto url = node.url();
    if (url.isFileUrl()) return "filesystem";
    if (auto name = OmbrelDocURL::siteName(url)) return *name;
    auto host = url.host().value_or("");
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

std::string siteNodeRowTitle(const SiteNode& node, const std::optional<std::string>& liveTitle) {
    if (liveTitle && !liveTitle->empty()) return *liveTitle;
    if (node.lastViewedPageId)
        for (const auto& page : node.pages)
            if (page.id == *node.lastViewedPageId) {
                if (!page.title.empty()) return page.title;
                break;
            }
    // Stops at the first page not deleted, even if it has no title: with an untitled first page
    // and a titled second one, the domain is shown.
    for (const auto& page : node.pages)
        if (!page.deletedAt) {
            if (!page.title.empty()) return page.title;
            break;
        }
    return displayDomain(node);
}

std::vector<SidebarRow> topicSectionRows(const Branch& branch, const RgbaColor& color) {
    return SectionBuilder(branch, color).build();
}

void toggleRowCollapsed(MindmapGraph& graph, const SidebarRow& row) {
    // The kind must be tested before the ids, since a site node's row may also carry a subtopic
    // id. The new topic button has no site node id and toggles nothing.
    if (row.kind == SidebarRow::Kind::topicHeader)
        graph.toggleCollapsed(row.branchId);
    else if (row.kind == SidebarRow::Kind::subtopicHeader && row.subtopicId)
        graph.toggleSubtopicCollapsed(*row.subtopicId, row.branchId);
    else if (row.siteNodeId)
        graph.toggleSiteNodeCollapsed(*row.siteNodeId, row.branchId);
}

void toggleBranchPinned(MindmapGraph& graph, const Uuid& branchId) { graph.togglePinned(branchId); }

// The pointers lead into `branches` and hold while that vector is left unchanged. Stored order is
// kept, and it becomes the order of the sections.
std::vector<const Branch*> listedBranches(const std::vector<Branch>& branches, std::int64_t currentMapId) {
    std::vector<const Branch*> listed;
    for (const auto& branch : branches)
        if (branch.isLive() && branch.mapId == currentMapId && !branch.isHidden) listed.push_back(&branch);
    return listed;
}

// `reconcile` keeps a section's rows while this value stays the same, so any further field the
// rows come to show has to be fed here too, or its changes will not appear. Fields that no row
// depends on cost needless rebuilds.
std::uint64_t SidebarListModel::topicDigest(const Branch& branch, const RgbaColor& color) {
    DigestFeed feed;
    feed.id(branch.id);
    feed.text(branch.name);
    feed.flag(branch.isPinned);
    feed.flag(branch.isCollapsed);
    feed.real(color.red);
    feed.real(color.green);
    feed.real(color.blue);
    feed.real(color.alpha);
    if (branch.isCollapsed) return feed.value;  // a collapsed topic shows its header alone
    for (const auto& node : branch.siteNodes) {
        feed.id(node.id);
        // A node that is not live feeds its id and this flag alone: its going or coming back
        // changes the digest, while edits to it in between do not.
        feed.flag(node.isLive());
        if (!node.isLive()) continue;
        feed.id(node.parentId);
        feed.id(node.subtopicId);
        feed.flag(node.isCollapsed);
        feed.id(node.lastViewedPageId);
        // A page's address is fixed for its id; its title and flags are not.
        for (const auto& page : node.pages) {
            feed.id(page.id);
            feed.flag(page.deletedAt.has_value());
            feed.flag(page.pinnedAt.has_value());
            feed.text(page.title);
        }
    }
    for (const auto& subtopic : branch.subtopics) {
        feed.id(subtopic.id);
        feed.flag(subtopic.isActive());
        feed.id(subtopic.parentId);
        feed.flag(subtopic.isCollapsed);
        feed.text(subtopic.name);
    }
    return feed.value;
}

// Between slices the rows are already a consistent list: the sections built so far, then the
// button. `building_` stays true until every listed topic has its section, and the caller has to
// call again until then.
SidebarListModel::Changes SidebarListModel::continueBuild(const std::vector<const Branch*>& listed,
                                                          std::int64_t currentMapId,
                                                          const std::vector<RgbaColor>& palette,
                                                          std::chrono::microseconds sliceBudget) {
    Changes runs;
    if (!building_ || builtMapId_ != currentMapId) {
        // A fresh start: the old rows give way to the new topic button alone.
        SidebarRow button;
        button.kind = SidebarRow::Kind::newTopic;
        button.id = "new-topic";
        // Noted before `assign` below, because the run needs the number of old rows.
        runs.push_back(Change{0, rows_.size(), 1});
        rows_.assign(1, std::move(button));
        // Room for every row the topics can give, so no slice pays for moving them all.
        std::size_t most = 1;
        // An upper bound: a topic with 10 site nodes and 2 subtopics gives at most 13 rows, its
        // header included. Collapsed or deleted items make it fewer.
        for (const auto* branch : listed) most += 1 + branch->siteNodes.size() + branch->subtopics.size();
        rows_.reserve(most);
        order_.clear();
        builtMapId_ = currentMapId;
        building_ = true;
    } else {
        // Just the ids are compared. A built section whose content has changed since keeps its old
        // digest, by which the next `reconcile` finds and replaces it.
        bool sameStart = order_.size() <= listed.size();
        for (std::size_t i = 0; sameStart && i < order_.size(); ++i) sameStart = listed[i]->id == order_[i].branchId;
        if (!sameStart) {
            // Topics came, went or moved among those built: the rows built so far become
            // those of as many of the first topics listed, keeping every section that is
            // still there, and the build goes on from there. The build never goes back to
            // its start, so it ends while the map keeps publishing changes.
            const std::vector<const Branch*> start(
                listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(std::min(order_.size(), listed.size())));
            // With A, B, C built and A, C, D, E now listed, the start is A, C, D: B's rows go, D's
            // come, and the loop below goes on with E.
            runs = reconcile(start, palette);
        }
    }
    // Taken after any `reconcile`, so that work does not use up the slice.
    const auto deadline = std::chrono::steady_clock::now() + sliceBudget;
    // Cannot wrap below zero: on both paths above `rows_` holds at least the button.
    const std::size_t firstAdded = rows_.size() - 1;  // before the button
    std::size_t added = 0;
    do {
        // Tested inside a do-while, so a call adds at least one section if any is left, however
        // small the budget, and the build always advances.
        if (order_.size() == listed.size()) break;
        const Branch& branch = *listed[order_.size()];
        const auto color = branch.color(palette);
        auto section = topicSectionRows(branch, color);
        order_.push_back(Section{branch.id, topicDigest(branch, color), section.size()});
        added += section.size();
        // Inserting in front of the last row keeps the button at the end after each section.
        rows_.insert(rows_.end() - 1, std::make_move_iterator(section.begin()), std::make_move_iterator(section.end()));
    } while (std::chrono::steady_clock::now() < deadline);
    building_ = order_.size() < listed.size();
    if (added == 0) return runs;
    // The sections went in before the button: a run that reaches it takes them in.
    if (!runs.empty() && runs.back().position + runs.back().added >= firstAdded) {
        // After a fresh start the run is {0, old rows, 1} and `firstAdded` is 0. Adding 20 rows
        // makes it {0, old rows, 21}: the sections and the button in one run.
        runs.back().added += added;
        return runs;
    }
    runs.push_back(Change{firstAdded, 0, added});
    return runs;
}

// Gives one span covering all runs, for a caller that applies a single change. Unchanged rows
// between two runs are counted as both removed and added.
SidebarListModel::Change SidebarListModel::rebuild(const std::vector<Branch>& branches, std::int64_t currentMapId,
                                                   const std::vector<RgbaColor>& palette,
                                                   std::chrono::microseconds sliceBudget) {
    const auto runs = rebuildRuns(branches, currentMapId, palette, sliceBudget);
    if (runs.empty()) return Change{};
    // Every run after the first is placed in the list as the runs before it left it;
    // the span ends where the last one ends, in the old rows and in the new.
    const std::size_t position = runs.front().position;
    std::size_t newEnd = position;
    std::ptrdiff_t shift = 0;  // rows the runs so far added less those they removed
    std::size_t oldEnd = position;
    for (const auto& run : runs) {
        // Takes the run's end back to the old numbering. Runs {2, 1, 3} and {10, 2, 0} give ends 3
        // and 12 - 2 = 10 in the old rows, and 5 and 10 in the new, so the span is {2, 8, 8}.
        oldEnd = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(run.position + run.removed) - shift);
        shift += static_cast<std::ptrdiff_t>(run.added) - static_cast<std::ptrdiff_t>(run.removed);
        newEnd = run.position + run.added;
    }
    return Change{position, oldEnd - position, newEnd - position};
}

SidebarListModel::Changes SidebarListModel::rebuildRuns(const std::vector<Branch>& branches,
                                                        std::int64_t currentMapId,
                                                        const std::vector<RgbaColor>& palette,
                                                        std::chrono::microseconds sliceBudget) {
    const auto listed = listedBranches(branches, currentMapId);
    // A whole list to build, or one being built: slice by slice when asked to.
    if (sliceBudget > std::chrono::microseconds::zero() && (building_ || builtMapId_ != currentMapId))
        return continueBuild(listed, currentMapId, palette, sliceBudget);
    // Also reached with a zero budget in the middle of a sliced build: `reconcile` then takes the
    // part already built as its old list and finishes the rest in one go.
    building_ = false;
    builtMapId_ = currentMapId;
    return reconcile(listed, palette);
}

// Leaves `rows_` and `order_` matching `listed`, with the button last. The returned runs must be
// applied in order, since each position counts on the runs before it.
SidebarListModel::Changes SidebarListModel::reconcile(const std::vector<const Branch*>& listed,
                                                      const std::vector<RgbaColor>& palette) {
    const bool fresh = rows_.empty();
    std::vector<std::uint64_t> digests;
    digests.reserve(listed.size());
    for (const auto* branch : listed) digests.push_back(topicDigest(*branch, branch->color(palette)));

    Changes runs;
    // A run at `at` (in the rows as edited so far); one right after the last joins it.
    const auto note = [&runs](std::size_t at, std::size_t removed, std::size_t added) {
        if (removed == 0 && added == 0) return;
        // A run ending where the next begins takes it in: {4, 2, 3} followed by 1 row removed at 7
        // becomes {4, 3, 3}.
        if (!runs.empty() && runs.back().position + runs.back().added == at) {
            runs.back().removed += removed;
            runs.back().added += added;
            return;
        }
        runs.push_back(Change{at, removed, added});
    };

    // The same topics in the same order: only the sections whose digest moved are
    // rebuilt, in place, and the rows between are left where they are.
    bool sameTopics = listed.size() == order_.size();
    for (std::size_t i = 0; sameTopics && i < listed.size(); ++i) sameTopics = listed[i]->id == order_[i].branchId;
    // An empty list must not take this path: with no topics at all the orders match, yet the
    // button still has to be added.
    if (sameTopics && !fresh) {
        std::size_t at = 0;  // in the rows as edited so far
        for (std::size_t i = 0; i < listed.size(); ++i) {
            auto& entry = order_[i];
            if (entry.digest == digests[i]) {
                at += entry.rowCount;
                continue;
            }
            auto section = topicSectionRows(*listed[i], listed[i]->color(palette));
            const auto begin = rows_.begin() + static_cast<std::ptrdiff_t>(at);
            rows_.erase(begin, begin + static_cast<std::ptrdiff_t>(entry.rowCount));
            // The position is worked out again from `rows_.begin()` because the erase has
            // invalidated `begin`.
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(section.begin()),
                         std::make_move_iterator(section.end()));
            // Must come before `entry.rowCount` is overwritten below, as the run needs the old
            // count.
            note(at, entry.rowCount, section.size());
            at += section.size();
            entry.digest = digests[i];
            entry.rowCount = section.size();
        }
        return runs;
    }

    // Topics came, went or moved: the old sections are walked beside the new ones. A
    // section kept as it was keeps its rows, one that changed is replaced, one no
    // longer listed (or already placed: a move) goes, one not listed before (or whose
    // old place was passed: a move) comes. Of two sections that both stand further on
    // in the other list, the one nearer its place stays.
    std::unordered_map<Uuid, std::size_t> oldIndex;
    for (std::size_t i = 0; i < order_.size(); ++i) oldIndex.emplace(order_[i].branchId, i);
    std::unordered_map<Uuid, std::size_t> newIndex;
    for (std::size_t j = 0; j < listed.size(); ++j) newIndex.emplace(listed[j]->id, j);
    // Section i takes old rows `oldStart[i]` up to `oldStart[i + 1]`. Row counts 3, 1 and 4 give
    // 0, 3, 4, 8, and the last value is where the old button stands.
    std::vector<std::size_t> oldStart(order_.size() + 1, 0);
    for (std::size_t i = 0; i < order_.size(); ++i) oldStart[i + 1] = oldStart[i] + order_[i].rowCount;

    // The new list is put together aside and kept rows are copied, so `rows_` can be read by its
    // old indexes until the end.
    std::vector<SidebarRow> rows;
    rows.reserve(rows_.size() + 1);
    std::vector<Section> order;
    order.reserve(listed.size());
    // Appends the section and returns its row count, ready for `note`. Callers take `at`
    // beforehand, as the position where the section begins.
    const auto addNew = [&](std::size_t j) {
        auto section = topicSectionRows(*listed[j], listed[j]->color(palette));
        order.push_back(Section{listed[j]->id, digests[j], section.size()});
        rows.insert(rows.end(), std::make_move_iterator(section.begin()), std::make_move_iterator(section.end()));
        return order.back().rowCount;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < order_.size() || j < listed.size()) {
        const std::size_t at = rows.size();
        if (i < order_.size() && j < listed.size() && order_[i].branchId == listed[j]->id) {
            if (order_[i].digest == digests[j]) {
                rows.insert(rows.end(), rows_.begin() + static_cast<std::ptrdiff_t>(oldStart[i]),
                            rows_.begin() + static_cast<std::ptrdiff_t>(oldStart[i + 1]));
                order.push_back(order_[i]);
            } else {
                note(at, order_[i].rowCount, addNew(j));
            }
            ++i;
            ++j;
            continue;
        }
        const auto oldThere = i < order_.size() ? newIndex.find(order_[i].branchId) : newIndex.end();
        // A new position below `j` means the topic's rows were already placed further up, so the
        // old ones here are the leftovers of a move.
        if (i < order_.size() && (oldThere == newIndex.end() || oldThere->second < j)) {
            note(at, order_[i].rowCount, 0);
            ++i;
            continue;
        }
        const auto newThere = j < listed.size() ? oldIndex.find(listed[j]->id) : oldIndex.end();
        // An old position below `i` means the topic's former rows have been passed and removed, so
        // they are built again here.
        if (j < listed.size() && (newThere == oldIndex.end() || newThere->second < i)) {
            note(at, 0, addNew(j));
            ++j;
            continue;
        }
        // Both stand further on in the other list.
        if (oldThere->second - j < newThere->second - i) {
            // Both lookups have succeeded by now, since a list that has run out is settled by the
            // cases above. Going from A, B, C to C, A, B, A is 1 place away and C is 2: C is added
            // here, A and B keep their rows, and C's old rows go once they are reached.
            note(at, 0, addNew(j));
            ++j;
        } else {
            // Ties come here too: when A, B becomes B, A, the rows of A go, B stays, and A is
            // added after it.
            note(at, order_[i].rowCount, 0);
            ++i;
        }
    }
    // The new topic button ends the list.
    SidebarRow button;
    button.kind = SidebarRow::Kind::newTopic;
    button.id = "new-topic";
    // `fresh` is tested first because `back()` may not be called on an empty vector.
    const bool hadButton = !fresh && rows_.back().kind == SidebarRow::Kind::newTopic;
    // A button that was there before is not reported, though its row is made anew below. Otherwise
    // the run replaces whatever stood after the last section.
    if (!hadButton) note(rows.size(), fresh ? 0 : rows_.size() - oldStart.back(), 1);
    rows.push_back(std::move(button));
    order_ = std::move(order);
    rows_ = std::move(rows);
    return runs;
}

std::optional<std::size_t> SidebarListModel::headerRow(const Uuid& branchId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == SidebarRow::Kind::topicHeader && rows_[i].branchId == branchId) return i;
    return std::nullopt;
}

// Rows without a site node never match, as an empty optional is unequal to any id. A site node
// hidden in a collapsed topic or subtopic has no row and gives no value.
std::optional<std::size_t> SidebarListModel::siteNodeRow(const Uuid& siteNodeId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].siteNodeId == siteNodeId) return i;
    return std::nullopt;
}

std::vector<TopLevelDropEntry> SidebarListModel::topLevelEntries(const Uuid& branchId) const {
    std::vector<TopLevelDropEntry> entries;
    const auto header = headerRow(branchId);
    if (!header) return entries;
    const std::size_t start = *header + 1;
    // Stops at the next topic's header or at the button. Heights count from just below the header,
    // where `topLevelY` starts too.
    for (std::size_t i = start; i < rows_.size() && rows_[i].branchId == branchId && rows_[i].topLevelItem >= 0; ++i) {
        const auto& row = rows_[i];
        const double top = static_cast<double>((i - start) * kSidebarRowHeight);
        const auto item = static_cast<std::size_t>(row.topLevelItem);
        // The first row of an item opens its entry and later rows add to its height. A subtopic
        // header with two rows under it, then a single row, gives a frame three rows high at 0 and
        // one a row high below it. An index that no row carries is left without a frame.
        if (item >= entries.size()) {
            entries.resize(item + 1);
            entries[item].frame = DropSpan{top, 0.0};
            if (row.kind == SidebarRow::Kind::subtopicHeader) {
                entries[item].subtopicId = row.subtopicId;
                entries[item].headerFrame = DropSpan{top, static_cast<double>(kSidebarRowHeight)};
            }
        }
        entries[item].frame->height += kSidebarRowHeight;
    }
    return entries;
}

std::optional<double> SidebarListModel::topLevelY(std::size_t position, double yInRow) const {
    if (position >= rows_.size() || rows_[position].topLevelItem < 0) return std::nullopt;
    const auto header = headerRow(rows_[position].branchId);
    if (!header || position <= *header) return std::nullopt;
    // The third row below the header at `yInRow` 5 gives two row heights plus 5.
    return static_cast<double>((position - *header - 1) * kSidebarRowHeight) + yInRow;
}

}  // namespace ombrel::sidebar
