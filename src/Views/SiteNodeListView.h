#pragma once

#include "App/MapDragPayloads.h"
#include "App/Sidebar/SidebarDrops.h"
#include "App/Sidebar/SidebarListModel.h"
#include "App/Sidebar/SidebarMenuCommands.h"
#include "App/Sidebar/TopicHeaderMenu.h"
#include "Platform/LifetimeGuard.h"
#include "Views/FixedRowList.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>

namespace ombrel::views {

class SidebarRowWidget;

/// The map as a list in the map pane: each listed topic of the map on show as a header
/// with its site node rows and subtopics, and the new topic button at the end. Rows are
/// dragged and dropped to move site nodes, subtopics and topics: a drop becomes a move
/// request handed to the owner (topics it reorders itself). Redrawn from the graph when
/// it changes; only the rows whose topic changed are rebound, and only rows on screen
/// have a widget.
class SiteNodeListView : public Gtk::Box {
public:
    explicit SiteNodeListView(MindmapGraph& graph);
    ~SiteNodeListView() override;

    /// The site node in the viewer and its live title; redraws only on a change.
    void setCurrent(const std::optional<Uuid>& siteNodeId, const std::optional<std::string>& liveTitle);
    /// Scrolls the list back to its first row.
    void scrollToTop();
    /// Takes the graph's state now (normally done on the graph's change, once per turn).
    void refresh();

    std::function<void(const SiteNode&)> onPageClick;
    /// A site node the map still holds, by id.
    std::function<void(const Uuid& siteNodeId, bool includeSubtree)> onPruneSiteNode;
    std::function<void(const Uuid& siteNodeId)> onCloseSiblings;
    std::function<void(const Uuid& branchId, const std::optional<Uuid>& subtopicId)> onBeginHere;
    std::function<void()> onBegin;
    std::function<void(const Uuid& subtopicId, const Uuid& branchId, const Uuid& siteNodeId)> onSubtopicCreated;
    std::function<void(const Uuid& branchId, std::int64_t mapId)> onMoveBranchToMap;
    std::function<void(const Uuid& branchId)> onUpgradeToMap;
    std::function<void(const sidebar::SiteNodeMoveRequest&)> onMoveSiteNode;
    std::function<void(const sidebar::AppendSiteNodeRequest&)> onAppendSiteNodeToTopLevel;
    std::function<void(const sidebar::SubtopicMoveRequest&)> onMoveSubtopic;
    std::function<void(const GraphMergeResult&)> onMergeBranch;
    std::function<void(const GraphMakeTopicResult&)> onMakeTopicFromSiteNode;
    /// A subtopic was folded into `targetId`: where its records' copies stand.
    std::function<void(const GraphSubtopicMoveResult&, const Uuid& targetId, const Uuid& branchId)>
        onSubtopicMerged;
    std::function<void(const Uuid& newBranchId, const Uuid& siteNodeId)> onTopicCreated;
    /// Absent: the entry is listed and does nothing.
    std::function<void(const Uuid& branchId)> onShareBranch;
    std::function<void(const Uuid& branchId)> onGenerateTopicSummary;
    /// "Organize This Topic" (posts the organise notice in the program).
    std::function<void(const Uuid& branchId)> onOrganiseBranch;

    const sidebar::SidebarListModel& model() const { return model_; }
    /// Main-thread time one slice of a whole list's build may take.
    static constexpr std::chrono::microseconds kRowSliceBudget{4000};
    FixedRowList& rowList() { return rows_; }
    /// The widget showing row `position`, when one is bound to it now.
    Gtk::Widget* boundRow(std::size_t position) const;
    /// The menu a secondary click on row `position` opens (empty for the new topic button).
    Glib::RefPtr<Gio::Menu> contextMenu(std::size_t position) const;
    /// The colour swatches a topic header's menu holds (its "topic-colours" item), each
    /// drawn in its colour; a click recolours the topic and closes `menu`. None for
    /// another row.
    Gtk::Widget* colourSwatches(std::size_t position, Gtk::Popover& menu);
    /// Runs a menu command as its entry would ("sidebar.command" with its target).
    void activateMenuCommand(const std::string& target);
    const std::optional<Uuid>& currentSiteNodeId() const { return currentSiteNodeId_; }
    /// A drag over the list has drawn an insertion gap or a target mark.
    bool showsDropMark() const { return feedback_.has_value(); }

private:
    friend class SidebarRowWidget;

    /// What a drag over the list would do, drawn by the rows.
    struct DropFeedback {
        Uuid branchId;
        /// Over a topic's top level.
        std::optional<sidebar::TopLevelDropState> topLevel;
        /// The row lit as a whole (a header or a row taking the drop itself).
        std::string rowId;
        bool operator==(const DropFeedback&) const = default;
    };

    void scheduleRefresh();
    /// Draws every row on screen again (the selection or a drop mark changed).
    void redrawRows();
    void setFeedback(const std::optional<DropFeedback>& feedback);
    const std::optional<DropFeedback>& feedback() const { return feedback_; }
    /// The row now bearing `rowId`, looked up in the current model.
    /// The row of an id, looked for first at `hint` (where a bound row last saw it: a
    /// scan of a large list for every row drawn would cost each frame dearly).
    const sidebar::SidebarRow* rowById(const std::string& rowId, std::size_t* position = nullptr,
                                       std::size_t hint = SIZE_MAX) const;
    /// A site node row's page click and its close button: the row's site node handed on.
    void openRow(const sidebar::SidebarRow& row) const;
    void pruneRow(const sidebar::SidebarRow& row) const;

    // Drops, each resolved against the map as it is when the payload arrives.
    std::optional<DropFeedback> hoverFeedback(const std::string& rowId, const std::string& mime, double y) const;
    void dropBranch(const std::string& rowId, const drag::Ids& payload);
    void dropSiteNode(const std::string& rowId, double y, const drag::Ids& payload);
    void dropSubtopic(const std::string& rowId, double y, const drag::Ids& payload);
    void handOn(const sidebar::DropRequest& request);

    void installMenuActions();
    void runCommand(const std::string& target);

    MindmapGraph& graph_;
    sidebar::SidebarListModel model_;
    Gtk::ScrolledWindow scroller_;
    FixedRowList rows_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::optional<Uuid> currentSiteNodeId_;
    std::optional<std::string> liveTitle_;
    std::optional<DropFeedback> feedback_;
    bool refreshQueued_ = false;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::views
