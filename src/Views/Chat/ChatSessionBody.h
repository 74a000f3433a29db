#pragma once

#include "App/Chat/ChatSession.h"
#include "Views/Chat/ActivityGroupRow.h"
#include "Views/Chat/ChatAssistantText.h"
#include "Views/Chat/ChatErrorRow.h"
#include "Views/Chat/ChatInputBar.h"
#include "Views/Chat/ChatPermissionCard.h"
#include "Views/Chat/OrganiseProgressView.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel::app {
class ChatOrganiseReview;
class ChatPermissionPrompts;
}

namespace ombrel::views::chat {

/// One conversation on show: its rows, scrolled to the end as the agent works (the
/// latest rows are built at once, the earlier ones in slices between frames, so a long
/// conversation opens at its end at once and never holds the window; while the user
/// reads further up, rows built above keep the view's distance from the end), the
/// thinking dots while it waits for the model, the in-app agent's permission question for this conversation, and the
/// Organise run's progress and its waiting proposal's notice.
class ChatSessionBody : public Gtk::Box {
public:
    /// Rows built when a conversation opens; the earlier ones come a slice a frame.
    static constexpr std::size_t kInitialRows = 6;
    /// A slice: rows built until this much time went on them (at least one row), at most
    /// `kSliceRows`.
    static constexpr double kSliceMilliseconds = 4.0;
    static constexpr std::size_t kSliceRows = 6;
    /// Row i is held in box i / kChunkRows. The boxes of a conversation are made at once,
    /// in order, and filled as their rows are built: a row built above the others goes
    /// into its own box, and no row after it changes its place among its siblings (which
    /// would have the toolkit look at every row again).
    static constexpr std::size_t kChunkRows = 16;

    ChatSessionBody(std::shared_ptr<ombrel::chat::ChatSession> session, app::ChatPermissionPrompts& prompts,
                    app::ChatOrganiseReview& organise, std::function<void()> onEscape);
    ~ChatSessionBody() override;

    const std::shared_ptr<ombrel::chat::ChatSession>& session() const { return session_; }
    /// Rows built so far (the first built row's index, and the widgets).
    std::size_t builtRowCount() const { return views_.size(); }
    Gtk::Widget* rowWidget(std::size_t index) const;
    ChatPermissionCard* permissionCard() { return card_.get_visible() ? &card_ : nullptr; }
    bool showsThinking() const { return thinking_ != nullptr; }
    /// The dots under the last row while the model thinks, if shown.
    ThinkingIndicator* thinkingDots() const { return thinking_.get(); }
    bool showsOrganiseNotice() const { return notice_.get_visible(); }
    OrganiseProgressView* organiseProgress() { return progress_.get_visible() ? &progress_ : nullptr; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    /// Whether the transcript is scrolled to its end.
    bool isAtEnd() const;
    /// A link the user clicked in a reply.
    sigc::signal<void(const Url&)> linkActivated;

private:
    struct RowView {
        Uuid id;
        int version = -1;
        std::size_t kind = 0;
        std::unique_ptr<Gtk::Widget> widget;
        Gtk::Box* chunk = nullptr;
    };
    void refresh();
    void refreshPrompts();
    void refreshOrganise();
    RowView makeRow(const ombrel::chat::ChatRow& row);
    void updateRow(RowView& view, const ombrel::chat::ChatRow& row);
    /// One slice of the rows above the built ones.
    void buildEarlierRows();
    /// Builds the earlier rows a slice a frame until every row is built.
    void buildEarlierRowsInSlices();
    void scrollToEnd();
    /// The box of row `index`, made (with those before it) when it is not there yet.
    Gtk::Box& chunkOf(std::size_t index);
    void removeAllRows();

    std::shared_ptr<ombrel::chat::ChatSession> session_;
    app::ChatPermissionPrompts& prompts_;
    app::ChatOrganiseReview& organise_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Box endMarker_;
    std::unique_ptr<ThinkingIndicator> thinking_;
    /// The views of rows `firstBuilt_` … end, in order, and the boxes that hold them.
    std::vector<RowView> views_;
    std::vector<std::unique_ptr<Gtk::Box>> chunks_;
    std::size_t firstBuilt_ = 0;
    bool following_ = true;
    bool scrolling_ = false;
    double lastValue_ = 0;
    bool endQueued_ = false;
    /// While rows are built above the view and it does not follow the end: how far the
    /// view's top stood from the content's end, which it keeps.
    std::optional<double> keptFromEnd_;
    guint sliceTick_ = 0;
    sigc::connection sliceIdle_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ChatPermissionCard card_;
    Gtk::Box notice_{Gtk::Orientation::HORIZONTAL, 6};
    OrganiseProgressView progress_;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::views::chat
