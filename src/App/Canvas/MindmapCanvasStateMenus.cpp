// The canvas's menus (the map menu, and the topic, subtopic and site-node menus the
// canvas offers itself) and its pickers (merge a topic, merge a subtopic, move a site
// node into a subtopic), all as plain data the widget shows.

#include <algorithm>
#include <set>

#include "App/Canvas/MindmapCanvasState.h"
#include "App/Canvas/MindmapCanvasStatePositions.h"
#include "Platform/ColorPalette.h"
#include "Models/MindmapGraph.h"
#include "Models/OmbrelDocURL.h"
#include "ViewModels/Shared/SemanticTopicMatch.h"

namespace ombrel {

namespace {

// Each byte goes through unsigned char because tolower is undefined for negative values, which the
// bytes of UTF-8 sequences would be where char is signed.
std::string lowered(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// Words of three or more letters or digits (ASCII and UTF-8 sequences count as
/// letters), as a set.
std::set<std::string> keywords(const std::string& text) {
    std::set<std::string> out;
    std::string word;
    // Counts characters, while word collects bytes. "été" takes five bytes but counts three
    // letters and is kept, whereas "of" counts two and is dropped.
    std::size_t letters = 0;
    auto flush = [&] {
        if (letters > 2) out.insert(word);
        word.clear();
        letters = 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if ((c & 0xC0) != 0x80) ++letters;  // a lead byte starts one character
            word += static_cast<char>(c);
        } else if (std::isalnum(c)) {
            ++letters;
            word += static_cast<char>(c);
        } else {
            flush();
        }
    }
    // A word that runs to the end of the text has no separator after it, so it has to be flushed
    // here.
    flush();
    return out;
}

// The pointer refers into the graph's own branch list and is null for an unknown id. Menu actions
// hold ids instead, since they run later, when the list may have changed.
const Branch* branchWithId(const MindmapGraph& graph, const Uuid& id) {
    for (const Branch& b : graph.branches())
        if (b.id == id) return &b;
    return nullptr;
}

}  // namespace

// The actions capture this, so the menu must not be used after the canvas state is gone.
CanvasMenu MindmapCanvasState::mapMenu() {
    return {
        {{"Pack Up All Topics", "package-x-generic-symbolic", true, std::nullopt, false, [this] { packUpAll(); }, "pack-up-all"}},
        {{"Hide All Topics", "view-conceal-symbolic", true, std::nullopt, false, [this] { hideAll(); }, "hide-all"},
         {"Show Most Recent Topics", "view-reveal-symbolic", true, std::nullopt, false, [this] { showRecent(); }, "show-recent"}},
        {{"Share Map...", "send-to-symbolic", true, std::nullopt, false, [this] { shareMap(); }, "share-map"}},
    };
}

CanvasMenu MindmapCanvasState::topicMenu(const Uuid& branchId) {
    const Branch* branch = branchWithId(graph_, branchId);
    // An empty menu is the answer for an unknown topic, one that is not live, or any view of the
    // past, so these editing actions are offered only on the present map.
    if (!branch || !isViewingPresent() || !branch->isLive()) return {};
    // The lambdas capture this reference to the graph_ member, which outlives the call, but copy
    // the id, because the caller's argument may be gone by the time an item is chosen.
    MindmapGraph& graph = graph_;
    const Uuid id = branchId;
    CanvasMenu menu;
    // The label and the pinned mark are snapshots from when the menu is built, so a menu kept
    // across a toggle shows the old state.
    menu.push_back({{branch->isCollapsed ? "Unpack" : "Pack Up", "package-x-generic-symbolic", true, std::nullopt,
                     false, [&graph, id] { graph.toggleCollapsed(id); }},
                    {"Pinned", "view-pin-symbolic", true, branch->isPinned, false, [&graph, id] { graph.togglePinned(id); }},
                    {"Hide Others", "view-conceal-symbolic", true, std::nullopt, false,
                     [&graph, id] { graph.hideOtherBranches(id); }}});
    menu.push_back({{"Merge Into...", "object-merge-symbolic", !mergeCandidates(id).empty(), std::nullopt, false,
                     [this, id] { requestMergeTopic(id); }}});
    menu.push_back({{"Close", "window-close-symbolic", true, std::nullopt, true, [&graph, id] { graph.closeBranch(id); }}});
    return menu;
}

CanvasMenu MindmapCanvasState::subtopicMenu(const Uuid& subtopicId, const Uuid& branchId) {
    const Branch* branch = branchWithId(graph_, branchId);
    if (!branch || !isViewingPresent()) return {};
    // A subtopic marked as deleted counts as missing, even though it is still in the branch's
    // list.
    const auto found = std::find_if(branch->subtopics.begin(), branch->subtopics.end(),
                                    [&](const Subtopic& s) { return s.id == subtopicId && !s.deletedAt; });
    if (found == branch->subtopics.end()) return {};
    MindmapGraph& graph = graph_;
    const Uuid sub = subtopicId, topic = branchId;
    return {
        {{found->isCollapsed ? "Unpack" : "Pack Up", "package-x-generic-symbolic", true, std::nullopt, false,
          [&graph, sub, topic] { graph.toggleSubtopicCollapsed(sub, topic); }}},
        {{"Merge Into...", "object-merge-symbolic", !graph_.siblingSubtopics(sub, topic).empty(), std::nullopt, false,
          [this, sub, topic] { requestMergeSubtopic(sub, topic); }}},
    };
}

CanvasMenu MindmapCanvasState::siteNodeMenu(const Uuid& siteNodeId) {
    const auto found = findSiteNodeAndBranch(siteNodeId);
    if (!found || !isViewingPresent() || found->first.deletedAt) return {};
    // Node and branch refer into the local copy in found, which ends with this call. The actions
    // must therefore capture only the ids.
    const SiteNode& node = found->first;
    const Branch& branch = found->second;
    MindmapGraph& graph = graph_;
    const Uuid id = siteNodeId, topic = branch.id;
    // Only direct children that are not deleted count; without one there is nothing to pack up and
    // the entry is left out.
    const bool hasChildren = std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(),
                                         [&](const SiteNode& n) { return n.parentId == id && !n.deletedAt; });
    CanvasMenu menu;
    CanvasMenuSection first;
    if (hasChildren)
        first.push_back({node.isCollapsed ? "Unpack" : "Pack Up", "package-x-generic-symbolic", true, std::nullopt, false,
                         [&graph, id, topic] { graph.toggleSiteNodeCollapsed(id, topic); }});
    if (!branch.activeSubtopics().empty())
        first.push_back({"Move to Subtopic...", "go-next-symbolic", true, std::nullopt, false,
                         [this, id] { requestMoveToSubtopic(id); }});
    // An empty section is not added, so a node without children in a topic without subtopics gets
    // an empty menu.
    if (!first.empty()) menu.push_back(std::move(first));
    return menu;
}

