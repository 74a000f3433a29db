/*
 * Flattens the topics of one map into the rows a sidebar shows, and tells its caller which run of
 * rows changed. `rebuild` takes the listed topics in order, makes a digest of each and calls the
 * row builder only where the digest differs from the cached one; a new-topic row closes the list.
 * The old and new lists are then compared from both ends to find the run to replace. The lookups
 * below it read the rows left by the last `rebuild`, so the positions they give hold until the
 * next one.
 */
#include "ViewModels/Sidebar/SidebarListModel.h"

#include "Platform/UnicodeText.h"

#include <algorithm>

namespace ombrel::sidebar {

namespace {

/// FNV-1a over raw bytes, fed field by field.
struct DigestFeed {
    // The standard 64-bit FNV offset basis; the multiplier in `bytes` is the matching FNV prime.
    std::uint64_t value = 14695981039346656037ull;
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    // The zero byte after the text marks where it ends: without it "ab" then "c" would feed the
    // same bytes as "a" then "bc".
    void text(const std::string& s) {
        bytes(s.data(), s.size());
        flag(false);
    }
    void id(const Uuid& u) { bytes(u.bytes().data(), u.bytes().size()); }
    // The flag goes in first, so a missing id still changes the digest and cannot blend into the
    // field after it.
    void id(const std::optional<Uuid>& u) {
        flag(u.has_value());
        if (u) id(*u);
    }
    void flag(bool b) {
        const unsigned char c = b ? 1 : 0;
        bytes(&c, 1);
    }
    void number(std::int64_t n) { bytes(&n, sizeof n); }
    void real(double d) { bytes(&d, sizeof d); }
};

int pinnedLivePages(const SiteNode& node) {
    return static_cast<int>(std::count_if(node.pages.begin(), node.pages.end(),
                                          [](const Page& p) { return !p.deletedAt && p.pinnedAt; }));
}

std::string faviconHostOf(const SiteNode& node) {
    const auto url = node.url();
    if (url.isFileUrl()) return "filesystem";
    return url.host().value_or("");
}

/// Builds one topic's rows.
class SectionBuilder {
public:
    // Counts the top-level items: live site nodes with neither subtopic nor parent, and active
    // subtopics without a parent. Splitting one off makes sense only if another stays behind, so
    // one item gives false and two give true.
    SectionBuilder(const Branch& branch, const RgbaColor& color) : branch_(branch), color_(color) {
        int topLevel = 0;
        for (const auto& n : branch.siteNodes)
            if (n.isLive() && !n.subtopicId && !n.parentId) ++topLevel;
        for (const auto& s : branch.subtopics)
            if (s.isActive() && !s.parentId) ++topLevel;
        topLevelSplits_ = topLevel > 1;
    }

    // Moves `rows_` out on return, so a builder serves for one call. A collapsed topic gives its
    // header alone.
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
        if (branch_.isCollapsed) return std::move(rows_);
        const auto items = mergedRootItems(branch_, std::nullopt);
        const bool hasSiblings = items.size() >= 2;
        for (std::size_t k = 0; k < items.size(); ++k) {
            // The item's place among the topic's root items, counted from 0; `topLevelEntries`
            // uses it as an index.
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
        // A row inside a subtopic can be split off whatever else the topic holds; one at the top
        // level needs a second top-level item beside it.
        row.canSplitTopic = subtopicId.has_value() || topLevelSplits_;
        row.title = siteNodeRowTitle(flat.siteNode, std::nullopt);
        row.faviconHost = faviconHostOf(flat.siteNode);
        row.count = pinnedLivePages(flat.siteNode);
        row.color = color_;
        // The subtopic is part of the id; at the top level its place stays empty, which gives
        // "row--" and then the flat row's id.
        row.id = "row-" + (subtopicId ? subtopicId->toString() : std::string()) + "-" + flat.id();
        rows_.push_back(std::move(row));
    }

    // Adds the header and, unless collapsed, its contents one indent deeper, calling itself for
    // nested subtopics. `item` is handed down unchanged, so all rows of the block carry the number
    // of their top-level subtopic.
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
        // The count stands in for the rows a collapsed subtopic hides; an open one gets 0.
        header.count = subtopic.isCollapsed ? sitenodeCountInSubtopicTree(branch_, subtopic.id) : 0;
        header.color = color_;
        header.id = "sub-" + subtopic.id.toString();
        rows_.push_back(std::move(header));
        if (subtopic.isCollapsed) return;
        const auto items = mergedRootItems(branch_, subtopic.id);
        const bool hasSiblings = items.size() > 1;
        for (const auto& nested : items) {
            if (nested.isSubtopic())
                appendSubtopic(nested.subtopic(), indent + 1, item, true);
            else
                for (const auto& row : nested.rows())
                    appendSiteNode(row, indent + 1 + row.indent, subtopic.id, item, true, hasSiblings);
        }
    }

    // Held by reference: the topic must outlive the builder.
    const Branch& branch_;
    RgbaColor color_;
    bool topLevelSplits_ = false;
    std::vector<SidebarRow> rows_;
};

}  // namespace

std::string displayDomain(const SiteNode& node) {
    const auto url = node.url();
    if (url.isFileUrl()) return "filesystem";
    auto host = url.host().value_or("");
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

// Tries the live title, the last viewed page, the first page not deleted, then the domain. The
// last viewed page counts even when deleted. Each page step looks at one page only: if the first
// page not deleted has no title, later pages are not tried and the domain is used.
std::string siteNodeRowTitle(const SiteNode& node, const std::optional<std::string>& liveTitle) {
    if (liveTitle && !liveTitle->empty()) return *liveTitle;
    if (node.lastViewedPageId)
        for (const auto& page : node.pages)
            if (page.id == *node.lastViewedPageId) {
                if (!page.title.empty()) return page.title;
                break;
            }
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

// The pointers lead into `branches` and hold only while that vector is unchanged.
std::vector<const Branch*> listedBranches(const std::vector<Branch>& branches, std::int64_t currentMapId) {
    std::vector<const Branch*> listed;
    for (const auto& branch : branches)
        if (branch.isLive() && branch.mapId == currentMapId && !branch.isHidden) listed.push_back(&branch);
    return listed;
}

// Whatever `topicSectionRows` reads has to be fed here too: a change the digest misses would leave
// the cached rows on show.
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
        feed.flag(node.isLive());
        // A node that is not live feeds its id and flag alone, so edits inside it do not cause its
        // topic's rows to be built again.
        if (!node.isLive()) continue;
        feed.id(node.parentId);
        feed.id(node.subtopicId);
        feed.flag(node.isCollapsed);
        feed.id(node.lastViewedPageId);
        for (const auto& page : node.pages) {
            // Deleted pages are fed with their titles, since `siteNodeRowTitle` can still name a
            // row after one.
            feed.flag(page.deletedAt.has_value());
            feed.flag(page.pinnedAt.has_value());
            feed.text(page.title);
        }
        if (!node.pages.empty()) feed.text(node.pages.front().url.absoluteString());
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

SidebarListModel::Change SidebarListModel::rebuild(const std::vector<Branch>& branches, std::int64_t currentMapId,
                                                   const std::vector<RgbaColor>& palette) {
    std::vector<SidebarRow> rows;
    rows.reserve(rows_.size() + 8);
    // Replaces `sections_` at the end, so topics no longer listed drop out of the cache.
    std::unordered_map<Uuid, Section> sections;
    for (const auto* branch : listedBranches(branches, currentMapId)) {
        const auto color = branch->color(palette);
        const auto digest = topicDigest(*branch, color);
        auto cached = sections_.find(branch->id);
        Section section;
        if (cached != sections_.end() && cached->second.digest == digest)
            section = std::move(cached->second);
        else
            section = Section{digest, topicSectionRows(*branch, color)};
        // Copied, not moved: the section keeps its own rows for the next `rebuild`.
        rows.insert(rows.end(), section.rows.begin(), section.rows.end());
        sections.emplace(branch->id, std::move(section));
    }
    SidebarRow button;
    button.kind = SidebarRow::Kind::newTopic;
    button.id = "new-topic";
    rows.push_back(std::move(button));
    sections_ = std::move(sections);

    // The smallest run that differs: a common head and a common tail stay.
    std::size_t head = 0;
    while (head < rows.size() && head < rows_.size() && rows[head] == rows_[head]) ++head;
    std::size_t tail = 0;
    // The tail may only use rows the head left over, or one row would count twice. With old A A
    // and new A A A the head is 2, the tail 0, and the change is one row inserted at 2.
    while (tail < rows.size() - head && tail < rows_.size() - head &&
           rows[rows.size() - 1 - tail] == rows_[rows_.size() - 1 - tail])
        ++tail;
    // Position, rows removed, rows inserted. Old A B C and new A X Y C give head 1 and tail 1, so
    // {1, 1, 2}; equal lists give two zero counts. It has to be worked out before `rows_` is
    // replaced, as it needs the old size.
    Change change{head, rows_.size() - head - tail, rows.size() - head - tail};
    rows_ = std::move(rows);
    return change;
}

std::optional<std::size_t> SidebarListModel::headerRow(const Uuid& branchId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == SidebarRow::Kind::topicHeader && rows_[i].branchId == branchId) return i;
    return std::nullopt;
}

// Gives nothing for a node whose topic or subtopic is collapsed, since it has no row then.
std::optional<std::size_t> SidebarListModel::siteNodeRow(const Uuid& siteNodeId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].siteNodeId == siteNodeId) return i;
    return std::nullopt;
}

// Joins the rows under a topic's header into one entry for each top-level item, measured from the
// bottom edge of that header. With a single-row item followed by a subtopic of three rows, and H
// the row height, entry 1 starts at H, is 3H high and has a header frame of height H. An unlisted
// topic gives an empty list.
std::vector<TopLevelDropEntry> SidebarListModel::topLevelEntries(const Uuid& branchId) const {
    std::vector<TopLevelDropEntry> entries;
    const auto header = headerRow(branchId);
    if (!header) return entries;
    const std::size_t start = *header + 1;
    for (std::size_t i = start; i < rows_.size() && rows_[i].branchId == branchId && rows_[i].topLevelItem >= 0; ++i) {
        const auto& row = rows_[i];
        const double top = static_cast<double>((i - start) * kSidebarRowHeight);
        const auto item = static_cast<std::size_t>(row.topLevelItem);
        // The first row of an item opens its entry at height zero; this row and the later ones
        // each add their height below.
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

// Uses the same origin as `topLevelEntries`, so the two can be compared. With the header at row 3,
// position 5 and `yInRow` 4 give one row height plus 4. Headers of topics and positions past the
// end give nothing.
std::optional<double> SidebarListModel::topLevelY(std::size_t position, double yInRow) const {
    if (position >= rows_.size() || rows_[position].topLevelItem < 0) return std::nullopt;
    const auto header = headerRow(rows_[position].branchId);
    if (!header || position <= *header) return std::nullopt;
    return static_cast<double>((position - *header - 1) * kSidebarRowHeight) + yInRow;
}

}  // namespace ombrel::sidebar