// ---- Pickers ---------------------------------------------------------------------------

void MindmapCanvasState::requestMergeTopic(const Uuid& branchId) {
    // Closing any open picker first keeps at most one of the three requests set, which picker and
    // choosePickerRow rely on when they test them in turn. It also empties the suggestions, which
    // are appended to below.
    dismissPicker();
    mergingBranchId_ = branchId;
    // Up to two suggestions, the topics whose words the source shares most, found once
    // for this showing of the picker.
    if (const Branch* source = branchWithId(graph_, branchId)) {
        std::vector<EmbeddingService::TopicText> candidates;
        for (const auto& candidate : mergeCandidates(branchId))
            candidates.push_back(EmbeddingService::TopicText::of(candidate));
        const auto matches = semantic_match::wordMatches(source->name + " " + source->contentSummary, candidates, 2);
        for (const auto& match : matches) suggestedBranchIds_.push_back(match.branchId);
    }
    // Emitted after the suggestions are stored, so that a listener calling picker in response
    // already gets them.
    pickerChanged_.emit();
}

void MindmapCanvasState::requestMergeSubtopic(const Uuid& subtopicId, const Uuid& branchId) {
    dismissPicker();
    // The topic id is kept along with the subtopic id because siblings are looked up and merged
    // within that topic.
    mergingSubtopic_ = std::make_pair(subtopicId, branchId);
    pickerChanged_.emit();
}

void MindmapCanvasState::requestMoveToSubtopic(const Uuid& siteNodeId) {
    dismissPicker();
    moveToSubtopicPageId_ = siteNodeId;
    pickerChanged_.emit();
}

bool MindmapCanvasState::isPickerOpen() const {
    // The three optionals are themselves the open state; a new kind of picker must be added here,
    // or dismissPicker would return without clearing it.
    return mergingBranchId_ || mergingSubtopic_ || moveToSubtopicPageId_;
}

void MindmapCanvasState::dismissPicker() {
    // Returning early avoids a change signal when nothing was open. Opening one picker over
    // another does signal twice, once for the close and once for the new one.
    if (!isPickerOpen()) return;
    mergingBranchId_.reset();
    suggestedBranchIds_.clear();
    mergingSubtopic_.reset();
    moveToSubtopicPageId_.reset();
    pickerChanged_.emit();
}

// Builds the content anew from the current graph on each call, so only the request and the
// suggestions persist between calls. The search text affects the topic picker alone.
std::optional<CanvasPicker> MindmapCanvasState::picker(const std::string& search) const {
    const auto map = graph_.currentMap();
    const std::vector<RgbaColor>& palette = colors(map ? map->colorPalette : ColorPalette::defaultPalette);
    CanvasPicker p;
    if (mergingBranchId_) {
        p.kind = CanvasPicker::Kind::mergeTopic;
        p.title = "Merge Into Topic";
        p.searchable = true;
        p.searchPlaceholder = "Search topics...";
        const std::string needle = lowered(search);
        const auto candidates = mergeCandidates(*mergingBranchId_);
        const auto rowOf = [&](const Branch& b, bool suggested) {
            // The count covers active site nodes only, and a hidden topic is still listed, with
            // its hidden flag passed along.
            return CanvasPicker::Row{b.id,       b.name, b.color(palette), static_cast<int>(b.activeSiteNodes().size()),
                                     b.isHidden, suggested};
        };
        // With no search the suggestions head the list and are not listed again.
        if (search.empty())
            for (const Uuid& id : suggestedBranchIds_)
                for (const Branch& b : candidates)
                    if (b.id == id) p.suggestedRows.push_back(rowOf(b, true));
        // The tint follows the first suggestion, and is left unset when no suggestion is still
        // among the candidates.
        if (!p.suggestedRows.empty())
            for (const Branch& b : candidates)
                if (b.id == p.suggestedRows.front().id) p.suggestedTint = b.color(colors(ColorPalette::defaultPalette));
        for (const Branch& b : candidates) {
            // The match is a substring test on lowered text, so "Art" finds "Cartography".
            if (!needle.empty() && lowered(b.name).find(needle) == std::string::npos) continue;
            // The skip applies only without a search. Once something is typed, a suggested topic
            // that matches appears among the ordinary rows.
            if (search.empty() && std::find(suggestedBranchIds_.begin(), suggestedBranchIds_.end(), b.id) !=
                                      suggestedBranchIds_.end())
                continue;
            p.rows.push_back(rowOf(b, false));
        }
        // Set whether or not there are rows. If there are just two candidates and both are
        // suggested, rows is empty while suggestedRows is not, so rows alone does not tell that no
        // topic is available.
        p.emptyText = search.empty() ? "No other topics available" : "No matching topics";
        return p;
    }
    if (mergingSubtopic_) {
        p.kind = CanvasPicker::Kind::mergeSubtopic;
        p.title = "Merge Into Subtopic";
        p.emptyText = "No sibling subtopics available";
        const auto& [source, topic] = *mergingSubtopic_;
        const Branch* branch = branchWithId(graph_, topic);
        // The request is still open although its topic is gone, so the result is a picker without
        // a card, not the nullopt that means no picker is open.
        if (!branch) {
            p.hasCard = false;
            return p;
        }
        for (const Subtopic& s : graph_.siblingSubtopics(source, topic))
            if (s.id != source && !s.deletedAt) p.rows.push_back({s.id, s.name, branch->color(palette), std::nullopt, false});
        return p;
    }
    if (moveToSubtopicPageId_) {
        p.kind = CanvasPicker::Kind::moveToSubtopic;
        p.title = "Move to Subtopic";
        p.emptyText = "No subtopics available";
        // This local copy has to live until the rows are built, because the ranking below holds
        // pointers to its subtopics. The rows themselves take copies of id and name.
        const auto found = findSiteNodeAndBranch(*moveToSubtopicPageId_);
        if (!found) {
            p.hasCard = false;
            return p;
        }
        const SiteNode& node = found->first;
        const Branch& branch = found->second;
        p.subjectTitle = node.title();
        // The subtitle falls back step by step: "filesystem" for a file, then a known site name,
        // then the host, then an empty string.
        const Url url = node.url();
        p.subjectSubtitle =
            url.isFileUrl() ? "filesystem" : OmbrelDocURL::siteName(url).value_or(url.host().value_or(""));
        // Subtopics sharing the most words with the node come first, then by name.
        const auto words = keywords(lowered(node.title() + " " + node.topic + " " + node.contentSummary));
        struct Ranked {
            const Subtopic* subtopic;
            int score;
        };
        std::vector<Ranked> ranked;
        for (const Subtopic& s : branch.subtopics) {
            if (s.deletedAt) continue;
            // One point for each distinct keyword of the name found in the node's text. If that
            // text holds "rust", "async" and "guide", the name "Async Rust" scores 2, "Guide" 1
            // and "Misc" 0, and all three are listed.
            int score = 0;
            for (const auto& w : keywords(lowered(s.name))) score += words.count(w) ? 1 : 0;
            ranked.push_back({&s, score});
        }
        // Names are compared byte by byte, so with equal scores "Zoo" comes before "art". Equal
        // names keep their order in the branch.
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.score != b.score) return a.score > b.score;
            return a.subtopic->name < b.subtopic->name;
        });
        for (const Ranked& r : ranked)
            p.rows.push_back({r.subtopic->id, r.subtopic->name, branch.color(palette), std::nullopt, false});
        return p;
    }
    return std::nullopt;
}

// What id means depends on the open picker: the topic to merge into, the sibling subtopic to merge
// into, or the subtopic to move into. With no picker open the call does nothing.
void MindmapCanvasState::choosePickerRow(const Uuid& id) {
    if (mergingBranchId_) {
        // Copied out of the optional so that the source id survives if the picker is dismissed
        // while the merge or its callback runs.
        const Uuid source = *mergingBranchId_;
        const auto result = graph_.mergeBranch(source, id);
        if (result.success && onMergeBranch) onMergeBranch(result);
    } else if (mergingSubtopic_) {
        const auto [source, topic] = *mergingSubtopic_;
        if (const auto merged = graph_.mergeSubtopic(source, id, topic); merged && onSubtopicMerged)
            onSubtopicMerged(*merged, id, topic);
    } else if (moveToSubtopicPageId_) {
        const Uuid node = *moveToSubtopicPageId_;
        if (auto found = findSiteNodeAndBranch(node)) {
            const Uuid topic = found->second.id;
            // A failed move skips onSiteNodeFiledInSubtopic, but onPageMovedToSubtopic still runs
            // and gets nullopt in place of the moved node's id. On success both run, in that
            // order.
            const auto moved = graph_.moveSiteNodeToSubtopic(node, id, topic);
            if (moved && onSiteNodeFiledInSubtopic) onSiteNodeFiledInSubtopic(*moved, id, topic);
            if (onPageMovedToSubtopic)
                onPageMovedToSubtopic(id, topic, moved ? std::optional<Uuid>(moved->siteNodeId) : std::nullopt);
        }
    }
    // Reached whether the graph change succeeded or not, and after the callbacks, so a picker
    // opened from inside a callback would be closed here too.
    dismissPicker();
}

}  // namespace ombrel
